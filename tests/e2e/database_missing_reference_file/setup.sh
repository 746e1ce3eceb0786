rm 57204va.csv
