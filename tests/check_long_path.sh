#!/usr/bin/env bash
# The Windows tool opens a path too long for Windows' plain form through its
# \\?\ form, whether typed long or short in a deep folder, and a short one
# in a shallow folder as typed, so that names such as NUL keep their
# meaning. Wine opens either form at any length, so no run's result tells
# them apart; wine's trace of the names CreateFileW is given does.
#   check_long_path.sh TOOL WINE...
set -euo pipefail
tool=$(realpath "$1")
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
folder=$(printf 'd%.0s' {1..100})
long="$folder/$folder/$folder/movie.swf"  # over 300 characters in full
mkdir -p "$(dirname "$long")"

# Patches `movie` (relative to here); prints the name CreateFileW was given
# for it, as wine's trace writes it: backslashes doubled, cut short with
# "..." when long.
opened() {
  printf 'FWS\010' >"$1"
  timeout 20 "${wine[@]}" "$tool" "$1" 2>&1 >/dev/null |
    sed -n 's/.*:CreateFileW L"\([^"]*\)".*/\1/p' | grep -F -e movie.swf -e ddd || true
  [ "$(od -An -tx1 "$1" | tr -d ' ')" = 46575309 ] || { echo "$1: not patched"; exit 1; }
}
# The trace of file calls, also where the emulator's command silences wine.
export WINEDEBUG=trace+file
wine=("${@/#WINEDEBUG=*/WINEDEBUG=trace+file}")

short=$(opened movie.swf)
[ "$short" = movie.swf ] || { printf 'movie.swf opened as: %s\n' "$short"; exit 1; }
# \\?\Z:\tmp\...\ddd..., as the trace doubles each backslash.
expected=$(printf '%s' "\\\\?\\Z:$work\\$folder" | sed 's|/|\\|g; s|\\|\\\\|g')
shown=$(opened "$long")
if [[ $shown != "$expected"* ]]; then
  printf 'the long path opened as:\n%s\ninstead of:\n%s...\n' "$shown" "$expected"
  exit 1
fi
# The full path decides, not the typed one: a short name in a folder whose
# full path is 250 characters long, the longest working folder that Windows
# starts a program in being 258, takes the name over 260.
deep=$(printf 'd%.0s' $(seq $((247 - ${#work}))))  # Z:$work\$deep
mkdir "$deep"
shown=$(cd "$deep" && opened movie.swf)
if [[ $shown != "$expected"* ]]; then
  printf 'movie.swf in a deep folder opened as:\n%s\ninstead of:\n%s...\n' "$shown" "$expected"
  exit 1
fi
