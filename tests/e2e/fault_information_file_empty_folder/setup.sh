# An empty folder where the information file goes: refused, never removed.
mkdir 57204.INF
