ln -s /dev/full 00000042.ERRORS
