#!/usr/bin/env bash
# .ci/run takes the steps its plan names, in order, with the surroundings
# each needs, and fails with its own message on each way a step's result
# can fail it. It runs in a planted tree: a git repository whose HACKING.md
# blocks, .ci/plan, .ci/leftovers, .ci/bare-machine, tools/mutate,
# tools/setup-wine32, tools/dist, tests/check_time_limits.py and bench/run
# are planted, as are cmake, ctest, localedef, lintian and dpkg on PATH
# (dpkg installs a planted tool into a folder of the test's own). Each
# planted command writes how it was called to standard error, so a run's
# standard error is the list of what its main line called, in order; what
# it starts beside the rest writes into the logs .ci/run shows.
#   check_ci_run.sh CI_RUN DOC_BLOCK
# shellcheck disable=SC2016  # the planted commands expand where they run, not here
set -euo pipefail
ci_run=$1
doc_block=$2
if ! command -v git >/dev/null; then
  echo "needs git, for the clones .ci/run makes"
  [ -z "${CI-}" ] || exit 1  # CI has git: a skip there hides a fault
  exit 77
fi
# As root, in a mount namespace of its own, where what it mounts goes with
# it: a run's way out must not go through a mount left in CI's folder.
# CI runs as root.
if [ "$(id -u)" = 0 ] && [ -z "${CHECK_CI_RUN_ALONE-}" ]; then
  exec unshare --mount --propagation private env CHECK_CI_RUN_ALONE=1 "$0" "$@"
fi
work=$(mktemp -d)
trap 'rm -rf --one-file-system "$work"' EXIT
# The first check that fails ends the run: a fault shows at its first
# sign, and the sweep's runs of a caught fault stop there.
fail() {
  echo "FAIL: $*"
  exit 1
}
jobs=$(nproc)

# The planted commands, each a line of shell after a first that records
# the call; the rest answers as the planted machine does.
bin=$work/bin tree_tools=$work/tree-tools
mkdir -p "$bin" "$tree_tools/.ci" "$tree_tools/tools" "$tree_tools/tests" "$tree_tools/bench"
planted() {
  local path=$1 name=$2
  shift 2
  {
    echo '#!/bin/sh'
    echo 'set -eu'
    echo "echo \"called: $name \$*$*\" >&2"
    cat
  } >"$path"
  chmod +x "$path"
}
planted "$bin/cmake" cmake ' (CI=${CI-} jobs=${CTEST_PARALLEL_LEVEL-} TMPDIR=$TMPDIR $(stat -c %a "$TMPDIR"))' </dev/null
# A suite with one test of CI's own guards: the fewest that may pass.
planted "$bin/ctest" ctest '' <<'EOF'
echo "Total Tests: ${GUARDS-1}"
EOF
planted "$bin/localedef" localedef '' <<'EOF'
eval "mkdir -p \"\${$#}\""
EOF
planted "$bin/lintian" lintian ' (TMPDIR=$TMPDIR)' </dev/null
# The package: the tool, and a file of its own beside it.
installed=$work/installed
planted "$bin/dpkg" dpkg '' <<'EOF'
tool=$INSTALLED/bin/swf-version-patch readme=$INSTALLED/doc/README
case $1 in
  -i) mkdir -p "$INSTALLED/bin" "$INSTALLED/doc"
      cp "$TOOL" "$tool"
      echo "the package's README" >"$readme" ;;
  -L) printf '%s\n' "$INSTALLED" "$INSTALLED/bin" "$tool" "$INSTALLED/doc" "$readme" ;;
  -r) rm "$tool"
      [ -n "${DPKG_KEEPS-}" ] || rm "$readme" ;;
  *) echo "dpkg: asked $*" >&2; exit 2 ;;
esac
EOF
cat >"$work/tool" <<'EOF'
#!/bin/sh
# The installed tool: it patches the sample where it was copied.
cmp -s "$1" "$SAMPLE" || { echo "swf-version-patch: $1: No such file or directory" >&2; exit 1; }
echo "${TOOL_SAYS:-$1 (original swf version=8) update version 9}"
EOF
chmod +x "$work/tool"
planted "$tree_tools/.ci/plan" plan '' <<'EOF'
printf '%s\n' "$PLAN"
EOF
planted "$tree_tools/.ci/leftovers" leftovers ' (TMPDIR=$TMPDIR)' <<'EOF'
if [ "${1-}" = --stop ]; then
  [ -z "${STOP_FAILS-}" ] || exit 1
