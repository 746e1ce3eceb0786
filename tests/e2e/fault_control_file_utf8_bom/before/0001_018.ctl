[Contact]
Name=A. Officer
Email=office@example.ac.uk
