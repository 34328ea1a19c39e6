#!/usr/bin/env bash
# The Slurm scripts against a real one-node cluster (scripts/slurm/local-cluster --nodes 1:
# munged, slurmctld and slurmd started here and always stopped again): a three-task render
# array over the 24 files of a 26-frame demo sequence and the dependent encode write the
# same bytes as one run on this machine, and the joined video has 24 frames.
#   slurm_array_test.sh SOURCE_DIR HALOCAST
# Exits 77 (skipped) without root or without the Slurm and MUNGE packages.
. "$(dirname "$0")/cluster.sh" "$1" "$2" 1

capture_sets 256 128 8 26
reference_run

submit_jobs --tasks 3 --output "$work/farm" "${sets[@]}"
grep -q "3 tasks over files 1 to 24 (8 each)" <<<"$out" || fail "the array is not three tasks of 8 files"

wait_gone "$array,$encode"
for job in "$array" "$encode"; do
  state=$(job_state "$job")
  [ "$state" = COMPLETED ] || { cat "$work"/farm/logs/*; fail "job $job ended $state"; }
done

logs=("$work"/farm/logs/render-"$array"_*.log)
[ ${#logs[@]} -eq 3 ] || fail "expected 3 task logs, found ${#logs[@]}"
for range in "1 to 8" "9 to 16" "17 to 24"; do
  grep -q "^done in .*: 8 frames written to $work/farm/VR_Sequence/ (files $range of 1 to 24)" "${logs[@]}" ||
    { cat "${logs[@]}"; fail "no task wrote files $range"; }
done

farm=$work/farm/VR_Sequence
[ "$(same_as_reference "$farm")" -eq 24 ] || fail "the farm folder holds other than 24 frames"
[ "$(ls "$farm" | grep -c '^img[0-9]*\.jpg$')" -eq 24 ] || fail "the farm folder holds other than 24 frames"
[ "$(video_frames "$farm/VR_Sequence_360.mp4")" = 24 ] || fail "the joined video has not 24 frames"
grep -q "^done in .*: 24 frames in $farm/, video $farm/VR_Sequence_360.mp4 (24 frames, 25 fps)" \
  "$work"/farm/logs/encode-"$encode".log || { cat "$work"/farm/logs/encode-"$encode".log; fail "encode summary"; }
echo "passed: three tasks and the encode match the one-machine run"