else
  cat "$LEFTOVERS"
fi
EOF
planted "$tree_tools/.ci/bare-machine" bare-machine '' <<'EOF'
echo "bare-machine: a planted run $*"
[ -z "${BARE_FAILS-}" ] || exit 1
[ -z "${BARE_SLOW-}" ] || [ "$*" != --prerequisites ] || { sleep 3; touch "$DONE/bare-machine"; }
EOF
planted "$tree_tools/tools/mutate" mutate '' </dev/null
planted "$tree_tools/tools/setup-wine32" setup-wine32 '' </dev/null
planted "$tree_tools/tests/check_time_limits.py" time-limits '' </dev/null
planted "$tree_tools/bench/run" bench '' <<'EOF'
[ -z "${LEAVES-}" ] || echo "a planted leftover" >>"$LEFTOVERS"
# A mount in CI's folder, of a file system with a canary in it.
[ -z "${MOUNTS-}" ] || { mkdir "$TMPDIR/dev" && mount --bind "$MOUNTS" "$TMPDIR/dev"; }
EOF
# Every download, and their sums; the second build (--untested) differs,
# or one of its downloads is spoilt after its sums, where a run asks.
planted "$tree_tools/tools/dist" dist \
  ' (in $PWD TZ=${TZ-} LANG=${LANG-} LC_ALL=${LC_ALL-} LOCPATH=${LOCPATH-} umask=$(umask))' <<'EOF'
mkdir -p build dist
touch build/log
second=false
[ "${1-}" != --untested ] || second=true
[ "$second" = true ] || [ -z "${DIST_FAILS-}" ] || exit 1
[ "$second" = true ] || [ -z "${DIST_STRAY-}" ] || touch stray
echo "the amd64 package" >dist/swf-version-patch_1.0_amd64.deb
echo "the arm64 package" >dist/swf-version-patch_1.0_arm64.deb
[ "$second" = false ] || [ -z "${DIST_DIFFERS-}" ] || echo "another build" >dist/swf-version-patch_1.0_arm64.deb
(cd dist && sha256sum -- *.deb >SHA256SUMS)
[ "$second" = false ] || [ -z "${DIST_SPOILT-}" ] || echo spoilt >>dist/swf-version-patch_1.0_arm64.deb
[ "$second" = false ] || [ -z "${SECOND_SLOW-}" ] || { sleep 3; touch "$DONE/dist"; }
EOF
cp "$doc_block" "$tree_tools/tools/doc-block"

# HACKING.md's blocks, each of which checks that it runs with -euo
# pipefail; the packager's writes the maintainer .ci/run looks for.
checked='for option in errexit nounset pipefail; do [ -o $option ] || { echo "runs without $option" >&2; exit 1; }; done'
prerequisites="$checked"'
echo "called: prerequisites (DEBIAN_FRONTEND=${DEBIAN_FRONTEND-})" >&2'
building="$checked"'
echo "called: building (umask=$(umask))" >&2
mkdir -p build/release && echo "CMAKE_BUILD_TYPE:STRING=Release" >build/release/CMakeCache.txt'
packages="$checked"'
echo "called: packages" >&2
echo "SWF_VERSION_PATCH_MAINTAINER:STRING=Jane Doe <jane@example.org>" >>build/release/CMakeCache.txt'

