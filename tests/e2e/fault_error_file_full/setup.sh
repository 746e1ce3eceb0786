ln -s /dev/full 57204.err
