#!/usr/bin/env bash
# wine-run --stop, a Windows suite's last test, fails while a process of its
# prefix still runs, one that qemu-user carries too (as it carries wine's
# 32-bit loader), and names it; another prefix's process it neither names
# nor stops; it says nothing where nothing is left, and waits for a server
# that goes slowly. Planted here: a program under qemu in a prefix of this
# test's own and one in another prefix beside it, a wine server in this
# test's prefix that its stop does not reach, and a server of a loader's
# own that goes 3 s after it is told. A process whose files under /proc
# cannot be opened, as those of one that ends while the stop reads them,
# makes it say nothing of its own: a socket is mounted over them, in a
# mount namespace of the stop's own. Run as root.
#   check_wine_stop.sh WINE-RUN LOADER
set -euo pipefail
wine_run=$1
loader=$2
if [ "$(id -u)" != 0 ]; then
  echo "needs root, for a mount namespace"
  [ -z "${CI-}" ] || exit 1  # CI runs as root: a skip there hides a fault
  exit 77
fi
if ! command -v qemu-x86_64 >/dev/null; then
  echo "needs qemu-x86_64 (qemu-user, which tools/setup-qemu installs)"
  [ -z "${CI-}" ] || exit 1  # CI installs it: a skip there hides a fault
  exit 77
fi
work=$(mktemp -d)
started=()
cleanup() {
  ((${#started[@]} == 0)) || kill -KILL "${started[@]}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "check_wine_stop: $*" >&2
  exit 1
}
for side in ours theirs; do
  mkdir "$work/$side"
  WINEPREFIX=$work/$side qemu-x86_64 /bin/sleep 600 </dev/null >/dev/null 2>&1 &
  started+=($!)
done
# And one of wine's own in ours: a server that its server's stop does not
# reach, its folder being in another TMPDIR (where Debian's wine keeps it).
mkdir "$work/elsewhere"
WINEPREFIX=$work/ours TMPDIR=$work/elsewhere "$(dirname "$loader")/wineserver" \
  --foreground --persistent </dev/null >/dev/null 2>&1 &
started+=($!)
# And two in ours, as if gone while the stop reads them: one whose
# environment cannot be read, one whose command line cannot.
for _ in environ cmdline; do
  WINEPREFIX=$work/ours qemu-x86_64 /bin/sleep 600 </dev/null >/dev/null 2>&1 &
  started+=($!)
done
# Each runs what it was started for before the stop looks (10 s at most).
runs_wine() { [[ $(readlink "/proc/$1/exe") == @(/usr/lib/wine/*|/usr/bin/qemu-*) ]]; }
for pid in "${started[@]}"; do
  for _ in $(seq 100); do
    ! runs_wine "$pid" || break
    sleep 0.1
  done
  runs_wine "$pid" || fail "process $pid did not start"
done
hidden=("/proc/${started[3]}/environ" "/proc/${started[4]}/cmdline")
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$work/socket"
# Stops ours with the socket over each file named; a variable of the
# caller's that the script also uses is not taken in.
stop() {
  # shellcheck disable=SC2016  # the inner shell's own words
  WINEPREFIX=$work/ours left=junk unshare --mount --propagation private sh -c '
    socket=$1 wine_run=$2 loader=$3
    shift 3
    for file; do mount --bind "$socket" "$file" || exit; done
    exec "$wine_run" "$loader" --stop' stop "$work/socket" "$wine_run" "$loader" "$@" 2>&1
}

status=0
said=$(stop "${hidden[@]}") || status=$?
[ "$status" = 1 ] || fail "ended $status with processes of its prefix running"
[ "$(head -n 1 <<<"$said")" = "wine-run: still running in $work/ours after its server was stopped:" ] ||
  fail "did not say what it found: $said"
for pid in "${started[0]}" "${started[2]}"; do
  grep -q "^  $pid " <<<"$said" || fail "did not name the process $pid it found: $said"
done
for pid in "${started[1]}" "${started[3]}" "${started[4]}"; do
  ! grep -q "^  $pid " <<<"$said" || fail "named a process of another prefix, or one gone: $said"
done
! tail -n +2 <<<"$said" | grep -qv '^  [0-9]' || fail "said more than what it found: $said"
kill -KILL "${started[0]}" "${started[2]}"
wait "${started[0]}" "${started[2]}" 2>/dev/null || true
said=$(stop "${hidden[@]}") || fail "failed with only another prefix's process running: $said"
[ -z "$said" ] || fail "said with nothing of its prefix's running: $said"
kill -0 "${started[1]}" || fail "another prefix's process was stopped"

# A server that goes some time after it is told to: --stop waits for it to
# go (wineserver -w) before it looks for what is left. Planted beside a
# loader of its own, as a prefix's server lies beside wine's.
mkdir "$work/slow" "$work/slow-prefix"
cat >"$work/slow/wineserver" <<'SERVER'
#!/bin/sh
server=$(cat "$WINEPREFIX/server.pid")
case $1 in
  -k) (sleep 3; kill -KILL "$server") </dev/null >/dev/null 2>&1 & ;;
  -w) while readlink "/proc/$server/exe" >/dev/null 2>&1; do sleep 0.1; done ;;
esac
SERVER
chmod +x "$work/slow/wineserver"
WINEPREFIX=$work/slow-prefix qemu-x86_64 /bin/sleep 600 </dev/null >/dev/null 2>&1 &
started+=($!)
echo "$!" >"$work/slow-prefix/server.pid"
said=$(WINEPREFIX=$work/slow-prefix "$wine_run" "$work/slow/wine" --stop 2>&1) ||
  fail "did not wait for a server that goes slowly: $said"
