#!/usr/bin/env bash
# scripts/slurm/submit refuses a bad command line with exit status 2 and a reason, before
# it asks Slurm anything (no cluster here).
#   submit_args_test.sh SOURCE_DIR HALOCAST
set -euo pipefail
submit=$1/scripts/slurm/submit
halocast=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# name | reason printed | arguments (";" between them)
rows=(
  "no tasks|--tasks needs a whole number from 1 up|--tasks;0"
  "tasks not a number|--tasks needs a whole number from 1 up|--tasks;4x"
  "CPUs not a number|--cpus-per-task needs a whole number from 1 up|--cpus-per-task;all"
  "no GPUs|--gpus needs a whole number from 1 up|--gpus;0"
  "an option without its value|--output needs a value|--output"
  "an unknown option|unknown option --nodes|--nodes;3"
  "a backslash in the output folder|a folder with a backslash|--output;$work/a\\b"
  "no such program|no halocast program found|--halocast;$work/absent"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name reason arguments <<<"$row"
  IFS=';' read -ra args <<<"$arguments"
  status=0
  got=$(cd "$work" && "$submit" --halocast "$halocast" "${args[@]}" 2>&1) || status=$?
  if [ "$status" -eq 2 ] && grep -qF -- "$reason" <<<"$got"; then echo "ok: $name"
  else echo "FAIL: $name: exit $status: $got"; failures=$((failures + 1)); fi
done
[ -z "$(ls "$work")" ] || { echo "FAIL: submit made $(ls "$work")"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ]
