mv postcode.csv ../postcode.csv
