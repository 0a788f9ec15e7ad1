#!/usr/bin/env bash
# .ci/leftovers finds what CI left of its own and nothing else. A FUSE mount
# of faultfs (of type fuse.faultfs), a tmpfs mount, which outlives any
# process, a loop device and a wine server are planted in a folder given to
# it as CI's, and the same again in a folder beside it, as another job's.
# The first are listed, and --stop unmounts, detaches and stops them; the
# others are neither listed nor touched. Processes of CI's kinds that only
# one trace ties to the folder, its working folder, its WINEPREFIX or its
# TMPDIR, are listed too. Run as root.
#   check_leftovers.sh LEFTOVERS FAULTFS WINESERVER
set -euo pipefail
leftovers=$1
faultfs=$2
wineserver=$3
if [ "$(id -u)" != 0 ]; then
  echo "needs root, for a mount and a loop device"
  [ -z "${CI-}" ] || exit 1  # CI runs as root: a skip there hides a fault
  exit 77
fi
work=$(mktemp -d)
started=()
cleanup() {
  local side device point escaped
  ((${#started[@]} == 0)) || kill -KILL "${started[@]}" 2>/dev/null || true
  for side in ours theirs; do
    for point in fuse "tmp fs"; do
      # Not asked of mountpoint, which fails on a FUSE mount whose faultfs
      # was killed; and that mount may go by itself meanwhile.
      escaped=$work/$side/${point// /\\040}
      if grep -qF " $escaped " /proc/mounts; then
        umount --lazy "$work/$side/$point" 2>/dev/null || ! grep -qF " $escaped " /proc/mounts
      fi
    done
    for device in $(losetup --noheadings --output NAME --associated "$work/$side/image" 2>/dev/null); do
      losetup --detach "$device"
    done
  done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
# What is planted runs here, in neither side's folder nor the checkout, and
# from a copy of faultfs: the one in this build is the checkout's.
cd "$work"
cp "$faultfs" "$work/faultfs"
faultfs=$work/faultfs
fail() {
  echo "check_leftovers: $*" >&2
  exit 1
}

plant() {
  local folder=$work/$1
  # Named with blanks, which /proc/mounts writes as \040.
  mkdir -p "$folder/fuse" "$folder/tmp fs" "$folder/prefix"
  mount -t tmpfs "planted fs" "$folder/tmp fs"
  echo movie >"$folder/backing"
  "$faultfs" "$folder/backing" movie "$folder/fuse" </dev/null >/dev/null 2>&1 &
  started+=($!)
  truncate -s 1M "$folder/image"
  losetup --find "$folder/image"
  # Its server folder goes in the folder too (Debian's wine keeps it in TMPDIR).
  WINEPREFIX=$folder/prefix TMPDIR=$folder "$wineserver" --foreground --persistent \
    </dev/null >/dev/null 2>&1 &
  started+=($!)
  for _ in $(seq 100); do
    [ ! -e "$folder/fuse/movie" ] || return 0
    sleep 0.1
  done
  fail "faultfs did not mount $folder/fuse"
}
plant ours
plant theirs
# Each tied to CI's folder by one trace alone: a copy of sleep named as
# faultfs is of a kind CI starts, and its command line names no folder.
mkdir "$work/bin" "$work/back\\slash"
cp /bin/sleep "$work/bin/faultfs"
sleeper() {
  (cd "$1" && exec env -u WINEPREFIX -u TMPDIR "${@:2}" "$work/bin/faultfs" 600) &
  started+=($!)
  for _ in $(seq 100); do
    [ "$(readlink "/proc/$!/exe")" != "$work/bin/faultfs" ] || return 0
    sleep 0.1
  done
  fail "$work/bin/faultfs did not start in $1"
}
sleeper "$work/ours"
sleeper "$work" WINEPREFIX="$work/ours/prefix"
sleeper "$work" TMPDIR="$work/ours"
sleeper "$work/back\\slash"
# What of theirs still stands: a process each, a mount, a loop device.
theirs() {
  kill -0 "${started[2]}" "${started[3]}"
  mountpoint -q "$work/theirs/fuse"
  mountpoint -q "$work/theirs/tmp fs"
  [ -n "$(losetup --noheadings --associated "$work/theirs/image")" ]
}
theirs || fail "another job's things did not start"

# As CI lists them: by its checkout and its temporary folder, this one's;
# a variable of the caller's that the script also uses is not taken in.
listed=$(TMPDIR=$work/ours roots=$work/theirs "$leftovers" 2>"$work/said")
echo "$listed"
# What cannot be read of the machine's other processes (a kernel thread's
# program, say) is none of its business, and it says nothing of it.
[ ! -s "$work/said" ] || fail "it said: $(head -3 "$work/said")"
for expected in "process ${started[0]} $faultfs " "process ${started[1]} /usr/lib/wine/wineserver" \
                "process ${started[4]} $work/bin/faultfs 600" "process ${started[5]} $work/bin/faultfs 600" \
                "process ${started[6]} $work/bin/faultfs 600" \
                "mount $work/ours/fuse (fuse.faultfs, " "mount $work/ours/tmp fs (tmpfs, planted fs)" \
                "loop device /dev/loop"; do
  [ "$(grep -cF -- "$expected" <<<"$listed")" = 1 ] || fail "not listed once: $expected..."
done
grep -q "^loop device .* $work/ours/image$" <<<"$listed" || fail "its loop device not listed"
! grep -q "theirs\|^process ${started[7]} " <<<"$listed" || fail "another job's listed as CI's"
# A folder whose name holds a backslash, taken as it is written.
[ "$("$leftovers" "$work/back\\slash")" = "process ${started[7]} $work/bin/faultfs 600 " ] ||
  fail "not listed by a folder named with a backslash"
# A folder that is gone has nothing in it; with no folder named, TMPDIR is needed.
gone=$("$leftovers" "$work/gone/too") || fail "a folder that is gone not taken"
[ -z "$gone" ] || fail "a folder that is gone listed: $gone"
status=0
message=$(env -u TMPDIR "$leftovers" 2>&1) || status=$?
[ "$status:$message" = "2:leftovers: no TMPDIR, CI's own temporary folder" ] ||
  fail "with no TMPDIR and no folder: $status, $message"
# Stopped by this folder alone: the checkout's own builds may have wine
# running in their prefixes, which are not this test's to stop.

"$leftovers" --stop "$work/ours"
[ -z "$("$leftovers" "$work/ours")" ] || fail "left after --stop: $("$leftovers" "$work/ours")"
theirs || fail "--stop touched another job's"
