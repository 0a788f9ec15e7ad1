#!/usr/bin/env bash
# The Windows tool on a console. Wine gives a program whose standard output
# is a terminal a real console, whose own code page would garble a path
# written as bytes; the tool writes it with WriteConsoleW. Runs the tool in
# a pseudo-terminal (script, from util-linux) with a UTF-8 locale and checks
# that a name in Cyrillic and CJK letters shows as typed, and that the text
# before a name written so (the usage line's "usage: ") shows before it.
# A run leaves the console as it found it: its code pages and modes, which
# the programs run after it in that console go on with, are the same after.
# And once a write of the text before a path has failed, the path does not
# follow it onto the console.
#   check_console.sh TOOL STATE WRITE WINE...
# STATE is tests/console_state.cc, built, and WRITE tests/console_write.cc.
set -euo pipefail
tool=$(realpath "$1")
state=$(realpath "$2")
write=$(realpath "$3")
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
name='фильм 映画.swf'
printf 'FWS\010' >"$name"

# What the terminal shows when the tool runs with `args`: a cursor move
# right as blanks, other control sequences left out. The terminal is wide
# enough for any line to stay on one row. Killed if it hangs.
shown() {
  LC_ALL=C.UTF-8 timeout 20 script -qec "stty cols 1000; $(printf '%q ' "$@")" \
    /dev/null </dev/null >screen
  perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[?\d;]*[A-Za-z]//g; s/\r//g' screen
}

shown=$(shown "$@" "$tool" "$name")
expected="$name (original swf version=8) update version 9"
if [ "$shown" != "$expected" ]; then
  printf 'the console showed:\n%s\ninstead of:\n%s\n' "$shown" "$expected"
  exit 1
fi
[ "$(od -An -tx1 "$name" | tr -d ' ')" = 46575309 ] || { echo "not patched"; exit 1; }

usage=$(shown "$@" "$tool" | head -n1)
if [[ $usage != "usage: "*"swf-version-patch.exe source.swf" ]]; then
  printf 'the console showed the usage line as:\n%s\n' "$usage"
  exit 1
fi

# One console for three programs: cmd runs the state, the tool, the state.
states=$(shown "$@" cmd /c "Z:$state & Z:$tool $name & Z:$state" | grep '^code pages')
if [ "$(echo "$states" | wc -l)" != 2 ] || [ "$(echo "$states" | sort -u | wc -l)" != 1 ]; then
  printf 'the console before and after a run:\n%s\n' "$states"
  exit 1
fi

# The text and the path, and after them the console's own "|"; after a failed
# write, the "|" alone.
for how in written failed; do
  shown=$(shown "$@" "$write" "$how")
  expected='usage: movie.swf|'
  [ "$how" = written ] || expected='|'
  if [ "$shown" != "$expected" ]; then
    printf 'with the text before the path %s, the console showed:\n%s\ninstead of:\n%s\n' \
      "$how" "$shown" "$expected"
    exit 1
  fi
done
