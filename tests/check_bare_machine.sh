#!/usr/bin/env bash
# .ci/bare-machine follows a planted README's Install to its end, and a
# planted HACKING.md's prerequisites, on a planted bare machine, and stops
# with its own message and status on each way they can fail.
# The machine: debootstrap, mount, umount and mountpoint are planted
# commands that write down how they were called; mountpoint answers from
# what was mounted, and the bind of /dev binds a tmpfs of the test's own
# with a canary in it, which no clean-up may delete. chroot is planted
# too, and enters the root as far as a reader's commands can tell: in a
# mount namespace of its own, the root's /root, /usr/local and /tmp stand
# over this machine's, so the clone, what README installs and the
# temporary files are the root's, and the rest (bash, coreutils) is this
# machine's. The root's /usr/local/bin holds man, whatis and cmake as the
# planted machine answers them, and `surroundings`, which every planted
# block runs to check that it runs as a newcomer's login shell would. The
# test, and each run, is in a mount namespace of its own, so nothing they
# mount outlives them. Run as root.
#   check_bare_machine.sh BARE_MACHINE DOC_BLOCK
# shellcheck disable=SC2016  # the planted blocks expand where they run, not here
set -euo pipefail
bare_machine=$1
doc_block=$2
# CI runs as root, with git: a skip there hides a fault.
if [ "$(id -u)" != 0 ]; then
  echo "needs root, for mount namespaces"
  [ -z "${CI-}" ] || exit 1
  exit 77
fi
if ! command -v git >/dev/null; then
  echo "needs git, for the clone the bare machine makes"
  [ -z "${CI-}" ] || exit 1
  exit 77
fi
# In a mount namespace of its own, where what it mounts goes with it.
[ -n "${CHECK_BARE_MACHINE_ALONE-}" ] ||
  exec unshare --mount --propagation private env CHECK_BARE_MACHINE_ALONE=1 "$0" "$@"
# This machine's /usr/local, where README's install block puts the tool,
# empty and read-only here: a block run outside the root fails, and no run
# writes this machine's.
mount -t tmpfs -o ro planted-nothing /usr/local
work=$(mktemp -d)
# This machine's devices, as far as the root's /dev shows them: a file
# system of their own, with a canary that no clean-up may delete.
devices=$work/devices
mkdir "$devices"
mount -t tmpfs planted-devices "$devices"
trap 'umount -l "$devices"; rm -rf --one-file-system "$work"' EXIT
touch "$devices/canary"
# The first check that fails ends the run: a fault shows at its first
# sign, and the sweep's runs of a caught fault stop there.
fail() {
  echo "FAIL: $*"
  exit 1
}

# The commands a run finds first on PATH, outside the root.
bin=$work/bin
mkdir "$bin"
cat >"$bin/debootstrap" <<'EOF'
#!/bin/sh
echo "debootstrap $*" >>"$CALLS"
echo "I: Retrieving InRelease"
echo "W: planted warning" >&2
if [ -n "${DEBOOTSTRAP_FAILS-}" ]; then
  echo "E: Couldn't download packages"
  exit 1
fi
root=$3
mkdir -p "$root/root" "$root/tmp" "$root/proc" "$root/sys" "$root/dev" \
         "$root/etc/dpkg/dpkg.cfg.d" "$root/usr/local/bin"