# One run, named NAME, of .ci/run with ARGS, in a tree planted with
# $packages and $proven, given the plan $PLAN and the settings in the
# variables a run is called with: leaves its status in $status and what it
# printed in $out and $err, with CI's temporary folder named CI_TMP, a
# folder made in it DIR, this test's folder WORK and each step's time N.
proven=PROVEN
run() {
  local name=$1 case_dir=$work/$1 tree=$work/$1/tree
  shift
  mkdir -p "$case_dir/tmp" "$case_dir/done"
  cp -r "$tree_tools" "$tree"
  cp "$ci_run" "$tree/.ci/run"
  [ -z "$proven" ] || echo "$proven" >"$tree/.ci/proven"
  mkdir "$tree/samples"
  printf 'FWS\010planted' >"$tree/samples/movie.swf"
  printf 'build/\ndist/\n' >"$tree/.gitignore"
  printf '# planted\n\n## Prerequisites\n\n```sh\n%s\n```\n\n## Building\n\n```sh\n%s\n```\n\n## Packages\n\n```sh\n%s\n```\n\n## Later\n\n```sh\nexit 1\n```\n' \
    "$prerequisites" "$building" "$packages" >"$tree/HACKING.md"
  git -C "$tree" init --quiet
  git -C "$tree" add -A
  git -C "$tree" -c user.name=planted -c user.email=planted@example.org commit --quiet -m planted
  echo "another job's wineserver" >"$case_dir/leftovers"
  rm -rf "$installed"
  mkdir -p "$installed/bin"
  # CI and CTEST_PARALLEL_LEVEL as a case gives them, or unset; and
  # variables of the names of .ci/run's own, which it must not take in.
  local given=()
  [ -z "${ci_given-}" ] || given+=("CI=$ci_given")
  [ -z "${jobs_given-}" ] || given+=("CTEST_PARALLEL_LEVEL=$jobs_given")
  status=0
  (umask 022
   env -u CI -u CTEST_PARALLEL_LEVEL -u LC_ALL -u TZ -u DEBIAN_FRONTEND "${given[@]}" \
       PATH="${AHEAD:+$AHEAD:}$installed/bin:$bin:$PATH" TMPDIR="$case_dir/tmp" LANG=C.UTF-8 \
       LEFTOVERS="$case_dir/leftovers" INSTALLED="$installed" TOOL="$work/tool" \
       SAMPLE="$tree/samples/movie.swf" DONE="$case_dir/done" \
       since=STRAY proven=STRAY presets=STRAY \
       "$tree/.ci/run" "$@") >"$case_dir/out" 2>"$case_dir/err" || status=$?
  local ci_tmp="$case_dir/tmp/tmp\.[A-Za-z0-9]\{10\}"
  normal() {
    sed -e "s|$ci_tmp/tmp\.[A-Za-z0-9]\{10\}|CI_TMP/DIR|g" -e "s|$ci_tmp|CI_TMP|g" -e "s|$work|WORK|g" \
        -e 's/^ci: at [0-9]* s: /ci: at N s: /' "$1"
  }
  out=$(normal "$case_dir/out")
  err=$(normal "$case_dir/err")
  left=$(ls -A "$case_dir/tmp")
  [ -z "$left" ] || [ -n "${MOUNTS-}" ] || fail "$name: left in its TMPDIR: $left"
}
# What a run printed, against what it should have.
same() {
  local name=$1 what=$2 seen=$3 want=$4
  [ "$seen" = "$want" ] || fail "$name: $what:"$'\n'"$seen"$'\n'"where it should be:"$'\n'"$want"$'\n'"$(diff <(echo "$want") <(echo "$seen"))"
}
all=$'run documents: planted\nrun suites: planted\nrun release: planted'
linux_suite="(CI=true jobs=$jobs TMPDIR=CI_TMP 755)"

