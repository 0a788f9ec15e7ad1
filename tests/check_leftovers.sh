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
odd='back\slash and blank'  # a folder named as no escape may confuse
started=()
# The parent that starts a process again as often as it is killed: stopped
# first, then killed with what it started.
again=
stop_again() {
  [ -n "$again" ] || return 0
  kill -STOP "$again"
  # shellcheck disable=SC2046  # a word each
  kill -KILL "$again" $(cat "/proc/$again/task/$again/children")
  again=
}
cleanup() {
  local point device image
  stop_again 2>/dev/null || true
  ((${#started[@]} == 0)) || kill -KILL "${started[@]}" 2>/dev/null || true
  exec 3<&-
  # Every mount in the folder, the deepest first, as often as one stands
  # over another (not asked of mountpoint, which fails on a FUSE mount
  # whose faultfs was killed; that mount may go by itself meanwhile).
  for _ in 1 2 3; do
    while read -r point; do
      umount --lazy "$(printf '%b' "$point")" 2>/dev/null || true
    done < <(awk -v work="$work/" 'index($2, work) == 1 { print $2 }' /proc/mounts | sort -r)
  done
  while read -r device image; do
    case $(printf '%b' "$image") in "$work"/*) losetup --detach "$device" ;; esac
  done < <(losetup --noheadings --list --raw --output NAME,BACK-FILE)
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
# Waits up to 10 s for COMMAND to succeed, or fails saying WHAT did not.
await() {
  local what=$1
  shift
  for _ in $(seq 100); do
    ! "$@" || return 0
    sleep 0.1
  done
  fail "$what"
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
  await "faultfs did not mount $folder/fuse" test -e "$folder/fuse/movie"
}
plant ours
plant theirs
# Each tied to CI's folder by one trace alone: a copy of sleep named as
# faultfs is of a kind CI starts, and its command line names no folder.
mkdir "$work/bin" "$work/$odd"
cp /bin/sleep "$work/bin/faultfs"
# Whether process $1 runs program $2; whether it has started a process.
runs() { [ "$(readlink "/proc/$1/exe")" = "$2" ]; }
has_started() { [ -n "$(cat "/proc/$1/task/$1/children")" ]; }
# sleeper NAME FOLDER [VARIABLE=VALUE...]: its process id goes in NAME.
by_cwd='' by_prefix='' by_tmpdir='' in_odd=''
sleeper() {
  (cd "$2" && exec env -u WINEPREFIX -u TMPDIR "${@:3}" "$work/bin/faultfs" 600) &
  started+=($!)
  printf -v "$1" %s "$!"
  await "$work/bin/faultfs did not start in $2" runs "$!" "$work/bin/faultfs"
}
sleeper by_cwd "$work/ours"
sleeper by_prefix "$work" WINEPREFIX="$work/ours/prefix"
sleeper by_tmpdir "$work" TMPDIR="$work/ours"
sleeper in_odd "$work/$odd"
truncate -s 1M "$work/$odd/image"
losetup --find "$work/$odd/image"
# Ours, a mount kept busy by a process of no kind CI starts, which --stop
# leaves alone; and a mount hidden by another mounted over its folder's.
(cd "$work/ours/tmp fs" && exec sleep 600) &
started+=($!)
mkdir "$work/ours/stack"
mount -t tmpfs under "$work/ours/stack"
mkdir "$work/ours/stack/sub"
mount -t tmpfs hidden "$work/ours/stack/sub"
mount -t tmpfs over "$work/ours/stack"
# What of a side still stands: its processes, its mounts, its loop device.
standing() {
  kill -0 "${@:2}"
  mountpoint -q "$work/$1/fuse"
  mountpoint -q "$work/$1/tmp fs"
  [ -n "$(losetup --noheadings --associated "$work/$1/image")" ]
}
theirs() {
  standing theirs "${started[2]}" "${started[3]}"
}
theirs || fail "another job's things did not start"

# As CI lists them: by its checkout and its temporary folder, this one's;
# a variable of the caller's that the script also uses is not taken in.
listed=$(TMPDIR=$work/ours roots=$work/theirs "$leftovers" 2>"$work/said")
echo "$listed"
standing ours "${started[@]:0:2}" "$by_cwd" "$by_prefix" "$by_tmpdir" ||
  fail "what it listed did not stay"
# What cannot be read of the machine's other processes (a kernel thread's
# program, say) is none of its business, and it says nothing of it.
[ ! -s "$work/said" ] || fail "it said: $(head -3 "$work/said")"
for expected in "process ${started[0]} $faultfs " "process ${started[1]} /usr/lib/wine/wineserver" \
                "process $by_cwd $work/bin/faultfs 600" "process $by_prefix $work/bin/faultfs 600" \
                "process $by_tmpdir $work/bin/faultfs 600" \
                "mount $work/ours/fuse (fuse.faultfs, " "mount $work/ours/tmp fs (tmpfs, planted fs)" \
                "loop device /dev/loop"; do
  [ "$(grep -cF -- "$expected" <<<"$listed")" = 1 ] || fail "not listed once: $expected..."
done
grep -q "^loop device .* $work/ours/image$" <<<"$listed" || fail "its loop device not listed"
! grep -q "theirs\|^process $in_odd " <<<"$listed" || fail "another job's listed as CI's"
# A folder whose name holds a backslash and a blank, taken as it is written.
odd_listed=$("$leftovers" "$work/$odd")
[ "$odd_listed" = "process $in_odd $work/bin/faultfs 600 "$'\n'"loop device $(
  losetup --noheadings --output NAME --associated "$work/$odd/image") $work/$odd/image" ] ||
  fail "listed by a folder named with a backslash and a blank: $odd_listed"
# A folder that is gone has nothing in it; with no folder named, TMPDIR is needed.
gone=$("$leftovers" "$work/gone/too") || fail "a folder that is gone not taken"
[ -z "$gone" ] || fail "a folder that is gone listed: $gone"
status=0
message=$(env -u TMPDIR "$leftovers" 2>&1) || status=$?
[ "$status:$message" = "2:leftovers: no TMPDIR, CI's own temporary folder" ] ||
  fail "with no TMPDIR and no folder: $status, $message"
# Stopped by this folder alone: the checkout's own builds may have wine
# running in their prefixes, which are not this test's to stop.

"$leftovers" --stop "$work/ours" 2>"$work/said" || fail "--stop failed: $(cat "$work/said")"
[ ! -s "$work/said" ] || fail "--stop said: $(head -3 "$work/said")"
[ -z "$("$leftovers" "$work/ours")" ] || fail "left after --stop: $("$leftovers" "$work/ours")"
theirs || fail "--stop touched another job's"

# What --stop cannot end it names, and fails, each in a folder of its own: a
# process started again as often as it is killed (by a parent of a kind CI
# never starts), a mount whose folder's name holds a newline (which a list
# of a line each cannot give back), a loop device that is held open.
outlives() {
  local status=0 said
  said=$("$leftovers" --stop "$work/$1" 2>&1 >/dev/null) || status=$?
  if [ "$status" != 1 ] || [ "$(head -1 <<<"$said")" != "leftovers: these outlive $2:" ]; then
    fail "--stop of what outlives $2: $status, $said"
  fi
}
mkdir "$work/again" "$work/stuck" "$work/stuck/new"$'\n'"line" "$work/held"
(cd "$work/again" && exec bash -c 'while :; do "$0" 600; done' "$work/bin/faultfs") \
  </dev/null >/dev/null 2>&1 &
again=$!
await "the parent that starts a process again started none" has_started "$again"
outlives again SIGKILL
stop_again
"$leftovers" --stop "$work/again"
mount -t tmpfs stuck "$work/stuck/new"$'\n'"line"
outlives stuck umount
umount "$work/stuck/new"$'\n'"line"
truncate -s 1M "$work/held/image"
exec 3<"$(losetup --find --show "$work/held/image")"
outlives held losetup
