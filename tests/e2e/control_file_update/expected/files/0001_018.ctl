[Data]
RecordType=57204
Format=csv

[Institution]
ZEMOID=0001
Name=kept

[Contact]
Fax=
Email=office@example.ac.uk
Name=A. Officer
Telephone=

[Control]
AutoControl=True
NumberOfRecords=2
Transaction=Replace
Checksum=107

[Extra]
Note=keep me

