#!/usr/bin/env bash
# wine-run --stop, a Windows suite's last test, fails while a process of its
# prefix still runs, one that qemu-user carries too (as it carries wine's
# 32-bit loader), and names it; another prefix's process it neither names
# nor stops; it says nothing where nothing is left, and waits for a server
# that goes slowly. Planted here: a program under qemu in a prefix of this
# test's own and one in another prefix beside it, a wine server in this
# test's prefix that its stop does not reach, and a server of a loader's
# own that goes 3 s after it is told.
#   check_wine_stop.sh WINE-RUN LOADER
set -euo pipefail
wine_run=$1
loader=$2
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
for _ in $(seq 100); do
  [[ $(readlink "/proc/${started[2]}/exe") != /usr/lib/wine/* ]] || break
  sleep 0.1
done
[[ $(readlink "/proc/${started[2]}/exe") == /usr/lib/wine/* ]] || fail "wine's server did not start"
# A variable of the caller's that the script also uses is not taken in.
stop() { WINEPREFIX=$work/ours left=junk "$wine_run" "$loader" --stop 2>&1; }

status=0
said=$(stop) || status=$?
[ "$status" = 1 ] || fail "ended $status with processes of its prefix running"
[ "$(head -n 1 <<<"$said")" = "wine-run: still running in $work/ours after its server was stopped:" ] ||
  fail "did not say what it found: $said"
for pid in "${started[0]}" "${started[2]}"; do
  grep -q "^  $pid " <<<"$said" || fail "did not name the process $pid it found: $said"
done
! grep -q "^  ${started[1]} " <<<"$said" || fail "named another prefix's process: $said"
kill -KILL "${started[0]}" "${started[2]}"
wait "${started[0]}" "${started[2]}" 2>/dev/null || true
said=$(stop) || fail "failed with only another prefix's process running: $said"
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
