#!/usr/bin/env bash
# The Debian package on a clean machine: CPack makes the .deb from this build, mmdebstrap
# makes a fresh Debian 12 root from Debian's packages (the sources this machine's apt
# uses), `apt-get install ./halocast_….deb` installs it there with what it depends on
# (without the recommended packages), and under chroot, each from an empty folder:
#   - `halocast run` renders the demo as a short sequence and its video: four frames,
#     which look like the same frames of this build on this machine (PSNR by ffmpeg);
#   - `halocast play` plays the bundled clip headless, and its screenshot looks like this
#     build's.
# The package names the package of every shared library the executable needs (dpkg -S).
# Everything lies in a scratch folder of the build tree and is removed at the end,
# mounts first, whatever happened.
#   package_test.sh BUILD_DIR HALOCAST
# Exits 77 (skipped) without root or without mmdebstrap.
set -euo pipefail

build=$(cd "$1" && pwd)
halocast=$2
[ "$(id -u)" -eq 0 ] || { echo "skipped: mmdebstrap, mount and chroot need root"; exit 77; }
for p in mmdebstrap cpack dpkg-deb chroot ffmpeg ffprobe; do
  command -v "$p" >/dev/null || { echo "skipped: $p is not installed"; exit 77; }
done

work=$(mktemp -d "$build/package-test.XXXXXX")
root=$work/root
cleanup() {
  # Innermost first; --one-file-system keeps the removal off anything still mounted.
  local m
  umount "$root/proc" 2>/dev/null || true
  for m in $(awk -v r="$root" '$5 == r || index($5, r "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r); do
    umount "$m" 2>/dev/null || umount -l "$m" || true
  done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
# A test stopped by a signal (ctest's time-out) cleans up as well.
trap 'exit 130' INT
trap 'exit 143' TERM
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== the package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/pkg/halocast_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
named=$(tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }')
# Every library the executable is linked against comes from a package the .deb names.
for lib in $(objdump -p "$halocast" | awk '$1 == "NEEDED" { print $2 }'); do
  path=$(ldd "$halocast" | awk -v l="$lib" '$1 == l { print $3 }')
  owner=
  # dpkg knows a file by the path its package gave, with or without the /usr of merged-/usr.
  for p in "$(realpath "$path")" "$path"; do
    for q in "$p" "${p#/usr}" "/usr${p#/usr}"; do
      owner=$(dpkg -S "$q" 2>/dev/null) && break 2
    done
  done
  [ -n "$owner" ] || fail "no package holds $lib ($path)"
  owner=${owner%%:*}
  grep -qxF "$owner" <<<"$named" || fail "$lib comes from $owner, which Depends does not name"
done
for program in ffmpeg libimage-exiftool-perl xdg-utils libegl1 libgl1 libgl1-mesa-dri fonts-dejavu-core; do
  grep -qxF "$program" <<<"$named" || fail "Depends does not name $program"
done

echo "== a fresh Debian 12 root"
sources=
for f in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list; do
  if [ -s "$f" ] && grep -q '^[^#]' "$f"; then sources=$f; break; fi
done
mmdebstrap --variant=apt --quiet bookworm "$root" ${sources:+"$sources"} >"$work/mmdebstrap.log" 2>&1 ||
  { tail -30 "$work/mmdebstrap.log"; fail "mmdebstrap"; }
[ -e "$root/usr/bin/halocast" ] && fail "the fresh root has a halocast already"
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/"
[ -s "$root/etc/resolv.conf" ] || cp /etc/resolv.conf "$root/etc/resolv.conf"
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent "$@"
}

echo "== apt-get install ./$(basename "$deb")"
in_root sh -c "cd /tmp && apt-get update -q && apt-get install -y -q --no-install-recommends ./$(basename "$deb")" \
  >"$work/apt.log" 2>&1 || { tail -40 "$work/apt.log"; fail "apt-get install"; }
grep -E '^(Setting up|Unpacking) ' "$work/apt.log" | wc -l | sed 's/^/packages set up or unpacked: /'
[ "$(in_root sh -c 'command -v halocast')" = /usr/bin/halocast ] || fail "no halocast on the PATH of the root"

c="Main Camera/VRCapture."
sets=()
for s in resolution=512 resolutionH=256 renderQuality=8 NumberOfFramesToRender=6 openDestinationFolder=false; do
  sets+=(--set "$c$s")
done

echo "== halocast run, from an empty folder"
mkdir "$root/root/run"
status=0
in_root sh -c 'cd /root/run && exec halocast run "$@"' sh "${sets[@]}" >"$work/run.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$work/run.log"; fail "halocast run in the root exited $status"; }
tail -1 "$work/run.log"
out=$root/root/run/VR_Sequence
for n in 1 2 3 4; do [ -s "$out/img0000$n.jpg" ] || fail "no img0000$n.jpg"; done
frames=$(in_root ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames,width,height \
           -of csv=p=0 /root/run/VR_Sequence/VR_Sequence_360.mp4 | sed 's/,*$//')
[ "$frames" = "512,256,4" ] || fail "the video is $frames (width,height,frames), not 512,256,4"
# The same frames from this build, here.
mkdir "$work/here"
(cd "$work/here" && XDG_CONFIG_HOME=$work/here/config DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
   "$halocast" run "${sets[@]}" >run.log 2>&1) || { cat "$work/here/run.log"; fail "the run of this build"; }
# Two pictures alike: PSNR (ffmpeg's psnr filter) of at least 40 dB.
alike() {
  local psnr
  psnr=$(ffmpeg -hide_banner -nostats -i "$1" -i "$2" -lavfi psnr -f null - 2>&1 | sed -n 's/.* average:\([0-9.a-z]*\).*/\1/p')
  echo "$(basename "$1"): PSNR $psnr dB against this build's"
  [ "$psnr" = inf ] || python3 -c "import sys; sys.exit(0 if float('$psnr') >= 40 else 1)"
}
for n in 1 4; do
  alike "$out/img0000$n.jpg" "$work/here/VR_Sequence/img0000$n.jpg" ||
    fail "img0000$n.jpg of the installed program differs from this build's"
done

echo "== halocast play, from an empty folder"
mkdir "$root/root/play"
status=0
in_root sh -c 'cd /root/play && exec halocast play --frames 30 --screenshot 29:shot.png' >"$work/play.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$work/play.log"; fail "halocast play in the root exited $status"; }
tail -1 "$work/play.log"
size=$(ffprobe -v error -show_entries stream=width,height -of csv=p=0 "$root/root/play/shot.png") ||
  fail "play wrote no readable screenshot"
echo "screenshot: $size"
[ "$(ls "$root/root/play")" = shot.png ] || fail "play left other files in its folder: $(ls "$root/root/play")"
mkdir "$work/here-play"
(cd "$work/here-play" && XDG_CONFIG_HOME=$work/here/config DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
   "$halocast" play --frames 30 --screenshot 29:shot.png >play.log 2>&1) || { cat "$work/here-play/play.log"; fail "the play of this build"; }
alike "$root/root/play/shot.png" "$work/here-play/shot.png" || fail "the player's screenshot differs from this build's"
echo "passed: the package installs on a fresh Debian 12 root and runs the demo and the player there"
