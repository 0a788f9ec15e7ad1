#!/usr/bin/env bash
# bench/run misses each of its targets where it should. It is given planted
# programs that patch the movie as the tool does, but one dearer, at three
# quarters of dd's instructions (a loop of as many rounds as that takes,
# counted here); one much dearer (a million rounds more); one larger (16 MiB
# of memory touched); and one whose cost grows with the movie (a round for
# each 4 KiB of it). It must fail, saying which target each missed; and
# stop on a target over a command it does not measure.
#   check_bench.sh BENCH CXX
set -euo pipefail
bench=$1
cxx=$2
for program in valgrind /usr/bin/time; do
  if ! command -v "$program" >/dev/null; then
    echo "needs $program (packages valgrind, time)"
    [ -z "${CI-}" ] || exit 1  # CI installs them: a skip there hides a fault
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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
#endif
  if (fseek(movie, 3, SEEK_SET) != 0 || fputc(9, movie) == EOF || fclose(movie) != 0) return 4;
  printf("%s (original swf version=10) update version 9\n", argv[1]);
  return static_cast<int>(burnt & 0);
}
CODE
# Linked to the C library alone, as the tool is: clang++ does not leave out
# the C++ runtime by itself, whose loading would cost more than dd.
for kind in DEARER LARGER GROWS; do
  "$cxx" -O2 -D$kind -Wl,--as-needed -o "$work/$kind" "$work/planted.cc"
done

# The planted program as the release build (and as the static one), and the
# targets it must miss.
misses() {
  local release=$1 static=$2 said target
  shift 2
  if said=$("$bench" "$release" "$static" 2>&1); then
    echo "$said"
    echo "check_bench: bench/run met every target with ${release##*/} as the release build"
    exit 1
  fi
  for target in "$@"; do
    grep -qxF "MISSED: $target" <<<"$said" ||
      { echo "$said"; echo "check_bench: ${release##*/} did not miss: $target"; exit 1; }
  done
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

ROUNDS=$rounds misses "$work/DEARER" "$work/DEARER" "the release build takes at most half of dd's instructions"
ext4=()
[ "$(id -u)" != 0 ] || ext4=("on ext4, the release build takes at most half of the instructions of dd told to sync")
misses "$work/DEARER" "$work/DEARER" "the static build takes fewer instructions than starting /bin/true" "${ext4[@]}"
misses "$work/LARGER" "$work/DEARER" "its peak memory is no higher than dd's"
misses "$work/GROWS" "$work/DEARER" "its cost does not grow with the movie's size (by more than 1%)"

# A target naming no command bench/run measures stops it, in a copy of it
# beside a planted bench/targets.
mkdir "$work/bench"
cp "$bench" "$work/bench/run"
sed 's/ir\[tool (static)\]/ir[tool (static build)]/' "$(dirname "$bench")/targets" >"$work/bench/targets"
cmp -s "$(dirname "$bench")/targets" "$work/bench/targets" &&
  { echo "check_bench: the planted target is the same as the real one"; exit 1; }
if said=$("$work/bench/run" "$work/DEARER" "$work/DEARER" 2>&1); then
  echo "check_bench: a target over a command not measured passed"
  exit 1
fi
grep -qF "bench/targets: no command is called tool (static build)" <<<"$said" ||
  { echo "$said"; echo "check_bench: a target over a command not measured failed otherwise"; exit 1; }
