#!/usr/bin/env bash
# The lint's checks are those the tree's .clang-tidy names, and each finding
# is an error: clang-tidy, with that file, fails on a planted file for each
# group of checks it turns on and on a finding in a header of src/, and
# passes each check it leaves out, the analyser's that `-*` turns off, a
# header outside src/, and a file with no finding.
#   check_lint.sh CLANG_TIDY SOURCE_DIR
set -euo pipefail
clang_tidy=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case $work in
  *src/*) echo "check_lint: a scratch folder under a src/ ($work) takes every header for ours"; exit 1 ;;
esac
cp "$source/.clang-tidy" "$work/"
mkdir "$work/src" "$work/other"
failed=0

# plant NAME CHECK: the file NAME.cc, read from standard input, fails with a
# finding of CHECK, or with CHECK "-", passes.
plant() {
  local name=$1 check=$2 said status=0
  cat >"$work/$name.cc"
  said=$(cd "$work" && "$clang_tidy" --quiet "$name.cc" -- -std=c++17 -I . 2>&1) || status=$?
  if [ "$check" = - ]; then
    [ "$status" = 0 ] && return
    echo "check_lint: $name: a finding where none is wanted:"
  elif [ "$status" = 0 ]; then
    echo "check_lint: $name: passes with a finding of $check: not checked, or not an error:"
  elif grep -q "error: .*\[$check" <<<"$said"; then
    return
  else
    echo "check_lint: $name: fails, but not on $check:"
  fi
  echo "$said"
  failed=1
}

plant clean - <<'CODE'
bool IsVersionNine(int version) { return version == 9; }
CODE
# A group of checks each.
plant readability readability-simplify-boolean-expr <<'CODE'
bool IsVersionNine(int version) {
  if (version == 9) return true;
  return false;
}
CODE
plant bugprone bugprone-integer-division <<'CODE'
double Half(int count) { return count / 2; }
CODE
plant cert cert-err33-c <<'CODE'
#include <cstdio>
void Close(FILE* file) { fclose(file); }
CODE
plant performance performance-unnecessary-value-param <<'CODE'
#include <string>
unsigned long Length(std::string text) { return text.size(); }
CODE
# What the tool's code does on purpose.
plant magic-numbers - <<'CODE'
int Scaled(int version) { return version * 7; }
CODE
plant identifier-length - <<'CODE'
int Twice(int v) { return v + v; }
CODE
plant braces - <<'CODE'
int Sign(int value) { if (value < 0) return -1; return 1; }
CODE
plant implicit-bool - <<'CODE'
bool Any(int value) { return value; }
CODE
plant swappable - <<'CODE'
void Store(int* slot, int version, int fallback) { *slot = version; (void)fallback; }
CODE
# `-*`: clang's default checks, its analyser's among them, stay off.
plant analyser - <<'CODE'
int Divide(int value) { int zero = 0; return value / zero; }
CODE
# The tool's own headers are checked; a library's are not.
cat >"$work/src/header.h" <<'CODE'
inline bool IsNine(int version) {
  if (version == 9) return true;
  return false;
}
CODE
cp "$work/src/header.h" "$work/other/header.h"
plant header-of-src readability-simplify-boolean-expr <<'CODE'
#include "src/header.h"
CODE
plant header-elsewhere - <<'CODE'
#include "other/header.h"
CODE
exit "$failed"
