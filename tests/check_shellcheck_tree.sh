#!/usr/bin/env bash
# shellcheck disable=SC2016  # the planted scripts' own text, not expanded here
# The lint's shellcheck step finds every shell script of the tree by its
# first line, wherever it lies and whatever its name, and fails on one with
# a finding: a planted tree holds a clean script and, in a folder of its
# own and with no .sh in its name, one whose variable is used unquoted.
#   check_shellcheck_tree.sh SHELLCHECK_TREE
set -euo pipefail
shellcheck_tree=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git -C "$work" init --quiet
mkdir "$work/tools"
printf '#!/usr/bin/env bash\necho "clean"\n' >"$work/clean.sh"
printf '#!/bin/sh\nname=$1\nrm -f $name\n' >"$work/tools/planted"
printf 'rm -f $name\n' >"$work/notes.txt"  # no script: never checked
git -C "$work" add .
if said=$("$shellcheck_tree" "$work" 2>&1); then
  echo "$said"
  echo "check_shellcheck_tree: a script with a finding passes"
  exit 1
fi
{ grep -q 'tools/planted' <<<"$said" && grep -q 'SC2086' <<<"$said"; } ||
  { echo "$said"; echo "check_shellcheck_tree: failed, but not on the planted script's finding"; exit 1; }
! grep -q 'notes.txt' <<<"$said" ||
  { echo "$said"; echo "check_shellcheck_tree: a file that is no script was checked"; exit 1; }
printf '#!/bin/sh\nname=$1\nrm -f "$name"\n' >"$work/tools/planted"
said=$("$shellcheck_tree" "$work" 2>&1) ||
  { echo "$said"; echo "check_shellcheck_tree: a tree with no finding fails"; exit 1; }
