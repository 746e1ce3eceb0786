# Run as a user without privileges (the file "unprivileged"), for whom the mode bites.
chmod 555 .
