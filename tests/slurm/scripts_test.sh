#!/usr/bin/env bash
# The farm scripts without a cluster:
#   - scripts/slurm/memory-request against the formula of the README's farm section,
#       MiB = 256 + ceil((E D 16 6 f^2 + D 16 W H) / 2^20),  f = renderQuality W / 32,
#     worked out by hand for each row (E = 2 for the stereo layouts, D = 2 for EXR);
#   - bad scenes and command lines refused by memory-request and by scripts/slurm/submit
#     with exit status 2 and the reason, before Slurm is asked anything.
#   scripts_test.sh SOURCE_DIR HALOCAST
set -euo pipefail
slurm=$1/scripts/slurm
halocast=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
c="Main Camera/VRCapture."

cat > "$work/nested.json" <<'JSON'
{"name": "Nested", "objects": [
  {"name": "Rig", "children": [
    {"name": "Cam", "components": [
      {"type": "Camera"},
      {"type": "VRCapture", "resolution": 1024, "resolutionH": 512, "ImageFormatType": "PNG"}]}]},
  {"name": "Small", "components": [{"type": "VRCapture", "resolution": 256, "resolutionH": 128}]}]}
JSON
echo '{"name": "None", "objects": [{"name": "Lamp", "components": [{"type": "Light"}]}]}' > "$work/none.json"

# name | expected MiB | scene and --set arguments (";" between arguments)
rows=(
  # f = 1024: 96 MiB of faces, 64 MiB of panorama
  "demo defaults (2048 x 2048 mono JPG, quality 16)|416|demo"
  # f = 2048: 2 2 16 6 2048^2 = 1536 MiB, 2 16 4096^2 = 512 MiB
  "stereo EXR 4096 x 4096|2304|demo;--set;${c}resolution=4096;--set;${c}resolutionH=4096;--set;${c}panoramaType=EquidistantStereo;--set;${c}ImageFormatType=EXR_HDRI"
  # f = 4 8192 / 32 = 1024: 2 16 6 1024^2 = 192 MiB, 16 8192 1024 = 128 MiB
  "side by side PNG 8192 x 1024, quality 4|576|demo;--set;${c}resolution=8192;--set;${c}resolutionH=1024;--set;${c}renderQuality=4;--set;${c}panoramaType=EquidistantStereoSBS;--set;${c}ImageFormatType=PNG"
  # layouts and formats by number (0 EquidistantStereo, 2 EXR_HDRI); f = 512: 96 + 16 MiB
  "enumerations by number|368|demo;--set;${c}resolution=1024;--set;${c}resolutionH=512;--set;${c}panoramaType=0;--set;${c}ImageFormatType=2"
  # f = 64: (393216 + 524288) / 2^20 = 0.875, rounded up
  "a small panorama rounds up|257|demo;--set;${c}resolution=256;--set;${c}resolutionH=128;--set;${c}renderQuality=8"
  # the larger of two captures; Rig/Cam: f = 512, 24 MiB + 8 MiB
  "nested capture, stored fields|288|$work/nested.json"
  # f = 256: 6 MiB + 8 MiB
  "--set by the object's path|270|$work/nested.json;--set;Rig/Cam/VRCapture.renderQuality=8"
  "--set of another object changes nothing|288|$work/nested.json;--set;Cam/VRCapture.resolution=8192;--set;${c}resolution=8192"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name expected arguments <<<"$row"
  IFS=';' read -ra args <<<"$arguments"
  got=$("$slurm/memory-request" "$halocast" "${args[@]}" 2>&1) || got="exit $?: $got"
  if [ "$got" = "$expected" ]; then echo "ok: $name"; else echo "FAIL: $name: $got, expected $expected"; failures=$((failures + 1)); fi
done

# name | reason printed | script;arguments (";" between them)
refusals=(
  "a scene without a capture|has no VRCapture|memory-request;$halocast;$work/none.json"
  "no such scene|no scene|memory-request;$halocast;$work/absent.json"
  "no tasks|--tasks needs a whole number from 1 up|submit;--tasks;0"
  "tasks not a number|--tasks needs a whole number from 1 up|submit;--tasks;4x"
  "CPUs not a number|--cpus-per-task needs a whole number from 1 up|submit;--cpus-per-task;all"
  "no GPUs|--gpus needs a whole number from 1 up|submit;--gpus;0"
  "an option without its value|--output needs a value|submit;--output"
  "an unknown option|unknown option --nodes|submit;--nodes;3"
  "a backslash in the output folder|a folder with a backslash|submit;--output;$work/out\\put"
  "no such program|no halocast program found|submit;--halocast;$work/absent"
)
mkdir "$work/cwd"
for row in "${refusals[@]}"; do
  IFS='|' read -r name reason arguments <<<"$row"
  IFS=';' read -ra args <<<"$arguments"
  [ "${args[0]}" = submit ] && args=(submit --halocast "$halocast" "${args[@]:1}")
  status=0
  got=$(cd "$work/cwd" && "$slurm/${args[0]}" "${args[@]:1}" 2>&1) || status=$?
  if [ "$status" -eq 2 ] && grep -qF -- "$reason" <<<"$got"; then echo "ok: $name"
  else echo "FAIL: $name: exit $status: $got"; failures=$((failures + 1)); fi
done
[ -z "$(ls "$work/cwd")" ] || { echo "FAIL: submit made $(ls "$work/cwd")"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ]
