#!/usr/bin/env bash
# The lint target fails on a finding: clang-tidy, with the checks of the
# tree's .clang-tidy, exits non-zero on a file that holds one of them (a
# boolean returned the long way), and zero on the same file without it.
#   check_lint.sh CLANG_TIDY SOURCE_DIR
set -euo pipefail
clang_tidy=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source/.clang-tidy" "$work/"
cat >"$work/finding.cc" <<'CODE'
bool IsVersionNine(int version) {
  if (version == 9) return true;
  return false;
}
CODE
cat >"$work/clean.cc" <<'CODE'
bool IsVersionNine(int version) { return version == 9; }
CODE
"$clang_tidy" --quiet "$work/clean.cc" -- -std=c++17 ||
  { echo "check_lint: clang-tidy fails on a file with no finding"; exit 1; }
if said=$("$clang_tidy" --quiet "$work/finding.cc" -- -std=c++17 2>&1); then
  echo "$said"
  echo "check_lint: clang-tidy passes a file with a finding: its findings are not errors"
  exit 1
fi
grep -q 'error: .*\[readability-simplify-boolean-expr' <<<"$said" ||
  { echo "$said"; echo "check_lint: clang-tidy failed, but not on the finding"; exit 1; }
