# The records saved as UTF-8 with its byte-order mark.
{ printf '\357\273\277'; cat records.csv; } >data.csv
