# Every reference and rule-text file is in a folder whose name holds a blank. The working
# folder and the reference directory ../ hold copies that would change every line of the run
# if they were read: no postcode, no subject code, no permitted code and no rule text.
mkdir "ref dir"
mv 57204va.csv postcode.csv vurncode.csv 57204.bin 57204rl.csv "ref dir/"
printf 'Abbrev,Code,Desc\n' >postcode.csv
cp postcode.csv vurncode.csv
cp postcode.csv 57204va.csv
printf '\0\0\0\0' >57204.bin
cp postcode.csv ../postcode.csv
cp postcode.csv ../vurncode.csv
