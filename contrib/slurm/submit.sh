#!/usr/bin/env bash
# Validates a batch on a Slurm cluster: one array task per data file, each into its own working
# folder of the batch folder (on a file system every node shares, at the same path), every run
# written to a shared PostgreSQL store, then the index once all tasks have ended.
#
#   contrib/slurm/submit.sh /shared/returns/2027-01 /shared/incoming/*.csv
#
# The store's password never appears in a command line or a URI: each run reads it from the
# password file that PGPASSFILE names (default ~/.pgpass, mode 0600), like every libpq client.
# Slurm caps an array at MaxArraySize tasks (1001 by default): split larger batches.
set -euo pipefail
[ $# -ge 2 ] || {
  echo "Usage: $0 BATCH_DIR FILE..." >&2
  exit 64
}
dir=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
zemo-batch --out "$dir" --prepare --reference "${ZEMO_REFERENCE:-/shared/zemo/reference}" \
  --store "${ZEMO_STORE:-postgresql://zemo@db.example.org/returns}" "$@"
array=$(sbatch --parsable --array="1-$#" "$here/validate.sbatch" "$dir")
# afterany: the index also shows the runs that failed.
sbatch --parsable --dependency="afterany:$array" "$here/index.sbatch" "$dir"
