mkdir folder.csv
