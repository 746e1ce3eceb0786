[Institution]
ZEMOID=0001

[Contact]
Fax=
Email=office@example.ac.uk
Name=A. Officer
Telephone=

[Data]
Format=csv
RecordType=57204

[Control]
Transaction=Create
Checksum=107
NumberOfRecords=2
AutoControl=True

