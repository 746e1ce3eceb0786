mkdir refs
mv vurncode.csv refs/
mv postcode.csv refs/
