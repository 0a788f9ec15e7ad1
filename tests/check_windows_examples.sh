#!/usr/bin/env bash
# README's examples for Windows' command prompt, run as they stand under
# wine's cmd: each `C:\movies> ` line of the `bat` blocks is a command, the
# lines after it what the prompt shows. The commands run one after another
# from a batch file, as typed at one prompt, so that %ERRORLEVEL% is each
# command's own; in a folder with intro.swf, a movie of version 10, and the
# tool.
#   check_windows_examples.sh README TOOL WINE...
set -euo pipefail
readme=$1
tool=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'FWS\012\040\0\0\0' >"$work/intro.swf"
cp "$tool" "$work/swf-version-patch.exe"

prompt='C:\movies> '
awk '/^```bat$/ { inside = 1; next } /^```$/ { inside = 0 } inside' "$readme" >"$work/shown"
[ -s "$work/shown" ] || { echo "README shows no command prompt example"; exit 1; }
{
  echo '@echo off'
  while IFS= read -r line; do
    [[ $line == "$prompt"* ]] && printf '%s\r\n' "${line#"$prompt"}"
  done <"$work/shown"
} >"$work/examples.bat"
grep -v -F "$prompt" "$work/shown" >"$work/expected" || true

cd "$work"
# Both streams through one handle, in the order they were written.
"$@" cmd /c "examples.bat 2>&1" >"$work/said" || true
tr -d '\r' <"$work/said" >"$work/got"
if ! cmp -s "$work/expected" "$work/got"; then
  echo "README's command prompt examples do not run as shown; what wine's cmd printed:"
  cat "$work/got"
  diff "$work/expected" "$work/got" || true
  exit 1
fi
# What README says the lines end with is what the tool's lines end with.
said=$(sed -n 's/^- Lines end with \([A-Z ]*\)\.$/\1/p' "$readme")
"$@" swf-version-patch.exe intro.swf >"$work/line" || true
case $(tail -c 2 "$work/line" | od -An -tx1 | tr -d ' ') in
  0d0a) ends="CR LF" ;;
  *0a) ends="LF" ;;
  *) ends="nothing" ;;
esac
if [ "$said" != "$ends" ]; then
  echo "README says Windows' lines end with ${said:-nothing it says}; the tool's end with $ends"
  exit 1
fi
echo "$(grep -c -F "$prompt" "$work/shown") commands at the prompt run as README shows"
