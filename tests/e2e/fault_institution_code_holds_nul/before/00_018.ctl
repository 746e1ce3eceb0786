[Contact]
Name=Another institution
