# Sourced by the tests of several nodes: `. cluster.sh SOURCE_DIR HALOCAST NODES [--gpu]`.
# Skips (77) without root or the Slurm, MUNGE and iproute2 programs; makes a scratch
# folder and starts a cluster of NODES nodes in it (scripts/slurm/local-cluster), and
# on exit, whatever happened, stops the cluster, runs the test's `on_exit` commands
# (newest first) and removes the folder.
set -euo pipefail

src=$1
halocast=$2
nodes=$3
start_options=("${@:4}")
[ "$(id -u)" -eq 0 ] || { echo "skipped: slurmd and network namespaces need root"; exit 77; }
for p in munged slurmctld slurmd sbatch sacct ip nsenter taskset ffprobe python3; do
  command -v "$p" >/dev/null || { echo "skipped: $p is not installed"; exit 77; }
done

work=$(mktemp -d)
cluster=$work/cluster
exit_steps=()
on_exit() { exit_steps=("$*" "${exit_steps[@]}"); }
cleanup() {
  local step
  "$src/scripts/slurm/local-cluster" stop "$cluster" || true
  for step in "${exit_steps[@]}"; do eval "$step" || true; done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
# A test stopped by a signal (ctest's time-out) cleans up as well.
trap 'exit 130' INT
trap 'exit 143' TERM
fail() { echo "FAIL: $*" >&2; exit 1; }
sl() { "$src/scripts/slurm/local-cluster" run "$cluster" "$@"; }

export XDG_CONFIG_HOME=$work/config
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus

# The demo as a sequence: `capture_sets W H QUALITY FRAMES` fills sets=(--set ...).
capture_sets() {
  local c="Main Camera/VRCapture." s
  sets=()
  for s in resolution=$1 resolutionH=$2 renderQuality=$3 NumberOfFramesToRender=$4 openDestinationFolder=false; do
    sets+=(--set "$c$s")
  done
}

# One run of the whole sequence on this machine, in $work/one; its peak resident memory
# (MiB) in $work/one/maxrss.
reference_run() {
  mkdir -p "$work/one"
  (cd "$work/one" && python3 -c '
import resource, subprocess, sys
with open("run.log", "w") as log:
    status = subprocess.run(sys.argv[1:], stdout=log, stderr=subprocess.STDOUT).returncode
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss // 1024, file=open("maxrss", "w"))
sys.exit(status)' "$halocast" run "${sets[@]}") || { cat "$work/one/run.log"; fail "the one-machine run failed"; }
}

# `submit_jobs ARG...`: scripts/slurm/submit with the program, partition "local" and the
# arguments, beside the controller; its output in $out, the two job ids in $array and
# $encode.
submit_jobs() {
  out=$(sl "$src/scripts/slurm/submit" --halocast "$halocast" --partition local "$@")
  echo "$out"
  array=$(sed -n 's/^render array: job \([0-9]*\),.*/\1/p' <<<"$out")
  encode=$(sed -n 's/^encode: job \([0-9]*\)$/\1/p' <<<"$out")
  [ -n "$array" ] && [ -n "$encode" ] || fail "submit printed no job ids"
}

# Waits until none of the jobs is in the queue any more (the test's timeout ends a hang).
wait_gone() { while sl squeue -h -j "$1" 2>/dev/null | grep -q .; do sleep 0.2; done; }

# The states of a job (an array's tasks: each state once).
job_state() { sl scontrol show job "$1" | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' | sort -u | tr '\n' ' ' | sed 's/ $//'; }

# "TASK JOBID" for each task of an array job, from the controller's record.
array_tasks() {
  sl scontrol -o show job "$1" | sed -n 's/^JobId=\([0-9]*\) .*ArrayTaskId=\([0-9]*\) .*/\2 \1/p' | sort -n
}

# Every sequence file FOLDER holds has the reference run's bytes; prints their count.
same_as_reference() {
  local f n=0
  for f in "$1"/img*.jpg; do
    [ -e "$f" ] || continue
    cmp -s "$f" "$work/one/VR_Sequence/$(basename "$f")" || fail "$(basename "$f") differs from the one-machine run"
    n=$((n + 1))
  done
  echo "$n"
}

# The number of video frames, by ffprobe.
video_frames() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1" | tr -dc 0-9
}

"$src/scripts/slurm/local-cluster" start "$cluster" --nodes "$nodes" "${start_options[@]}"
