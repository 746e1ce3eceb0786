[Institution]
ZEMOID=0001

[Data]
Format=tab
RecordType=57204

[Control]
Transaction=Create
Checksum=110
NumberOfRecords=3
AutoControl=True

[Contact]
Fax=
Email=
Name=
Telephone=