# Everything: the bare machine beside the rest, CI set where the caller set
# none, a test at a time per core whatever the caller asked.
PLAN=$all jobs_given=1 run everything
same everything status "$status" 0
deb_dir=CI_TMP/DIR/a/swf-version-patch/dist
same everything "standard output" "$out" "ci: at N s: installs
$all
ci: at N s: the bare machine, beside the rest
ci: at N s: the suites: ci-gcc, on the bare machine; ci-clang, debug, sanitize, coverage, lint
ci: at N s: wine and qemu
ci: at N s: tools/mutate
ci: at N s: tools/dist, twice
called: building (umask=0077)
called: packages
called: dist --untested (in CI_TMP/DIR/b/elsewhere/another-name TZ=Pacific/Chatham LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 LOCPATH=CI_TMP/DIR umask=0077)
swf-version-patch_1.0_amd64.deb: OK
swf-version-patch_1.0_arm64.deb: OK
ci: at N s: the .debs
installed: WORK/installed/bin/swf-version-patch
installed: WORK/installed/doc/README
ci: at N s: bench/run
ci: at N s: waiting for the bare machine
called: bare-machine 
bare-machine: a planted run 
called: bare-machine --prerequisites
bare-machine: a planted run --prerequisites
called: mutate --since PROVEN bare
ci: at N s: what is left behind
ci: at N s: done"
same everything "calls" "$err" "called: leftovers  (TMPDIR=CI_TMP)
called: prerequisites (DEBIAN_FRONTEND=noninteractive)
called: plan 
called: cmake --workflow --preset ci-clang --fresh $linux_suite
called: time-limits build/ci-clang
called: cmake --workflow --preset debug --fresh $linux_suite
called: time-limits build/debug
called: cmake --workflow --preset sanitize --fresh $linux_suite
called: time-limits build/sanitize
called: cmake --workflow --preset coverage --fresh $linux_suite
called: time-limits build/coverage
called: cmake --preset ci-gcc $linux_suite
called: ctest --preset ci-gcc -N -L ^guards\$ -R ^suite_holds_every_catch\$
called: cmake --build --preset ci-clang --target lint $linux_suite
called: setup-wine32 
called: mutate --unmarked --since PROVEN --proven linux linux windows windows32 armhf dist
called: localedef -i de_DE -f UTF-8 --no-archive CI_TMP/DIR/de_DE.UTF-8
called: dist  (in CI_TMP/DIR/a/swf-version-patch TZ= LANG=C.UTF-8 LC_ALL= LOCPATH= umask=0022)
called: lintian --allow-root --fail-on error,warning --info --pedantic $deb_dir/swf-version-patch_1.0_amd64.deb (TMPDIR=CI_TMP/DIR)
called: lintian --allow-root --fail-on error,warning --info --pedantic $deb_dir/swf-version-patch_1.0_arm64.deb (TMPDIR=CI_TMP/DIR)
called: dpkg -i $deb_dir/swf-version-patch_1.0_amd64.deb
called: dpkg -L swf-version-patch
called: dpkg -r swf-version-patch
called: bench 
called: leftovers  (TMPDIR=CI_TMP)
called: leftovers --stop (TMPDIR=CI_TMP)"
[ ! -e "$installed/bin/swf-version-patch" ] || fail "everything: the package stays installed"

# The documents alone: the ci-gcc suite here, as no bare machine runs it,
# and CI as the caller set it. The suites and the documents: ci-gcc here
# too. Nothing: the sweep alone, with no suite to prove its catches.
plan=$'run documents: planted\nskip suites: planted\nskip release: planted'
PLAN=$plan ci_given=yes run documents
same documents status "$status" 0
same documents "standard output" "$out" "ci: at N s: installs
$plan
ci: at N s: the documents' suite: ci-gcc
ci: at N s: tools/mutate
ci: at N s: what is left behind
ci: at N s: done"
same documents calls "$err" "called: leftovers  (TMPDIR=CI_TMP)
called: prerequisites (DEBIAN_FRONTEND=noninteractive)
called: plan 
called: cmake --workflow --preset ci-gcc --fresh (CI=yes jobs=$jobs TMPDIR=CI_TMP 755)
called: time-limits build/ci-gcc
called: mutate --unmarked --since PROVEN --proven linux linux windows windows32 armhf dist
called: leftovers  (TMPDIR=CI_TMP)
called: leftovers --stop (TMPDIR=CI_TMP)"
plan=$'run documents: planted\nrun suites: planted\nskip release: planted'
PLAN=$plan run suites
same suites status "$status" 0
same suites "standard output" "$out" "ci: at N s: installs
$plan
ci: at N s: the suites: ci-gcc; ci-clang, debug, sanitize, coverage, lint
ci: at N s: wine and qemu
ci: at N s: tools/mutate
ci: at N s: what is left behind
ci: at N s: done"
if [ "$(grep -c '^called: cmake --workflow' <<<"$err")" != 5 ] ||
   ! grep -qx "called: cmake --workflow --preset ci-gcc --fresh $linux_suite" <<<"$err"; then
  fail "suites: ran not the five suites:"$'\n'"$err"
fi
nothing=$'skip documents: planted\nskip suites: planted\nskip release: planted'
PLAN=$nothing run nothing
same nothing "calls" "$err" "called: leftovers  (TMPDIR=CI_TMP)
called: prerequisites (DEBIAN_FRONTEND=noninteractive)
called: plan 
called: mutate --unmarked --since PROVEN linux windows windows32 armhf dist
called: leftovers  (TMPDIR=CI_TMP)
called: leftovers --stop (TMPDIR=CI_TMP)"
# Sweeping all, when asked to, or where the tree has no record of the
# last whole proof.
PLAN=$nothing run asked-all --all
if ! grep -qx "called: plan --all" <<<"$err" ||
   ! grep -qx "called: mutate --unmarked linux windows windows32 armhf dist" <<<"$err"; then
  fail "asked-all: did not sweep all:"$'\n'"$err"
