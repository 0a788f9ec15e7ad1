#!/usr/bin/env bash
# The Windows tool on a console. Wine gives a program whose standard output
# is a terminal a real console, whose own code page would garble a path
# written as bytes; the tool writes it with WriteConsoleW. Runs the tool in
# a pseudo-terminal (script, from util-linux) with a UTF-8 locale and checks
# that a name in Cyrillic and CJK letters shows as typed.
#   check_console.sh TOOL WINE...
set -euo pipefail
tool=$(realpath "$1")
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
name='фильм 映画.swf'
printf 'FWS\010' >"$name"

LC_ALL=C.UTF-8 script -qec "$(printf '%q ' "$@" "$tool" "$name")" /dev/null \
  </dev/null >screen
# What the terminal shows: a cursor move right as blanks, other control
# sequences left out.
shown=$(perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[?\d;]*[A-Za-z]//g; s/\r//g' screen)
expected="$name (original swf version=8) update version 9"
if [ "$shown" != "$expected" ]; then
  printf 'the console showed:\n%s\ninstead of:\n%s\n' "$shown" "$expected"
  exit 1
fi
[ "$(od -An -tx1 "$name" | tr -d ' ')" = 46575309 ] || { echo "not patched"; exit 1; }
