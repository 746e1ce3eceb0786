# The records saved as UTF-16 (little-endian) with its byte-order mark.
{ printf '\377\376'; iconv -f ASCII -t UTF-16LE records.csv; } >data.csv
