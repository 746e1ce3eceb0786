; edited by hand
[Institution]
ZEMOID=9999
Name=kept

[Contact]
Email=office@example.ac.uk
Name=A. Officer

[Control]
Transaction=Replace
[Extra]
Note=keep me