touch "$root/etc/debootstrapped"
cp "$INSIDE"/* "$root/usr/local/bin/"
EOF
cat >"$bin/mount" <<'EOF'
#!/bin/sh
echo "mount $*" >>"$CALLS"
eval "point=\${$#}"
echo "$point" >>"$MOUNTED"
[ "$1 $2" != "--bind /dev" ] || /bin/mount --bind "$DEVICES" "$point"  # the machine's
EOF
cat >"$bin/umount" <<'EOF'
#!/bin/sh
echo "umount $*" >>"$CALLS"
eval "point=\${$#}"
grep -vxF "$point" "$MOUNTED" >"$MOUNTED.left" || true
mv "$MOUNTED.left" "$MOUNTED"
# Left mounted where a run asks: a mount the clean-up could not take down.
if [ -z "${UMOUNT_LEAVES-}" ] && /bin/mountpoint -q "$point"; then
  /bin/umount -l "$point"
fi
EOF
cat >"$bin/mountpoint" <<'EOF'
#!/bin/sh
quiet=false
[ "$1" != -q ] || { quiet=true; shift; }
if grep -qxF "$1" "$MOUNTED"; then
  $quiet || echo "$1 is a mountpoint"
  exit 0
fi
$quiet || echo "$1 is not a mountpoint"
exit 32
EOF
cat >"$bin/chroot" <<'EOF'
#!/bin/sh
root=$1
shift
echo "chroot $root" >>"$CALLS"
broken() { echo "planted chroot: $*" >&2; exit 125; }
[ "$(stat -c %a "$root")" = 755 ] || broken "the root's / is not 0755"
[ -e "$root/etc/debootstrapped" ] || broken "the root is not what debootstrap made"
cmp -s /etc/resolv.conf "$root/etc/resolv.conf" || broken "the root lacks this machine's resolv.conf"
[ "$(cat "$root/etc/dpkg/dpkg.cfg.d/unsafe-io")" = force-unsafe-io ] || broken "dpkg syncs"
exec unshare --mount --propagation private /bin/sh -c \
  '/bin/mount --bind "$0/root" /root && /bin/mount --bind "$0/usr/local" /usr/local &&
   /bin/mount --bind "$0/tmp" /tmp && exec "$@"' "$root" "$@"
EOF

# The commands the root's /usr/local/bin holds, inside.
inside=$work/inside
mkdir "$inside"
cat >"$inside/surroundings" <<'EOF'
#!/bin/sh
# A login shell's surroundings, in the clone, and no more; and the one
# variable given, where a caller asks for it.
expected='DEBIAN_FRONTEND=noninteractive
HOME=/root
LANG=C.UTF-8
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
TERM=dumb'
[ $# = 0 ] || expected=$(printf '%s\n%s\n' "$expected" "$1" | LC_ALL=C sort)
seen=$(env | grep -Ev '^(PWD|OLDPWD|SHLVL|_)=' | LC_ALL=C sort)
[ "$seen" = "$expected" ] || { echo "surroundings: not a login shell's:"; echo "$seen"; exit 1; } >&2
[ "$PWD" = /root/swf-version-patch ] || { echo "surroundings: in $PWD, not the clone" >&2; exit 1; }
EOF
cat >"$inside/man" <<'EOF'
#!/bin/sh
[ "$1 $2" = "-P cat" ] && [ $# = 3 ] || { echo "planted man: asked $*" >&2; exit 2; }
for page in /usr/local/share/man/man*/"$3".*; do
  [ -f "$page" ] && exec sed -e '/^\.TH/d' -e 's/^\.SH //' -e 's/\\-/-/' "$page"
done
echo "No manual entry for $3" >&2
exit 16
EOF
cat >"$inside/whatis" <<'EOF'
#!/bin/sh
for page in /usr/local/share/man/man*/"$1".*; do
  what=$(sed -n "s/^$1 \\\\- //p" "$page" 2>/dev/null)
  [ -z "$what" ] || { printf '%-22s - %s\n' "$1 (${page##*.})" "$what"; exit 0; }
done
echo "$1: nothing appropriate." >&2
exit 16
EOF
cat >"$inside/cmake" <<'EOF'
#!/bin/sh
[ "$*" = "--workflow --preset ci-gcc" ] || { echo "planted cmake: asked $*" >&2; exit 2; }
surroundings CI=true
if [ -e planted-suite-fails ]; then
  echo "The following tests FAILED:"
  echo "Errors while running CTest" >&2
  exit 8
fi
if [ -e planted-suite-empty ]; then
  echo "No tests were found!!!"
  exit 0
