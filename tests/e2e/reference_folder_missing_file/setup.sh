# The folder lacks vurncode.csv, which the working folder has: it is not searched. The message
# names the path that was tried; as without --reference, the error file is made before the
# reference files are read.
mkdir refs
cp 57204va.csv postcode.csv vurncode.csv 57204.bin 57204rl.csv refs/
rm refs/vurncode.csv
