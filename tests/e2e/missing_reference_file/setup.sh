rm vurncode.csv
