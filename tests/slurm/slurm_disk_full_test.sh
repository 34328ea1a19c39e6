#!/usr/bin/env bash
# Three nodes, a three-task array over the 24 files of a 26-frame demo sequence, and the
# farm's output volume (a small file system of its own) filling up while every task is
# between its first and its last file: the tasks that meet the full disk fail with the
# reason in their logs, the encode never runs, no file under a final name is other than
# the one-machine run's bytes, and `halocast encode --missing` names exactly the files
# that were lost.
#   slurm_disk_full_test.sh SOURCE_DIR HALOCAST
# Exits 77 (skipped) without root or without the Slurm, MUNGE and iproute2 packages.
. "$(dirname "$0")/cluster.sh" "$1" "$2" 3

capture_sets 1024 512 16 26
reference_run
export LP_NUM_THREADS=1   # slow enough tasks to fill the disk in their middle (same bytes)
farm=$work/farm
seq=$farm/VR_Sequence
per=8
mkdir -p "$seq"
mount -t tmpfs -o size=64m,mode=755 halocast-test-volume "$seq"
on_exit umount -l "$seq"
written() { local n c=0; for n in $(seq "$1" "$2"); do [ -e "$seq/img$(printf %05d "$n").jpg" ] && c=$((c + 1)); done; echo "$c"; }

submit_jobs --tasks 3 --output "$farm" "${sets[@]}"
grep -q "3 tasks over files 1 to 24 ($per each)" <<<"$out" || fail "the array is not three tasks of $per files"

# Every task has begun writing (or has finished): the volume fills, and stays full.
all_begun() {
  local t
  [ "$(sl squeue -h -j "$array" -t RUNNING | wc -l)" -eq 3 ] || return 1
  for t in 0 1 2; do [ "$(written $((1 + per * t)) $((per + per * t)))" -ge 1 ] || return 1; done
}
until all_begun; do
  sl squeue -h -j "$array" | grep -q . || fail "the array ended before the disk could fill"
  sleep 0.05
done
dd if=/dev/zero of="$seq/.filler" bs=1M status=none 2>/dev/null || true
echo "the volume is full: $(df -k --output=avail "$seq" | tail -1 | tr -d ' ') KiB left"
# Space a failed write gives back is taken again at once.
(while :; do dd if=/dev/zero bs=4k status=none >>"$seq/.filler" 2>/dev/null || true; sleep 0.02; done) &
filler=$!
on_exit "kill $filler 2>/dev/null"
wait_gone "$array,$encode"
kill "$filler" && wait "$filler" || true
rm -f "$seq/.filler"

failed=0
while read -r task id; do
  log=$farm/logs/render-${array}_$task.log
  case "$(job_state "$id")" in
    FAILED)
      failed=$((failed + 1))
      grep -q "cannot write '$seq/img[0-9]*\.jpg': No space left on device" "$log" ||
        { cat "$log"; fail "task $task failed without the reason in its log"; }
      grep -q "failed: [0-9]* frames could not be written" "$log" || { cat "$log"; fail "task $task's summary"; } ;;
    COMPLETED) [ "$(written $((1 + per * task)) $((per + per * task)))" -eq "$per" ] || fail "task $task completed with files missing" ;;
    *) fail "task $task ended $(job_state "$id")" ;;
  esac
done < <(array_tasks "$array")
[ "$failed" -ge 1 ] || fail "no task met the full disk"
[ "$(job_state "$encode")" = CANCELLED ] || fail "the encode ended $(job_state "$encode"), not cancelled"
[ ! -e "$seq/VR_Sequence_360.mp4" ] || fail "a video was made"

same_as_reference "$seq" >/dev/null
lost=$(for n in $(seq 1 24); do [ -e "$seq/img$(printf %05d "$n").jpg" ] || echo "$n"; done)
[ -n "$lost" ] || fail "no file was lost"
listed=$("$halocast" encode "$seq" --missing)
[ "$listed" = "$lost" ] || fail "encode --missing lists $(echo $listed), not the lost $(echo $lost)"
echo "passed: $failed tasks failed on the full disk, saying so; encode --missing names the $(wc -l <<<"$lost") lost files"
