#!/usr/bin/env bash
# bench/run misses each of its targets where it should. It is given planted
# programs that patch the movie as the tool does, but one dearer, at three
# quarters of dd's instructions (a loop of as many rounds as that takes,
# counted here); one much dearer (a million rounds more); one larger (16 MiB
# of memory touched); and one whose cost grows with the movie (a round for
# each 4 KiB of it). It must fail, saying which target each missed, and show
# no wall times; stop on a movie made longer or left unpatched; and stop on a
# target over a command it does not measure, with status 2 (a miss is 1).
# Run as CI runs it, with no programs, in a planted tree whose presets build
# one that meets every target, it must build both presets, time every
# command and pass; and as another user than root, leave out the ext4
# figures and say why. No run may leave anything in its temporary folder.
#   check_bench.sh BENCH CXX
set -euo pipefail
bench=$1
cxx=$2
for program in valgrind /usr/bin/time hyperfine; do
  if ! command -v "$program" >/dev/null; then
    echo "needs $program (packages valgrind, time, hyperfine)"
    [ -z "${CI-}" ] || exit 1  # CI installs them: a skip there hides a fault
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# bench/run's temporary folders go here, which each run must leave empty.
mkdir "$work/tmp"
export TMPDIR=$work/tmp
cat >"$work/planted.cc" <<'CODE'
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  FILE* movie = fopen(argv[1], "r+b");
  if (movie == nullptr) return 2;
  volatile unsigned long burnt = 0;
#if defined(DEARER)
  const char* rounds = getenv("ROUNDS");
  for (unsigned long i = strtoul(rounds ? rounds : "1000000", nullptr, 10); i > 0; --i)
    burnt = burnt + i;
#elif defined(LARGER)
  char* memory = static_cast<char*>(malloc(16 << 20));
  if (memory == nullptr) return 3;
  memset(memory, 1, 16 << 20);
  burnt = static_cast<unsigned char>(memory[burnt]);
#elif defined(GROWS)
  struct stat status;
  if (fstat(fileno(movie), &status) != 0) return 3;
  for (off_t block = 0; block < status.st_size / 4096; ++block) burnt = burnt + 1;
#elif defined(LONGER)
  if (fseek(movie, 0, SEEK_END) != 0 || fputc(0, movie) == EOF) return 3;
#elif defined(SHY)
  struct stat status;
  if (fstat(fileno(movie), &status) != 0) return 3;
  if (status.st_size > 4096) return fclose(movie) == 0 ? 0 : 4;
#endif
  if (fseek(movie, 3, SEEK_SET) != 0 || fputc(9, movie) == EOF || fclose(movie) != 0) return 4;
  printf("%s (original swf version=10) update version 9\n", argv[1]);
  return static_cast<int>(burnt & 0);
}
CODE
# Linked to the C library alone, as the tool is: clang++ does not leave out
# the C++ runtime by itself, whose loading would cost more than dd.
for kind in DEARER LARGER GROWS LONGER SHY; do
  "$cxx" -O2 -D$kind -Wl,--as-needed -o "$work/$kind" "$work/planted.cc"
done

# A run of bench/run (a command, its words up to `--`), and the targets it
# must miss. Leaves its output in $said.
misses() {
  local run=() target
  while [ "$1" != -- ]; do run+=("$1"); shift; done
  shift
  local status=0
  said=$("${run[@]}" 2>&1) || status=$?
  if [ "$status" = 0 ]; then
    echo "$said"
    echo "check_bench: bench/run met every target: ${run[*]}"
    exit 1
  fi
  [ "$status" = 1 ] || { echo "$said"; echo "check_bench: a miss ended with $status, not 1: ${run[*]}"; exit 1; }
  left_nothing
  for target in "$@"; do
    grep -qxF "MISSED: $target" <<<"$said" ||
      { echo "$said"; echo "check_bench: bench/run did not miss: $target: ${run[*]}"; exit 1; }
  done
}
left_nothing() {
  local left
  left=$(find "$work/tmp" "$work/nobody" -mindepth 1 -maxdepth 1 2>/dev/null || true)
  [ -z "$left" ] || { echo "$left"; echo "check_bench: bench/run left its temporary folder"; exit 1; }
}
# Fails unless $said holds a run that stopped on $1.
stopped() {
  grep -qxF "$1" <<<"$said" || { echo "$said"; echo "check_bench: bench/run did not stop: $1"; exit 1; }
}
# $said's table: a header and its rule, then one row a command ($1 of them),
# each ending in its wall time, which must match $2.
wall_times() {
  local table
  table=$(sed -n '/^| /,/^$/p' <<<"$said")
  if ! grep -qxE '(\| [^|]+ )+\|' <<<"$(sed -n 1p <<<"$table")" ||
    ! grep -qxE '(\|-+:?)+\|' <<<"$(sed -n 2p <<<"$table")"; then
    echo "$said"
    echo "check_bench: no table's header and rule"
    exit 1
  fi
  [ "$(grep -c '^| ' <<<"$table")" = $(($1 + 1)) ] || { echo "$said"; echo "check_bench: not $1 rows"; exit 1; }
  if sed 1,2d <<<"$table" | grep '^| ' | grep -vqE "\| $2 \|\$"; then
    echo "$said"
    echo "check_bench: a wall time is not $3"
    exit 1
  fi
}
# As many rounds as make the dearer program cost three quarters of dd's
# instructions on this machine, from what no rounds and 100000 cost.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
printf 'FWS\012' >"$work/tiny.swf"
printf '\011' >"$work/nine"
dd=$(instructions dd if="$work/nine" of="$work/tiny.swf" bs=1 seek=3 count=1 conv=notrunc status=none)
none=$(ROUNDS=0 instructions "$work/DEARER" "$work/tiny.swf")
some=$(ROUNDS=100000 instructions "$work/DEARER" "$work/tiny.swf")
rounds=$(((3 * dd / 4 - none) * 100000 / (some - none)))
((rounds > 0)) || { echo "check_bench: the planted program alone costs $none of dd's $dd"; exit 1; }

