# -x needs 57204.bin, which the folder lacks and the working folder has.
mkdir refs
cp 57204va.csv postcode.csv vurncode.csv 57204rl.csv refs/
