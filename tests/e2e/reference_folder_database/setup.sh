# Database mode reads the rule texts and the long rule texts from the folder too (given with a
# trailing '/'); none of the five files is left in the working folder.
mkdir refs
mv 57204va.csv postcode.csv vurncode.csv 57204.bin 57204rl.csv refs/
