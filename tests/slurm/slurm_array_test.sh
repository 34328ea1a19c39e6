#!/usr/bin/env bash
# The Slurm scripts against a real one-node cluster (scripts/slurm/local-cluster --nodes 1:
# munged, slurmctld and slurmd started here and always stopped again): a three-task render array
# over the 24 files of a 26-frame demo sequence and the dependent encode write the same
# bytes as one run on this machine, and the joined video has 24 frames.
#   slurm_array_test.sh SOURCE_DIR HALOCAST
# Exits 77 (skipped) without root or without the Slurm and MUNGE packages.
set -euo pipefail

src=$1
halocast=$2
[ "$(id -u)" -eq 0 ] || { echo "skipped: slurmd needs root"; exit 77; }
for p in munged slurmctld slurmd sbatch ffprobe; do
  command -v "$p" >/dev/null || { echo "skipped: $p is not installed"; exit 77; }
done

work=$(mktemp -d)
cluster=$work/cluster
cleanup() {
  "$src/scripts/slurm/local-cluster" stop "$cluster" || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

capture="Main Camera/VRCapture."
sets=()
for s in resolution=256 resolutionH=128 renderQuality=8 NumberOfFramesToRender=26 openDestinationFolder=false; do
  sets+=(--set "$capture$s")
done
export XDG_CONFIG_HOME=$work/config
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus

# The reference: one run of the whole sequence on this machine.
mkdir -p "$work/one"
(cd "$work/one" && "$halocast" run "${sets[@]}" >run.log) || { cat "$work/one/run.log"; fail "the one-machine run failed"; }

"$src/scripts/slurm/local-cluster" start "$cluster" --nodes 1
sl() { "$src/scripts/slurm/local-cluster" run "$cluster" "$@"; }

out=$(sl "$src/scripts/slurm/submit" --halocast "$halocast" --tasks 3 --partition local --output "$work/farm" "${sets[@]}")
echo "$out"
array=$(sed -n 's/^render array: job \([0-9]*\),.*/\1/p' <<<"$out")
encode=$(sed -n 's/^encode: job \([0-9]*\)$/\1/p' <<<"$out")
[ -n "$array" ] && [ -n "$encode" ] || fail "submit printed no job ids"
grep -q "3 tasks over files 1 to 24 (8 each)" <<<"$out" || fail "the array is not three tasks of 8 files"

# Both jobs leave the queue (the test's own timeout ends a hang).
while sl squeue -h -j "$array,$encode" 2>/dev/null | grep -q .; do sleep 0.2; done
for job in "$array" "$encode"; do
  state=$(sl scontrol show job "$job" | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' | sort -u)
  [ "$state" = COMPLETED ] || { cat "$work"/farm/logs/*; fail "job $job ended $state"; }
done

logs=("$work"/farm/logs/render-"$array"_*.log)
[ ${#logs[@]} -eq 3 ] || fail "expected 3 task logs, found ${#logs[@]}"
for range in "1 to 8" "9 to 16" "17 to 24"; do
  grep -q "^done in .*: 8 frames written to $work/farm/VR_Sequence/ (files $range of 1 to 24)" "${logs[@]}" ||
    { cat "${logs[@]}"; fail "no task wrote files $range"; }
done

one=$work/one/VR_Sequence
farm=$work/farm/VR_Sequence
for n in $(seq -f %05g 1 24); do
  cmp "$one/img$n.jpg" "$farm/img$n.jpg" || fail "img$n.jpg differs from the one-machine run"
done
[ "$(ls "$farm" | grep -c '^img[0-9]*\.jpg$')" -eq 24 ] || fail "the farm folder holds other than 24 frames"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 \
           "$farm/VR_Sequence_360.mp4" | tr -dc 0-9)
[ "$frames" = 24 ] || fail "the joined video has $frames frames, not 24"
grep -q "^done in .*: 24 frames in $farm/, video $farm/VR_Sequence_360.mp4 (24 frames, 25 fps)" \
  "$work"/farm/logs/encode-"$encode".log || { cat "$work"/farm/logs/encode-"$encode".log; fail "encode summary"; }
echo "passed: three tasks and the encode match the one-machine run"
