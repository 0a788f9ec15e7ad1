#!/usr/bin/env bash
# tools/setup-qemu does what a machine still lacks, and only that. It runs
# on a planted machine: a folder it takes for / (SETUP_QEMU_ROOT), with
# binfmt_misc's folder, apt's sources and qemu-user's handler files, beside
# a planted table of machines; apt-get, dpkg, dpkg-query, qemu-i386, mount
# and mountpoint are planted commands: those that change the machine write
# down how they were called, the others answer as the planted machine
# would. A new machine gets everything, in order; one set up already gets
# nothing; a handler registered with other flags is taken out and
# registered again; a table with no cross-built machine, or one that
# qemu-user has no handler for, stops it.
#   check_setup_qemu.sh SETUP_QEMU
set -euo pipefail
setup_qemu=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The commands, first on PATH. What the planted machine has: $STATE.
bin=$work/bin
mkdir "$bin"
for name in apt-get dpkg mount; do
  # shellcheck disable=SC2016  # expanded as the planted command runs
  printf '#!/bin/sh\necho "%s [${DEBIAN_FRONTEND-}] $*" >>"$CALLS"\n' "$name" >"$bin/$name"
done
cat >"$bin/qemu-i386" <<'EOF'
#!/bin/sh
[ -e "$STATE/qemu" ] || { echo "qemu-i386: command not found" >&2; exit 127; }
[ "$*" = --version ] || { echo "qemu: no user program specified" >&2; exit 1; }
echo "qemu-i386 version $(cat "$STATE/qemu")"
EOF
cat >"$bin/mountpoint" <<'EOF'
#!/bin/sh
[ "$*" = "-q $SETUP_QEMU_ROOT/proc/sys/fs/binfmt_misc" ] || { echo "mountpoint: asked $*" >&2; exit 2; }
[ -e "$STATE/mounted" ]
EOF
# shellcheck disable=SC2016  # the format dpkg-query is asked for, as it stands
cat >"$bin/dpkg-query" <<'EOF'
#!/bin/sh
[ "$1 $2" = '-W -f=${Status}' ] && [ $# = 3 ] || { echo "dpkg-query: asked $*" >&2; exit 2; }
grep -qx "$3" "$STATE/installed" 2>/dev/null || { echo "dpkg-query: no packages found matching $3" >&2; exit 1; }
echo "install ok installed"
EOF
chmod +x "$bin"/*

# A table of machines: the builder's own and two cross-built ones, with a
# comment and a blank line, which name none.
table='# processor|debian|triple|qemu|loader|toolchain|...
x86_64|amd64|x86_64-linux-gnu|x86_64|ld.so|-|rest

aarch64|arm64|aarch64-linux-gnu|aarch64|ld.so|cmake/a.cmake|rest
armv7l|armhf|arm-linux-gnueabihf|arm|ld.so|cmake/b.cmake|rest'

# One run: a planted machine made by the lines given on standard input (in
# the folders $binfmt, $sources and $STATE), then tools/setup-qemu run on
# it. Leaves what it said in $out, the calls in $calls, what was registered
# in $registered and its status in $status.
run() {
  local table=$1 name=$2 machine
  case_dir=$work/$name
  planted=$case_dir/root
  binfmt=$planted/proc/sys/fs/binfmt_misc sources=$planted/etc/apt/sources.list.d
  STATE=$case_dir/state
  mkdir -p "$binfmt" "$sources" "$planted/usr/share/qemu/binfmt.d" "$STATE" \
           "$case_dir/tree/tools" "$case_dir/tree/cmake"
  mkfifo "$binfmt/register"  # what is written to it, kept, each write whole
  for machine in i386 aarch64 arm; do
    printf ':qemu-%s:M::\\x7fELF-%s:\\xff\\xfe-%s:/usr/libexec/qemu-binfmt/%s-binfmt-P:OPF\n' \
      "$machine" "$machine" "$machine" "$machine" >"$planted/usr/share/qemu/binfmt.d/qemu-$machine.conf"
  done
  cp "$setup_qemu" "$case_dir/tree/tools/setup-qemu"
  printf '#!/bin/sh\necho http://example.org/debian\n' >"$case_dir/tree/tools/debian-mirror"
  chmod +x "$case_dir/tree/tools/"*
  echo "$table" >"$case_dir/tree/cmake/machines.txt"
  # shellcheck source=/dev/null  # the planted machine's lines
  source /dev/stdin
  calls=$case_dir/calls
  : >"$calls"
  exec 3<>"$binfmt/register"
  status=0
  out=$(env -u DEBIAN_FRONTEND PATH="$bin:/usr/sbin:/usr/bin:/sbin:/bin" STATE="$STATE" \
    CALLS="$calls" SETUP_QEMU_ROOT="$planted" "$case_dir/tree/tools/setup-qemu" 2>&1) || status=$?
  registered=$(dd iflag=nonblock status=none <&3 2>/dev/null | sed 's/:qemu-/\n&/g' | sed '/^$/d') || true
  exec 3<&-
}

# A new machine: nothing mounted, no backports, no qemu-user, no handler and
# no runtime of a cross-built machine.
run "$table" new </dev/null
{ [ "$status" = 0 ] && [ -z "$out" ]; } || fail "a new machine: status $status, said: $out"
expected="mount [] -t binfmt_misc binfmt_misc $binfmt"'
apt-get [] update
apt-get [noninteractive] install -y -t bookworm-backports --no-install-recommends qemu-user
dpkg [noninteractive] --add-architecture arm64
dpkg [noninteractive] --add-architecture armhf
apt-get [noninteractive] update
apt-get [noninteractive] install -y --no-install-recommends libc6:arm64 libstdc++6:arm64 libc6:armhf libstdc++6:armhf'
[ "$(cat "$calls")" = "$expected" ] || fail "a new machine: calls"$'\n'"$(cat "$calls")"
[ "$registered" = ':qemu-i386:M::\x7fELF-i386:\xff\xfe-i386:/usr/bin/qemu-i386:F
:qemu-aarch64:M::\x7fELF-aarch64:\xff\xfe-aarch64:/usr/bin/qemu-aarch64:PF
:qemu-arm:M::\x7fELF-arm:\xff\xfe-arm:/usr/bin/qemu-arm:PF' ] ||
  fail "a new machine: registered"$'\n'"$registered"
[ "$(ls "$binfmt")" = register ] || fail "a new machine: binfmt_misc holds $(ls "$binfmt")"
[ "$(cat "$sources/bookworm-backports.sources")" = 'Types: deb
URIs: http://example.org/debian
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' ] ||
  fail "a new machine: backports' sources"$'\n'"$(cat "$sources/bookworm-backports.sources")"

# A machine set up already; then one with bookworm's own qemu and the arm
# handler registered with flags it must not keep.
# shellcheck disable=SC2016  # expanded as each run makes its machine
set_up='touch "$STATE/mounted"
echo 10.0.2 >"$STATE/qemu"
echo "Types: kept" >"$sources/bookworm-backports.sources"
printf "%s\n" libstdc++6:arm64 libstdc++6:armhf >"$STATE/installed"
printf "enabled\nflags: F\n" >"$binfmt/qemu-i386"
printf "enabled\nflags: PF\n" >"$binfmt/qemu-aarch64"
printf "enabled\nflags: PF\n" >"$binfmt/qemu-arm"'
run "$table" set-up <<<"$set_up"
{ [ "$status" = 0 ] && [ -z "$out" ] && [ ! -s "$calls" ] && [ -z "$registered" ]; } ||
  fail "a machine set up: status $status, said: $out; calls: $(cat "$calls"); registered: $registered"
{ [ "$(cat "$sources/bookworm-backports.sources")" = "Types: kept" ] &&
  [ "$(cat "$binfmt/qemu-arm")" = $'enabled\nflags: PF' ]; } ||
  fail "a machine set up: its sources or handlers changed"
run "$table" other-flags <<EOF
$set_up
echo 7.2.19 >"\$STATE/qemu"
printf "enabled\nflags: F\n" >"\$binfmt/qemu-arm"
EOF
{ [ "$status" = 0 ] && [ -z "$out" ] && [ "$(cat "$calls")" = \
    "apt-get [noninteractive] install -y -t bookworm-backports --no-install-recommends qemu-user" ]; } ||
  fail "a handler with other flags: status $status, said: $out; calls: $(cat "$calls")"
{ [ "$registered" = ':qemu-arm:M::\x7fELF-arm:\xff\xfe-arm:/usr/bin/qemu-arm:PF' ] &&
  [ "$(cat "$binfmt/qemu-arm")" = -1 ] && [ "$(cat "$binfmt/qemu-aarch64")" = $'enabled\nflags: PF' ]; } ||
  fail "a handler with other flags: registered: $registered; entry: $(cat "$binfmt/qemu-arm")"

# Tables it must refuse, before it registers or installs a thing.
refused() {
  local what=$1 said=$2
  { [ "$status" = 1 ] && [[ "$out" == "setup-qemu: $said"* ]]; } ||
    fail "a table with $what: status $status, said: $out"
  { [ ! -s "$calls" ] && [ -z "$registered" ]; } ||
    fail "a table with $what: calls: $(cat "$calls"); registered: $registered"
}
run "${table%%$'\n\n'*}" native-only <<<"$set_up"
refused "no cross-built machine" "cmake/machines.txt names no cross-built machine"
run "$table"$'\nmips|mips|t|mips|l|cmake/c.cmake|rest' no-handler <<<"$set_up"
refused "a machine qemu-user has no handler for" "qemu-user has no handler for mips"
((failures == 0)) || exit 1
echo "setup-qemu does what is left, and refuses a table it cannot serve"
