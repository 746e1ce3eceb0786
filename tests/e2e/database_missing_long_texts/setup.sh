rm 57204rl.csv