fi
proven='' PLAN=$nothing run no-record
grep -qx "called: mutate --unmarked linux windows windows32 armhf dist" <<<"$err" ||
  fail "no-record: did not sweep all:"$'\n'"$err"

# Each way a step's result fails the run, with status 1: its settings, and
# what must end standard output (nothing where the step's own failure is
# all it shows).
fails() {
  local name=$1 shown=$2
  PLAN=$all run "$name"
  [ "$status" = 1 ] || fail "$name: status $status, not 1"
  [ -z "$shown" ] || [ "${out%"$shown"}" != "$out" ] ||
    fail "$name: standard output does not end so:"$'\n'"$shown"$'\n'"but so:"$'\n'"$out"
}
BARE_FAILS=1 fails bare-fails "ci: at N s: waiting for the bare machine
called: bare-machine 
bare-machine: a planted run 
README's set-up fails on a bare Debian 12, or a fault there survives"
LEAVES=1 fails leaves "ci: at N s: what is left behind
CI leaves behind:
a planted leftover"
GUARDS=0 fails no-guards "ci-gcc's suite leaves out suite_holds_every_catch, among CI's own guards"
DIST_STRAY=1 fails stray "tools/dist left the clone so:
?? stray
!! build/
!! dist/"
packages=${packages/Jane/Joe} fails another-maintainer "called: building (umask=0077)
called: packages
the second build fails"
DIST_DIFFERS=1 fails differ "two builds of one commit differ"
DIST_SPOILT=1 fails spoilt "swf-version-patch_1.0_amd64.deb: OK
swf-version-patch_1.0_arm64.deb: FAILED"
TOOL_SAYS="movie.swf: planted" fails tool-says "unexpected output from the installed tool: movie.swf: planted"
# A run that fails with the package installed removes it on its way out.
way_out="called: dpkg -r swf-version-patch
called: leftovers --stop (TMPDIR=CI_TMP)"
same tool-says "the calls after dpkg -L" "${err#*$'\n'called: dpkg -L swf-version-patch$'\n'}" "$way_out"
# A tool installed by other means, found on PATH before the package's.
mkdir "$work/ahead"
cp "$work/tool" "$work/ahead/swf-version-patch"
AHEAD=$work/ahead fails ahead "PATH finds WORK/ahead/swf-version-patch, not the package's tool"
same ahead "the calls after dpkg -L" "${err#*$'\n'called: dpkg -L swf-version-patch$'\n'}" "$way_out"
DPKG_KEEPS=1 fails dpkg-keeps "left behind after dpkg -r: WORK/installed/doc/README"
# A way out that cannot stop what was left still clears CI's folder.
STOP_FAILS=1 PLAN=$all run stop-fails
same stop-fails status "$status" 0
# A mount left in CI's folder that the way out cannot stop: not gone
# through, and the run fails.
if [ "$(id -u)" = 0 ]; then
  devices=$work/devices
  mkdir "$devices"
  mount -t tmpfs planted-devices "$devices"
  touch "$devices/canary"
  STOP_FAILS=1 MOUNTS=$devices PLAN=$all run left-mounted
  same left-mounted status "$status" 1
  [ -e "$devices/canary" ] || fail "left-mounted: the way out went through a mount in CI's folder"
  umount -l "$work"/left-mounted/tmp/tmp.*/dev "$devices"
elif [ -n "${CI-}" ]; then
  fail "not root: a mount left in CI's folder is not planted"
fi
# A run that fails while the bare machine or the second build runs beside
# it waits for that before it clears CI's folder.
DIST_FAILS=1 BARE_SLOW=1 fails slow-bare ""
[ -e "$work/slow-bare/done/bare-machine" ] || fail "slow-bare: went before the bare machine ended"
DIST_FAILS=1 SECOND_SLOW=1 fails slow-second ""
[ -e "$work/slow-second/done/dist" ] || fail "slow-second: went before the second build ended"

echo "ci-run: every planted run as it should be"
