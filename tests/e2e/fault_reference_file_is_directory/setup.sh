rm postcode.csv
mkdir postcode.csv
