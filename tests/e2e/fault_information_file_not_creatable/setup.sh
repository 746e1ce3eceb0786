# Run as a user without privileges (the file "unprivileged"). The error file is there and may
# be written, but the folder takes no new file: the information file cannot be created.
: > 57204.err
chmod 666 57204.err
chmod 555 .
