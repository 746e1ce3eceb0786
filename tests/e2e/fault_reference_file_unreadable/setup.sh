# Run as a user without privileges (the file "unprivileged"), for whom the mode bites. The
# reference directory ../ (parent/) has a readable postcode.csv, which must not be taken in
# its place.
chmod 000 postcode.csv
