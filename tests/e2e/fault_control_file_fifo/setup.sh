# A FIFO where the control file goes would hang the run: refused before it starts.
mkfifo 0001_018.ctl
