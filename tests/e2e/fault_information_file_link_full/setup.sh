# The run deletes the information file of an earlier run first: the link goes, and the run
# writes a file of its own in its place.
ln -s /dev/full 57204.INF
