# A FIFO where the information file goes would hang the run: refused before it starts.
mkfifo 57204.INF
