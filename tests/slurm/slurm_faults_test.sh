#!/usr/bin/env bash
# Three nodes, a six-task array over the 36 files of a 38-frame demo sequence, and two
# faults while the first tasks render: the task on n1 is killed (SIGKILL) between two of
# its files, and node n2 dies (its slurmd and everything it runs, killed) in the middle of
# its task. Then:
#   - Slurm requeues n2's task on another node, which writes only the files still missing
#     (the ones n2 wrote stay as they are); the killed task fails, and so the encode never
#     runs; `submit` refuses to start a second array while the first still runs;
#   - no file under a final name is ever other than the one-machine run's bytes (each is
#     compared as soon as it is seen);
#   - `halocast encode --missing` names exactly the killed task's lost files, and `submit`
#     run again renders just those (each file is written once: every file that was there
#     keeps its inode), after which the encode joins all 36.
#   slurm_faults_test.sh SOURCE_DIR HALOCAST
# Exits 77 (skipped) without root or without the Slurm, MUNGE and iproute2 packages.
. "$(dirname "$0")/cluster.sh" "$1" "$2" 3

capture_sets 1024 512 16 38
reference_run
# One rasteriser thread a task: a task then takes long enough between its first and its
# last file to be caught there on any machine (the bytes do not depend on it).
export LP_NUM_THREADS=1
farm=$work/farm
seq=$farm/VR_Sequence
per=6
range_of() { local a=$((1 + per * $1)); echo "$a $((a + per - 1))"; }
# How many of the files A..B are in place.
written() { local n c=0; for n in $(seq "$1" "$2"); do [ -e "$seq/img$(printf %05d "$n").jpg" ] && c=$((c + 1)); done; echo "$c"; }

submit_jobs --tasks 6 --output "$farm" "${sets[@]}"
grep -q "6 tasks over files 1 to 36 ($per each)" <<<"$out" || fail "the array is not six tasks of $per files"

# While the jobs run, every file that appears under a final name is compared with the
# reference the moment it is seen; a difference is written down in $work/torn.
(while :; do
   for f in "$seq"/img*.jpg; do
     [ -e "$f" ] && [ ! -e "$work/seen/${f##*/}" ] || continue
     cmp -s "$f" "$work/one/VR_Sequence/${f##*/}" || echo "${f##*/}" >>"$work/torn"
     mkdir -p "$work/seen" && touch "$work/seen/${f##*/}"
   done
   sleep 0.02
 done) &
watcher=$!
on_exit "kill $watcher 2>/dev/null"

killed= died=
while [ -z "$killed" ] || [ -z "$died" ]; do
  running=$(sl squeue -h -j "$array" -t RUNNING -o '%K %N')
  [ -n "$running" ] || sl squeue -h -j "$array" | grep -q . || fail "the array ended before both faults could be made"
  while read -r task node; do
    [ -n "$task" ] || continue
    read -r a b < <(range_of "$task")
    w=$(written "$a" "$b")
    [ "$w" -ge 1 ] && [ "$w" -lt "$per" ] || continue
    if [ "$node" = n1 ] && [ -z "$killed" ]; then
      for pid in $("$src/scripts/slurm/local-cluster" pids "$cluster" n1); do
        [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = halocast ] && kill -9 "$pid" && killed=$task
      done
      [ -z "$killed" ] || echo "killed task $killed on n1 with $w of its files written"
    elif [ "$node" = n2 ] && [ -z "$died" ]; then
      "$src/scripts/slurm/local-cluster" fail "$cluster" n2
      died=$task
      echo "node n2 died in task $died with $w of its files written"
    fi
  done <<<"$running"
  sleep 0.05
done
# Every file in place now: none of them may be written again.
sleep 0.5
before=$(cd "$seq" && stat -c '%n %i' img*.jpg)

status=0
again=$(sl "$src/scripts/slurm/submit" --halocast "$halocast" --tasks 6 --partition local --output "$farm" "${sets[@]}" 2>&1) || status=$?
[ "$status" -eq 1 ] && grep -q "still run for $farm" <<<"$again" || fail "submit while the array runs: $again (exit $status)"

