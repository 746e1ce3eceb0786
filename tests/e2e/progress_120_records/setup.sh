for i in $(seq 120); do cat record.csv; done > data.csv
