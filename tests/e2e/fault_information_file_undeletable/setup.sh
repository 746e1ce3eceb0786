# A folder with a file in it cannot be deleted, nor written as the information file.
mkdir 57204.INF
touch 57204.INF/keep
