#!/usr/bin/env bash
# The final step: index.html and summary.csv of the batch folder. Submitted by submit.sh.
#SBATCH --job-name=zemo-index
#SBATCH --cpus-per-task=1
#SBATCH --mem=256M
#SBATCH --time=00:10:00
#SBATCH --output=zemo-index-%j.log
set -euo pipefail
exec zemo-batch --index-only "$1"
