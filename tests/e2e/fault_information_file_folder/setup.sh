# A folder with a file in it where the information file goes: refused before the run starts,
# and left as it is.
mkdir 57204.INF
touch 57204.INF/keep