fi
echo "100% tests passed, 0 tests failed out of 2"
EOF
chmod +x "$bin"/* "$inside"/*

# The tree .ci/bare-machine runs from, a git repository as CI's clone is.
# Its README's Install holds the blocks given (set-up, install, test by
# default), and a later section a block that no run may reach; a flag
# given is a file planted-FLAG in the tree, which the planted commands
# read.
setup='surroundings
[ -o errexit ] && [ -o nounset ] && [ -o pipefail ]
mkdir build && cp tools/planted-tool build/swf-version-patch
for step in 1 2 3 4 5; do echo "planted: build step $step"; done
echo "movie.swf (original swf version=8) update version 9"'
install='surroundings
install -D -m 755 build/swf-version-patch /usr/local/bin/swf-version-patch
install -D -m 644 page.1 /usr/local/share/man/man1/swf-version-patch.1'
test='surroundings
for test in 1 2 3; do echo "planted: test $test passed"; done
echo "100% tests passed, 0 tests failed out of 3"
echo "The following tests did not run:"
printf "\t109 - disk_test (Skipped)\n"'
plant() {
  local tree=$1 block flag
  shift
  mkdir -p "$tree/.ci" "$tree/tools" "$tree/tests" "$tree/samples"
  cp "$bare_machine" "$tree/.ci/bare-machine"
  cp "$doc_block" "$tree/tools/doc-block"
  printf '#!/bin/sh\necho http://example.org/debian\n' >"$tree/tools/debian-mirror"
  cat >"$tree/tools/planted-tool" <<'EOF'
#!/bin/sh
# The tool as a reader meets it: it patches the sample where they copied it.
clone=/root/swf-version-patch
if [ "$PWD" = $clone ] || ! cmp -s "$1" $clone/samples/movie.swf; then
  echo "swf-version-patch: $1: No such file or directory" >&2
  exit 1
fi
[ ! -e $clone/planted-tool-warns ] || echo "swf-version-patch: planted warning" >&2
echo "$1 (original swf version=8) update version 9"
EOF
  cat >"$tree/tests/check_time_limits.py" <<'EOF'
#!/bin/sh
surroundings
[ "$*" = build/ci-gcc ] || { echo "planted check_time_limits: asked $*" >&2; exit 2; }
[ ! -e planted-limits-tight ] || { echo "planted_test took 50 s of its 60 s limit" >&2; exit 1; }
EOF
  chmod +x "$tree/.ci/bare-machine" "$tree/tools/"* "$tree/tests/"*
  printf 'FWS\010planted' >"$tree/samples/movie.swf"
  printf '.TH SWF-VERSION-PATCH 1\n.SH NAME\nswf-version-patch \\- planted\n' >"$tree/page.1"
  printf '.TH SWF-VERSION-PATCH 1\n.SH SYNOPSIS\nswf-version-patch FILE\n' >"$tree/unnamed.1"
  printf '.TH SWF-VERSION-PATCH 1\n.SH NAME\nthe planted page\n' >"$tree/unindexed.1"
  echo build/ >"$tree/.gitignore"
  {
    printf '# planted\n\n## Install\n\nThe words between the blocks.\n\n'
    for block in "${blocks[@]}"; do printf '```sh\n%s\n```\n\nMore words.\n\n' "$block"; done
    printf '## Later\n\n```sh\necho never\n```\n'
  } >"$tree/README.md"
  printf '# planted\n\n## Prerequisites\n\n```sh\n%s\n```\n\n## Building\n\n```sh\necho never\n```\n' \
    "$prerequisites" >"$tree/HACKING.md"
  for flag in ${flags-}; do touch "$tree/planted-$flag"; done
  git -C "$tree" init --quiet
  git -C "$tree" add -A
  git -C "$tree" -c user.name=planted -c user.email=planted@example.org commit --quiet -m planted
}

# One run, named NAME, of .ci/bare-machine with ARGS, in a tree planted
# with $blocks, $prerequisites and $flags: leaves its status in $status,
# what it printed in $out and $err, the calls in $calls (the root named
# ROOT), and what it left in its TMPDIR in $left.
prerequisites='surroundings
echo "planted: prerequisites installed"'
base=$work/base.tar  # the bare root kept, from one run to the next
run() {
  local name=$1 case_dir=$work/$1
  shift
  mkdir -p "$case_dir/tmp"
  plant "$case_dir/tree"
  : >"$case_dir/calls"
  : >"$case_dir/mounted"
  status=0
  # CI and TMPDIR set, as CI's run has them, and a variable of the same
  # name as one of the script's own, which it must not take in.
  unshare --mount --propagation private \
    env PATH="$bin:$PATH" TMPDIR="$case_dir/tmp" CI=true CALLS="$case_dir/calls" \
        MOUNTED="$case_dir/mounted" INSIDE="$inside" DEVICES="$devices" BARE_MACHINE_BASE="$base" \
        all=$'movie.swf (original swf version=8) update version 9\n' \
    "$case_dir/tree/.ci/bare-machine" "$@" >"$case_dir/out" 2>"$case_dir/err" || status=$?
  out=$(cat "$case_dir/out")
  err=$(cat "$case_dir/err")
  calls=$(sed "s|$case_dir/tmp/bare-machine\.[A-Za-z0-9]\{6\}|ROOT|g" "$case_dir/calls")
  left=$(ls -A "$case_dir/tmp")
  [ ! -s "$case_dir/mounted" ] || fail "$name: left mounted: $(cat "$case_dir/mounted")"
  [ -e "$devices/canary" ] || fail "$name: the clean-up went through the root's /dev"
}
# Each run's status, what it printed to standard error, the end of what it
# printed to standard output, and that it left nothing in its TMPDIR.
expect() {
  local name=$1 want_status=$2 want_err=$3 want_tail=${4-}
  [ "$status" = "$want_status" ] || fail "$name: status $status, not $want_status"
  [ "$err" = "$want_err" ] || fail "$name: said on standard error:"$'\n'"$err"
  [ -z "$want_tail" ] || [ "${out%"$want_tail"}" != "$out" ] ||
    fail "$name: standard output does not end so:"$'\n'"$want_tail"$'\n'"but so:"$'\n'"$out"
  [ -z "$left" ] || fail "$name: left in its TMPDIR: $left"
}

# README on a new machine: debootstrap makes the bare root, which is kept.
blocks=("$setup" "$install" "$test")
run fresh
expect fresh 0 ""
[ "$out" = "bare-machine: README's block 1, as it stands:
$setup
planted: build step 2
planted: build step 3
planted: build step 4
planted: build step 5
movie.swf (original swf version=8) update version 9
bare-machine: README's block 2, as it stands:
$install

bare-machine: README's block 3, as it stands:
$test
planted: test 2 passed
planted: test 3 passed
100% tests passed, 0 tests failed out of 3
The following tests did not run:
	109 - disk_test (Skipped)
100% tests passed, 0 tests failed out of 3
	109 - disk_test (Skipped)
bare-machine: README's set-up works on a bare Debian 12, and leaves the clone as it was" ] ||
  fail "fresh: said:"$'\n'"$out"
mounts='mount --bind ROOT ROOT
mount --make-private ROOT
mount -t proc proc ROOT/proc
mount -t sysfs sys ROOT/sys
mount --bind /dev ROOT/dev
mount --bind /dev/pts ROOT/dev/pts'
entered=$'chroot ROOT\nchroot ROOT\nchroot ROOT'  # three blocks, or the prerequisites' three runs
unmounts='umount -l ROOT/dev/pts
umount -l ROOT/dev
umount -l ROOT/proc
umount -l ROOT/sys
umount -l ROOT'
[ "$calls" = "debootstrap --variant=minbase bookworm ROOT http://example.org/debian
$mounts
$entered
$entered
$unmounts" ] || fail "fresh: called:"$'\n'"$calls"
[ -s "$base" ] || fail "fresh: kept no bare root"
! compgen -G "$base.*" >/dev/null || fail "fresh: left a part of the kept root"
if tar -tvf "$base" | grep ' root/root ' >/dev/null; then
  fail "fresh: the kept root holds names for its owners, not numbers"
fi

# Again: the kept root, and no debootstrap.
run kept
expect kept 0 "" "bare-machine: README's set-up works on a bare Debian 12, and leaves the clone as it was"
[ "$calls" = "$mounts"$'\n'"$entered"$'\n'"$entered"$'\n'"$unmounts" ] || fail "kept: called:"$'\n'"$calls"

# A kept root that is empty is made again.
base_kept=$base base=$work/empty.tar
: >"$base"
run empty
expect empty 0 "" "bare-machine: README's set-up works on a bare Debian 12, and leaves the clone as it was"
[ "${calls%%$'\n'*}" = "debootstrap --variant=minbase bookworm ROOT http://example.org/debian" ] ||
  fail "empty: did not make the root again:"$'\n'"$calls"
[ -s "$base" ] || fail "empty: kept no bare root"

# debootstrap fails: what it said, and no kept root.
base=$work/never.tar
DEBOOTSTRAP_FAILS=1 run debootstrap
expect debootstrap 1 "bare-machine: debootstrap failed" $'I: Retrieving InRelease\nW: planted warning\nE: Couldn\'t download packages'
[ ! -e "$base" ] || fail "debootstrap: kept a root it did not make"
base=$base_kept

# A mount the clean-up cannot take down: it is not gone through.
UMOUNT_LEAVES=1 run left-mounted
[ "$status" = 1 ] || fail "left-mounted: status $status, not 1"

# Each way README's Install fails, in a case of its own: its blocks, its
# flags, the message that must end standard error, and what must end
# standard output (the output that shows why, where there is one).
readme_case() {
  local name=$1 message=$2 shown=${3-}
  run "$name"
  expect "$name" 1 "bare-machine: $message" "$shown"
}
blocks=("$setup" 'echo "planted: no room" >&2; exit 1' "$test")
readme_case block-fails "README's block 2 fails on a bare Debian 12" "planted: no room"
blocks=("$setup" "$install"$'\n'"$test")
readme_case two-blocks "README's Install gives 2 blocks, not its set-up, install and test"
blocks=()
readme_case no-blocks "README's Install gives 0 blocks, not its set-up, install and test"
blocks=("${setup/update version 9/update version 9 (a dry run)}" "$install" "$test")
readme_case no-sample "README's set-up did not print the sample's patch line"
blocks=("$setup" "$install" "${test/100% tests passed, 0 tests failed out of 3/No tests were found}")
readme_case no-suite "README's test command ran no suite"
blocks=("$setup" "$install" "${test/(Skipped)/(Not Run)}")
readme_case no-skip "README's test command lists no test as skipped"
blocks=("$setup" "${install/bin\/swf-version-patch/lib\/swf-version-patch}" "$test")
readme_case not-on-path "README's installed tool does not run from PATH"
blocks=("$setup" "$install" "$test")
flags=tool-warns readme_case tool-warns "README's installed tool, from PATH, says: /usr/local/bin/swf-version-patch
swf-version-patch: planted warning
movie.swf (original swf version=8) update version 9"
blocks=("$setup" "${install%$'\n'*}" "$test")
readme_case no-page "README's installed page: man shows none" "No manual entry for swf-version-patch"
blocks=("$setup" "${install/page.1/unnamed.1}" "$test")
readme_case unnamed-page "README's installed page: man shows none" "swf-version-patch FILE"
blocks=("$setup" "${install/page.1/unindexed.1}" "$test")
readme_case unindexed-page \
  "README's installed page: whatis does not find it: swf-version-patch: nothing appropriate."
blocks=("$setup" "${install/man1\/swf-version-patch.1/man8\/swf-version-patch.8}" "$test")
readme_case page-in-8 \
  "README's installed page: whatis does not find it: swf-version-patch (8)  - planted"
blocks=("$setup" "$install" "$test"$'\ntouch stray')
readme_case stray "README's commands left the clone changed (git status, ignored files too):
?? stray
!! build/"

# HACKING.md's prerequisites, and the ci-gcc suite on them: the time the
# installs took aside, every word.
blocks=("$setup" "$install" "$test")
prerequisites_case() {
  local name=$1 want_status=$2 message=$3 shown=$4
  run "$name" --prerequisites
  # shellcheck disable=SC2001  # a pattern of digits, which ${//} cannot anchor
  out=$(sed 's/prerequisites installed in [0-9]* s$/prerequisites installed in N s/' <<<"$out")
  expect "$name" "$want_status" "$message" ""
  [ "$out" = "$shown" ] || fail "$name: said:"$'\n'"$out"
  [ "$calls" = "$mounts"$'\n'"$entered"$'\n'"$unmounts" ] ||
    [ "$want_status" != 0 ] || fail "$name: called:"$'\n'"$calls"
}
installed="bare-machine: HACKING.md's prerequisites installed in N s"
passed="100% tests passed, 0 tests failed out of 2"
prerequisites_case prerequisites 0 "" "$installed
$passed
bare-machine: HACKING.md's prerequisites are all that the suite needs"
prerequisites='echo "E: Unable to locate package nothing" >&2; exit 100' \
  prerequisites_case no-install 1 \
  "bare-machine: HACKING.md's prerequisites do not install on a bare Debian 12" \
  "E: Unable to locate package nothing"
flags=suite-fails prerequisites_case suite-fails 1 \
  "bare-machine: HACKING.md's prerequisites are not all that the suite needs" "$installed
The following tests FAILED:
Errors while running CTest"
flags=suite-empty prerequisites_case suite-empty 1 "bare-machine: the suite did not run" "$installed"
flags=limits-tight prerequisites_case limits-tight 1 \
  "bare-machine: a test of the ci-gcc suite comes near its time limit" "$installed
$passed
bare-machine: HACKING.md's prerequisites are all that the suite needs
planted_test took 50 s of its 60 s limit"

echo "bare-machine: every planted run as it should be"
