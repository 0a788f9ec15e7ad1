#!/usr/bin/env bash
# wine-run tries a run again only where wine itself failed: a start that
# ended 1 having said nothing, or qemu reporting a signal that the guest
# left uncaught. A program's own failure, and its own fault (which wine
# reports as an exception), come back at once, with their output and
# status. Where its output is a terminal, the program runs once, as it is;
# runs side by side in a new prefix boot it once. Run with a planted loader
# that answers as the case says.
#   check_wine_retry.sh WINE-RUN
set -euo pipefail
wine_run=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "check_wine_retry: $*" >&2
  exit 1
}
mkdir "$work/tmp"
# The prefix's server is said to run, so that no wineboot is started.
printf '#!/bin/sh\nexit 1\n' >"$work/wineserver"
# The loader: each run counts itself, then answers with the case's line
# for this run ("pass", "silent", "qemu", "fault" or "fail"), the last
# line holding for every run after it.
cat >"$work/wine" <<'LOADER'
#!/usr/bin/env bash
ulimit -c 0
echo >>"$CASE.runs"
run=$(wc -l <"$CASE.runs")
answer=$(sed -n "${run}p" "$CASE")
[ -n "$answer" ] || answer=$(tail -n 1 "$CASE")
case $answer in
  pass) echo "run $run passed" ;;
  quiet) exit 0 ;;
  silent) exit 1 ;;
  qemu)
    echo "run $run said this"
    echo "qemu: uncaught target signal 11 (Segmentation fault) - core dumped" >&2
    kill -SEGV $$ ;;
  fault)
    echo "wine: Unhandled page fault on write access to 00000000" >&2
    exit 5 ;;
  fail)
    echo "run $run failed" >&2
    exit 1 ;;
esac
LOADER
chmod +x "$work/wineserver" "$work/wine"

# answers, one per run | runs wine-run makes | its status | its output (a
# pattern: the shell names a killed run by its number)
while IFS='|' read -r answers runs status output; do
  export CASE=$work/case
  tr ' ' '\n' <<<"$answers" >"$CASE"
  rm -f "$CASE.runs"
  said_status=0
  said=$(WINEPREFIX=$work/prefix TMPDIR=$work/tmp "$wine_run" "$work/wine" program.exe 2>&1) ||
    said_status=$?
  made=$(wc -l <"$CASE.runs")
  [ "$made" = "$runs" ] || fail "$answers: $made runs, not $runs"
  [ "$said_status" = "$status" ] || fail "$answers: status $said_status, not $status"
  # (unquoted: the output is a pattern)
  [[ $said == $(printf '%b' "$output") ]] || fail "$answers: said \"$said\", not \"$output\""
  [ -z "$(ls -A "$work/tmp")" ] || fail "$answers: left in TMPDIR: $(ls -A "$work/tmp")"
done <<'CASES'
pass|1|0|run 1 passed
quiet|1|0|
silent pass|2|0|run 2 passed
qemu pass|2|0|run 2 passed
silent qemu pass|3|0|run 3 passed
silent|3|1|
qemu|3|139|run 3 said this\nqemu: uncaught target signal 11 (Segmentation fault) - core dumped\n*: line *: * Segmentation fault *
fault|1|5|wine: Unhandled page fault on write access to 00000000
fail|1|1|run 1 failed
CASES

# With its output at a terminal the program has it for its console, as a
# user runs it: one run, of its own (a silent failure of wine's is seen
# there by whoever ran it); its error stream may go elsewhere.
echo silent >"$CASE"
rm -f "$CASE.runs"
WINEPREFIX=$work/prefix script --quiet --return --command \
  "$(printf '%q ' "$wine_run" "$work/wine" program.exe) 2>/dev/null" /dev/null </dev/null >/dev/null || true
[ "$(wc -l <"$CASE.runs")" = 1 ] || fail "at a terminal: $(wc -l <"$CASE.runs") runs, not 1"

# Runs started side by side in a new prefix start its services once: the
# first takes the prefix's lock, and the next finds its server running. A
# server of a loader's own that starts only where none was started, taking
# a second to, and a loader that counts the prefix's boots.
mkdir "$work/new"
cat >"$work/new/wineserver" <<'SERVER'
#!/bin/sh
[ "$1" = -p ] || exit 0
[ ! -e "$WINEPREFIX/started" ] || exit 1
sleep 1
touch "$WINEPREFIX/started"
SERVER
cat >"$work/new/wine" <<'LOADER'
#!/bin/sh
[ "$1" != wineboot ] || echo >>"$WINEPREFIX/boots"
LOADER
chmod +x "$work/new/wineserver" "$work/new/wine"
for _ in 1 2; do
  WINEPREFIX=$work/new-prefix "$wine_run" "$work/new/wine" program.exe </dev/null >/dev/null &
done
wait
[ "$(wc -l <"$work/new-prefix/boots")" = 1 ] ||
  fail "side by side in a new prefix: $(wc -l <"$work/new-prefix/boots") boots, not 1"
