#!/usr/bin/env bash
# Three nodes (scripts/slurm/local-cluster): a six-task render array over the 24 files of a
# 26-frame demo sequence spreads over all three, each task on the CPUs of its node and
# with the whole node and the memory submit asks for (as the controller recorded them,
# where sacct says it ran); the files are byte-identical to one run on this machine and
# one encode joins them. The output folder's name holds % (and a blank), which sbatch
# must not expand in the log names. With a GPU asked for, through the scripts of an
# installation, the tasks go to the one node that has one and run the installed program.
#   slurm_nodes_test.sh SOURCE_DIR HALOCAST BUILD_DIR
# Exits 77 (skipped) without root or without the Slurm, MUNGE and iproute2 packages.
build=$3
. "$(dirname "$0")/cluster.sh" "$1" "$2" 3 --gpu

capture_sets 256 128 8 26
reference_run
rss=$(cat "$work/one/maxrss")

farm="$work/shot %A 100%"
submit_jobs --tasks 6 --output "$farm" "${sets[@]}"
grep -q "6 tasks over files 1 to 24 (4 each)" <<<"$out" || fail "the array is not six tasks of 4 files"
# The memory (README, farm section): 256 MiB + (E D 16 6 f^2 + D 16 W H) / 2^20 with W = 256,
# H = 128, f = 8 x 256 / 32 = 64, E = D = 1: (393216 + 524288) / 1048576 = 0.875, so 257 MiB.
grep -q "^requests: a whole node and 257M of memory a job" <<<"$out" || fail "submit's requests"
[ "$rss" -le 257 ] || fail "one run took $rss MiB, more than the 257 MiB a task asks for"

wait_gone "$array,$encode"
for job in "$array" "$encode"; do
  [ "$(job_state "$job")" = COMPLETED ] || { cat "$farm"/logs/*; fail "job $job ended $(job_state "$job")"; }
done
[ "$(ls "$work" | grep -c '^shot')" -eq 1 ] || fail "sbatch made other folders: $(ls "$work")"

# Where each task ran: sacct's job records, the task's own log, the controller's record.
sacct_nodes=$(sl sacct --completion -n -P -o JobID,NodeList,State 2>/dev/null)
used=()
while read -r task id; do
  node=$(awk -F'|' -v id="$id" '$1 == id && $3 == "COMPLETED" { print $2 }' <<<"$sacct_nodes")
  [ -n "$node" ] || fail "sacct has no completed record of task $task (job $id): $sacct_nodes"
  slice=$(awk -v n="$node" '$1 == n { print $2 }' "$cluster/cpus")
  log="$farm/logs/render-${array}_$task.log"
  [ -f "$log" ] || fail "no log $log"
  grep -qxF "task $task on $node (CPUs $slice): files $((1 + 4 * task)) to $((4 + 4 * task))" "$log" ||
    { cat "$log"; fail "task $task's log does not say it ran on $node's CPUs $slice"; }
  record=$(sl scontrol -o show job "$id")
  cpus=$(sl scontrol -o show node "$node" | sed -n 's/.* CPUTot=\([0-9]*\) .*/\1/p')
  grep -q " NumCPUs=$cpus " <<<"$record" || fail "task $task did not get all $cpus CPUs of $node"
  grep -q "mem=257M" <<<"$record" || fail "task $task did not ask for 257 MiB"
  used+=("$node")
done < <(array_tasks "$array")
[ ${#used[@]} -eq 6 ] || fail "the controller knows ${#used[@]} tasks of the array, not 6"
[ "$(printf '%s\n' "${used[@]}" | sort -u | tr '\n' ' ')" = "n1 n2 n3 " ] || fail "the tasks ran on ${used[*]}"
echo "tasks ran on: ${used[*]}"

[ "$(same_as_reference "$farm/VR_Sequence")" -eq 24 ] || fail "the farm folder holds other than 24 frames"
encode_logs=("$farm"/logs/encode-*.log)
[ ${#encode_logs[@]} -eq 1 ] || fail "expected one encode log, found ${#encode_logs[@]}"
[ "$(video_frames "$farm/VR_Sequence/VR_Sequence_360.mp4")" = 24 ] || fail "the joined video has not 24 frames"
grep -q "(24 frames, 25 fps)" "${encode_logs[0]}" || { cat "${encode_logs[0]}"; fail "encode summary"; }

# A GPU, asked for through the installed scripts (cmake --install of this build), which
# run the installed program: only n3 declares one, so both tasks of the array run there.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
out=$(sl "$work/prefix/share/halocast/slurm/submit" --tasks 2 --gpus 1 --partition local --output "$work/gpu" "${sets[@]}")
echo "$out"
grep -qxF "program: $work/prefix/bin/halocast" <<<"$out" || fail "the installed submit does not run the installed program"
grep -q "^requests: a whole node and 257M of memory a job, 1 GPUs a render task" <<<"$out" || fail "submit's GPU request"
array=$(sed -n 's/^render array: job \([0-9]*\),.*/\1/p' <<<"$out")
encode=$(sed -n 's/^encode: job \([0-9]*\)$/\1/p' <<<"$out")
wait_gone "$array,$encode"
[ "$(job_state "$array")" = COMPLETED ] || { cat "$work"/gpu/logs/*; fail "the GPU array ended $(job_state "$array")"; }
[ "$(same_as_reference "$work/gpu/VR_Sequence")" -eq 24 ] || fail "the installed program's files differ"
nodes=$(sl scontrol -o show job "$array" | sed -n 's/.* NodeList=\([^ ]*\) .*/\1/p' | sort -u | tr '\n' ' ')
[ "$nodes" = "n3 " ] || fail "the GPU tasks ran on $nodes"
sl scontrol -o show job "$array" | grep -q 'TresPerNode=gres:gpu:1' || fail "the tasks' records hold no GPU request"
echo "passed: six tasks over three nodes match the one-machine run; the GPU tasks ran on the GPU node"
