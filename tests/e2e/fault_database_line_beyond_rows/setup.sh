# 1,000,000 copies of one clean record: database rows number their lines in six digits, so
# line 1,000,000 is a data structure error (the rows go to /dev/null, being 221 MB).
record='57204,0001,6037382847150,1,01,2,Audit and tax advice,4771,LS2 9JT,Trainee accountant,23120,1,3,XXXXXX,1,1,0,0,1,1,1,0,1,1,1,1,0,1,1,1,1,0,1,XXXXX,XXXX,01,0,0,0,0,0,0,0,0,X,X,2,X,X,1,1,0,1,1,1,0'
yes "$record" | head -n 1000000 >data.csv
