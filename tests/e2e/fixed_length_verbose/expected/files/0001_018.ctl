[Institution]
ZEMOID=0001

[Data]
Format=asc
RecordType=57204

[Control]
Transaction=Create
Checksum=111
NumberOfRecords=3
AutoControl=True

[Contact]
Fax=
Email=
Name=
Telephone=