# Slurm finds n2 unresponsive after its SlurmdTimeout and requeues the task; it holds a
# requeued job back for two minutes, which the test skips.
died_id=$(array_tasks "$array" | awk -v t="$died" '$1 == t { print $2 }')
until sl scontrol -o show job "$died_id" | grep -q 'JobState=PENDING.* Restarts=1 '; do
  sl squeue -h -j "$died_id" | grep -q . || fail "n2's task left the queue without a requeue: $(job_state "$died_id")"
  sleep 0.5
done
sl scontrol update JobId="$died_id" StartTime=now
wait_gone "$array,$encode"

kill "$watcher" && wait "$watcher" || true
[ "$(ls "$work/seen" | wc -l)" -ge 1 ] || fail "the watcher saw no file"
[ ! -e "$work/torn" ] || fail "files stood under their final names with other bytes: $(cat "$work/torn")"
killed_id=$(array_tasks "$array" | awk -v t="$killed" '$1 == t { print $2 }')
[ "$(job_state "$killed_id")" = FAILED ] || fail "the killed task ended $(job_state "$killed_id")"
[ "$(job_state "$died_id")" = COMPLETED ] || fail "n2's requeued task ended $(job_state "$died_id")"
[ "$(job_state "$encode")" = CANCELLED ] || fail "the encode ended $(job_state "$encode"), not cancelled"
[ ! -e "$seq/VR_Sequence_360.mp4" ] && ! ls "$farm"/logs/encode-*.log >/dev/null 2>&1 || fail "the encode ran"
log=$farm/logs/render-${array}_$died.log
read -r a b < <(range_of "$died")
had=0
for n in $(seq "$a" "$b"); do grep -q "^img$(printf %05d "$n").jpg " <<<"$before" && had=$((had + 1)); done
[ "$(grep -c "^task $died on n2 " "$log")" -eq 1 ] && grep -q "^task $died on n[13] " "$log" ||
  { cat "$log"; fail "task $died's log does not show its run on n2 and then on another node"; }
grep -q "^done in .*: $((per - had)) frames written to .*, $had already there" "$log" ||
  { cat "$log"; fail "the requeued task did not write just the $((per - had)) files n2 had not"; }

same_as_reference "$seq" >/dev/null
read -r a b < <(range_of "$killed")
lost=$(for n in $(seq "$a" "$b"); do [ -e "$seq/img$(printf %05d "$n").jpg" ] || echo "$n"; done)
[ -n "$lost" ] || fail "the killed task lost no file"
listed=$("$halocast" encode "$seq" --missing)
[ "$listed" = "$lost" ] || fail "encode --missing lists $(echo $listed), not the lost $(echo $lost)"
echo "lost: $(echo $lost); hidden temporaries left: $(ls -A "$seq" | grep -c '^\.' || true)"
before=$(cd "$seq" && stat -c '%n %i' img*.jpg)

submit_jobs --tasks 1 --output "$farm" "${sets[@]}"
n_lost=$(wc -l <<<"$lost")
grep -q "1 tasks over files $(head -1 <<<"$lost") to $(tail -1 <<<"$lost") ($n_lost each)" <<<"$out" ||
  fail "the second array is not one task over the lost files"
array=$(sed -n 's/^render array: job \([0-9]*\),.*/\1/p' <<<"$out")
encode=$(sed -n 's/^encode: job \([0-9]*\)$/\1/p' <<<"$out")
wait_gone "$array,$encode"
for job in "$array" "$encode"; do
  [ "$(job_state "$job")" = COMPLETED ] || { cat "$farm"/logs/*; fail "job $job ended $(job_state "$job")"; }
done
grep -q "^done in .*: $n_lost frames written to " "$farm/logs/render-${array}_0.log" || fail "the second array wrote other than the lost files"
[ "$(same_as_reference "$seq")" -eq 36 ] || fail "the folder holds other than 36 frames"
while read -r name inode; do
  [ "$(stat -c %i "$seq/$name")" = "$inode" ] || fail "$name was written again"
done <<<"$before"
[ "$(video_frames "$seq/VR_Sequence_360.mp4")" = 36 ] || fail "the joined video has not 36 frames"
echo "passed: a killed task and a dead node cost only their missing files, each written once"
