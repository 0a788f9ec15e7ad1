#!/usr/bin/env bash
# The lint target, as CMake makes it, fails on a finding of each of its
# analysers in every file it should read, and passes the tree as it stands:
# in a planted copy of the tree, configured alike, a finding of clang-tidy
# in every C++ file the build compiles for the tool and its facts, then one
# of cppcheck's (a style finding, which clang-tidy's checks leave alone),
# then a shell script with one of shellcheck's. Needs git: the lint finds
# the tree's shell scripts among the files git knows.
#   check_lint_target.sh SOURCE_DIR CXX_COMPILER GENERATOR
# shellcheck disable=SC2016  # the planted script's own text, not expanded here
set -euo pipefail
source=$1
compiler=$2
generator=$3
if ! command -v git >/dev/null; then
  echo "check_lint_target: no git, which the planted tree is made with"
  [ -n "${CI:-}" ] && exit 1  # CI installs it: a skip there hides a fault
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir "$tree"
# The tree as it stands, without its builds: a sweep's copy has no .git.
tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$tree" -xf -
git -C "$tree" init --quiet
git -C "$tree" add .
cmake -S "$tree" -B "$work/build" -G "$generator" -DCMAKE_CXX_COMPILER="$compiler" \
  -DSWF_VERSION_PATCH_TESTS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$work/configure.log" ||
  { cat "$work/configure.log"; echo "check_lint_target: the planted tree does not configure"; exit 1; }
# What the build compiles, read from what it compiles, not from a list.
mapfile -t compiled < <(sed -n "s|^  \"file\": \"$tree/\\(src/[^\"]*\\.cc\\)\",\\{0,1\\}\$|\\1|p" \
                          "$work/build/compile_commands.json")
[ "${#compiled[@]}" -gt 1 ] ||
  { echo "check_lint_target: the planted build compiles ${#compiled[@]} files of src/"; exit 1; }
cp -a "$tree/src" "$work/src.clean"

# lint PATTERN...: the lint target fails, and its output holds a line that
# matches each PATTERN (an extended regular expression).
lint() {
  local said pattern
  if said=$(cmake --build "$work/build" --target lint 2>&1); then
    echo "$said"
    echo "check_lint_target: passes with a finding: $*"
    exit 1
  fi
  for pattern in "$@"; do
    grep -qE -- "$pattern" <<<"$said" ||
      { echo "$said"; echo "check_lint_target: fails, but not with $pattern"; exit 1; }
  done
}

# plant TEXT: TEXT added to the end of every compiled file, and nothing else.
plant() {
  local file
  rm -rf "$tree/src" && cp -a "$work/src.clean" "$tree/src"
  for file in "${compiled[@]}"; do
    printf '%s\n' "$1" >>"$tree/$file"
  done
}

plant '[[maybe_unused]] static bool IsNineProbe(int version) { if (version == 9) return true; return false; }'
lint "${compiled[@]/%/:[0-9]+:[0-9]+: error: redundant boolean literal}"
plant '[[maybe_unused]] static int FirstProbe() { int values[2] = {0, 0}; return values[0]; }'
lint "${compiled[@]/%/:[0-9]+:[0-9]+: style: Variable .values. can be declared as const array}"
plant ''
printf '#!/bin/sh\nname=$1\nrm -f $name\n' >"$tree/tools/planted"
git -C "$tree" add tools/planted
lint '^In tools/planted line 3:$' 'SC2086'

git -C "$tree" rm --quiet --force tools/planted
said=$(cmake --build "$work/build" --target lint 2>&1) ||
  { echo "$said"; echo "check_lint_target: the tree as it stands fails"; exit 1; }
