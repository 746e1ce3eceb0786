#!/usr/bin/env bash
# One array task: validates file number SLURM_ARRAY_TASK_ID of the batch's manifest in its
# working folder, with the task's cores as threads. Submitted by submit.sh.
#SBATCH --job-name=zemo-validate
#SBATCH --cpus-per-task=4
#SBATCH --mem=1G
#SBATCH --time=01:00:00
#SBATCH --output=zemo-validate-%A_%a.log
set -euo pipefail
export PGPASSFILE=${PGPASSFILE:-$HOME/.pgpass}
exec zemo-batch --run-one "$1" "$SLURM_ARRAY_TASK_ID" --threads "$SLURM_CPUS_PER_TASK"
