# 10,000,000 lines of one character each, read, checked and counted (-z).
yes 7 | head -n 10000000 >data.csv
