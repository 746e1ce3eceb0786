ln -s /dev/full 0001_018.ctl
