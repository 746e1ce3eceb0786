# One line of 100,000,000 characters without a comma, then a clean record: the long line is
# one record (its first 4094 characters validated with -y), the record after it is line 2.
{ head -c 100000000 /dev/zero | tr '\0' 'A'; echo; cat record.csv; } >data.csv
