[Institution]
ZEMOID=

[Data]
Format=csv
RecordType=57204

[Control]
Transaction=Create
Checksum=0
NumberOfRecords=10000000
AutoControl=True

[Contact]
Fax=
Email=
Name=
Telephone=