# With no programs given, bench/run builds the release and static presets of
# its tree, here a planted one whose programs meet every target, and times
# each command. It says when, on what and on which processor it measured,
# in UTC: here a day behind the local date.
tree=$work/tree
mkdir -p "$tree/bench"
cp "$bench" "$(dirname "$bench")/targets" "$tree/bench/"
cp "$work/planted.cc" "$tree/"
cat >"$tree/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(planted CXX)
add_executable(swf-version-patch planted.cc)
target_compile_options(swf-version-patch PRIVATE -O2)
target_link_options(swf-version-patch PRIVATE -Wl,--as-needed $<$<BOOL:${STATIC}>:-static>)
CMAKE
cat >"$tree/CMakePresets.json" <<PRESETS
{"version": 6,
 "configurePresets": [{"name": "release", "generator": "Ninja", "binaryDir": "\${sourceDir}/build/\${presetName}",
                       "cacheVariables": {"CMAKE_CXX_COMPILER": "$cxx"}},
                      {"name": "static", "inherits": "release", "cacheVariables": {"STATIC": "ON"}}],
 "buildPresets": [{"name": "release", "configurePreset": "release"},
                  {"name": "static", "configurePreset": "static"}]}
PRESETS
root=$(($(id -u) == 0))
said=$(TZ=XXX-24 "$tree/bench/run" 2>&1) || { echo "$said"; echo "check_bench: the planted tree missed a target"; exit 1; }
left_nothing
[ "$(grep -c '^met:    ' <<<"$said")" = $((4 + root)) ] || { echo "$said"; echo "check_bench: not every target met"; exit 1; }
wall_times $((5 + 2 * root)) '[1-9][0-9]*' "a number of microseconds"
[ "$(sed -n 1,2p <<<"$said")" = "$(date -u +%Y-%m-%d), $(uname -srm), $(lscpu | sed -n 's/^Model name: *//p')" ] ||
  { echo "$said"; echo "check_bench: the first line is not the UTC date, the system and the processor"; exit 1; }

ext4=()
((root == 0)) || ext4=("on ext4, the release build takes at most half of the instructions of dd told to sync")
ROUNDS=$rounds misses "$bench" "$work/DEARER" "$work/DEARER" -- \
  "the release build takes at most half of dd's instructions"
misses "$bench" "$work/DEARER" "$work/DEARER" -- "the static build takes fewer instructions than starting /bin/true" \
  "${ext4[@]}"
wall_times $((5 + 2 * root)) - "left out"
misses "$bench" "$work/LARGER" "$work/DEARER" -- "its peak memory is no higher than dd's"
# A folder named with a backslash, which a command's words keep.
mkdir "$work/back\\slash"
cp "$work/GROWS" "$work/back\\slash/"
misses "$bench" "$work/back\\slash/GROWS" "$work/DEARER" -- \
  "its cost does not grow with the movie's size (by more than 1%)"
misses "$bench" "$work/SHY" "$work/DEARER" --
stopped "the 5 GiB movie was not patched"

# As another user than root, who cannot mount the ext4 image: from copies
# that user can read, with a temporary folder of its own (ours may be closed
# to it).
mkdir -p "$work/bench" "$work/nobody"
cp "$bench" "$(dirname "$bench")/targets" "$work/bench/"
chmod 755 "$work" "$work/bench"
chmod 1777 "$work/nobody"
if ((root)); then
  misses env TMPDIR="$work/nobody" setpriv --reuid=nobody --regid=nogroup --clear-groups \
    "$work/bench/run" "$work/LONGER" "$work/DEARER" --
  wall_times 5 - "left out"
  stopped "not root: no ext4 loop image, so no figures with a real sync"
else
  misses "$bench" "$work/LONGER" "$work/DEARER" --
fi
stopped "the 5 GiB movie changed length"

# A target naming no command bench/run measures stops it, in a copy of it
# beside a planted bench/targets.
sed 's/ir\[tool (static)\]/ir[tool (static build)]/' "$(dirname "$bench")/targets" >"$work/bench/targets"
cmp -s "$(dirname "$bench")/targets" "$work/bench/targets" &&
  { echo "check_bench: the planted target is the same as the real one"; exit 1; }
status=0
said=$("$work/bench/run" "$work/DEARER" "$work/DEARER" 2>&1) || status=$?
[ "$status" = 2 ] ||
  { echo "$said"; echo "check_bench: a target over a command not measured ended with $status, not 2"; exit 1; }
grep -qF "bench/targets: no command is called tool (static build)" <<<"$said" ||
  { echo "$said"; echo "check_bench: a target over a command not measured failed otherwise"; exit 1; }
