Contacts for this return:
Name=A. Officer
Telephone=0113 000 0000
