#!/usr/bin/env bash
# tools/dist builds, checks and sums every download of a planted tree, the
# same to the byte from another clone by another builder, and stops,
# naming the download and what is wrong with it, on each defect a
# download, its program or the documents can have. The tree is a git
# repository with three downloads (a .deb, a static tarball and a Windows
# zip, each of its own workflow preset), a planted program and manual page,
# README's and HACKING.md's tables, and a table of one machine, this one;
# cmake, ctest and cpack are planted (cpack packs real archives with
# dpkg-deb, tar and zip), as are the cross compiler and qemu-user, and
# tests/check_deb.py and tests/check_exe.py. Each planted command writes
# how it was called into $CALLS; a case's defect is a setting the planted
# commands read, or an edit of the planted tree.
#   check_dist.sh DIST
# shellcheck disable=SC2016  # the planted commands expand where they run, not here
set -euo pipefail
dist=$1
for program in git dpkg-deb man zip unzip python3 gcc; do
  if ! command -v "$program" >/dev/null; then
    echo "needs $program"
    [ -z "${CI-}" ] || exit 1  # CI installs it: a skip there hides a fault
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The first check that fails ends the run: a fault shows at its first
# sign, and the sweep's runs of a caught fault stop there.
fail() {
  echo "FAIL: $*"
  exit 1
}

bin=$work/bin
mkdir "$bin"
planted() {
  {
    echo '#!/bin/bash'
    echo 'set -eu'
    echo "echo \"$2 \$*\" >>\"\$CALLS\""
    cat
  } >"$bin/$1"
  chmod +x "$bin/$1"
}
# A configured build: its build type.
planted cmake 'cmake' <<'EOF'
if [ "$1" = --preset ]; then
  mkdir -p "build/$2"
  echo "CMAKE_BUILD_TYPE:STRING=${BUILD_TYPE:-Release}" >"build/$2/CMakeCache.txt"
fi
EOF
# The suite, and the tests it would run.
planted ctest 'ctest' <<'EOF'
if [ "$3" = -N ]; then
  echo "Total Tests: ${HARDENING_TESTS-1}"
else
  [ -n "${NO_JUNIT-}" ] || echo "<testcase name=\"${UNIT_TEST-PatchTest.Planted}\"/>" >"build/$2/junit.xml"
fi
EOF
# A package preset's archive, as CPack lays it out, in the folder -B names.
planted cpack 'cpack' <<'EOF'
package=$2 into=$4 version=1.2
mkdir -p "$into"
stage=$into/stage
case $package in
  deb) root=$stage/deb/usr ;;
  static) top=swf-version-patch-${NAMED_VERSION:-$version}-linux-static-x86_64 root=$stage/$top ;;
  zip) top=swf-version-patch-$version-win64 root=$stage/$top ;;
esac
[ -z "${PACKS_NOTHING-}" ] || exit 0
docs=$root/share/doc/swf-version-patch
mkdir -p "$root/bin" "$root/share/man/man1" "$docs"
exe=$root/bin/swf-version-patch
[ "$package" != zip ] || exe=$exe.exe
if [ -n "${PROGRAM_IS_A_FOLDER-}" ]; then
  mkdir "$exe"
elif [ -z "${NO_PROGRAM-}" ]; then
  install -m 755 src/planted-tool "$exe"
fi
page=src/swf-version-patch.1
[ -z "${PAGE-}" ] || page=$PAGE
cp README.md "$docs/README.md"
[ -z "${README_CHANGED-}" ] || sed -i "1s/.*/# changed/" "$docs/README.md"
case $package in
  deb)
    # The .deb's files with the modes its install rules give them; the
    # archives' with the builder's, which tools/dist makes alike.
    gzip -9n <"$page" >"$root/share/man/man1/swf-version-patch.1.gz"
    chmod 644 "$docs/README.md"
    install -m 644 "${COPYRIGHT:-packaging/copyright}" "$docs/copyright"
    [ -z "${WRITABLE-}" ] || chmod 664 "$docs/README.md"
    mkdir "$stage/deb/DEBIAN"
    printf 'Package: swf-version-patch\nVersion: %s\nArchitecture: amd64\nMaintainer: planted <planted@example.org>\nDescription: planted\n' \
      "$version" >"$stage/deb/DEBIAN/control"
    dpkg-deb --root-owner-group -Zgzip --build "$stage/deb" "$into/swf-version-patch_${version}_amd64.deb" >/dev/null ;;
  *)
    cp "$page" "$root/share/man/man1/swf-version-patch.1"
    cp LICENSE "$docs/LICENSE"
    [ -z "${LICENSE_CHANGED-}" ] || sed -i "s/any person/anyone/" "$docs/LICENSE"
    # Written newest first, so that no archive lists them sorted unless
    # sorted.
    touch "$root/share/zz" "$root/share/aa"
    ln -sf swf-version-patch "$root/bin/swf"
    if [ "$package" = static ]; then
      tar -C "$stage" -czf "$into/$top.tar.gz" "$top"
    else
      (cd "$stage" && zip -qr "$into/$top.zip" "$top")
    fi ;;
esac
EOF
# The cross compiler builds the planted program past the machine's level,
# which runs only on qemu's newest CPU, from tools/dist's source built for
# this machine (gcc); qemu-user runs a program on the CPU named, and dies
# of an illegal instruction on the older one.
planted x86_64-linux-gnu-gcc 'gcc' <<'EOF'
[ -z "${GCC_FAILS-}" ] || exit 1
# Its source, built for this machine, warnings as errors, is what the
# planted program runs where it runs: it must build and say its line.
gcc -O2 -Wall -Wextra -Werror -o "$5.built" -x c -
printf '#!/bin/sh\n[ "${PLANTED_CPU-}" = max ] || [ -n "${%s-}" ] || illegal\nexec "$0.built"\n' \
  PAST_RUNS_EVERYWHERE >"$5"
chmod +x "$5"
EOF
# An instruction the CPU lacks, as qemu-user ends on it: its words, then
# the signal.
cat >"$bin/illegal" <<'EOF'
#!/bin/sh
echo "qemu: uncaught target signal 4 (Illegal instruction) - core dumped" >&2
kill -s ILL "$PPID"
EOF
chmod +x "$bin/illegal"
planted qemu-x86_64 'qemu' <<'EOF'
[ "$1" = -cpu ] || { echo "qemu: asked $*" >&2; exit 2; }
cpu=$2
shift 2
[ "$cpu" != max ] || [ -z "${MAX_FAILS-}" ] || exit 1
[ "$cpu" != 486 ] || [ -n "${OLDER_RUNS-}" ] || illegal
[ "$cpu" != qemu64 ] || [ -z "${OLDEST_FAILS-}" ] || [ "$(basename "$1")" != swf-version-patch ] || exit 1
PLANTED_CPU=$cpu exec "$@"
EOF

# The planted tree, with the edits a case makes in $edit (shell, run in it).
plant() {
  local tree=$1
  mkdir -p "$tree/tools" "$tree/src" "$tree/cmake" "$tree/tests" "$tree/samples" "$tree/packaging"
  cp "$dist" "$tree/tools/dist"
  printf '#define SWF_VERSION_PATCH_VERSION "1.2"\n' >"$tree/src/version.h"
  cat >"$tree/src/planted-tool" <<'EOF'
#!/bin/sh
# The planted program: its banner without a movie, its line with one.
if [ $# = 0 ]; then
  printf 'swf-version-patch: sets a movie'"'"'s version\n  version %s\n  support: https://example.org/swf or planted@example.org\n' "${BANNER_VERSION:-1.2}"
  exit 2
fi
[ -z "${TOOL_FAILS-}" ] || exit 1
# It patches the movie, as the tool does: a second run finds version 9.
if [ "$(cat "$1")" = "$(printf 'FWS\011planted')" ]; then
  echo "$1 (original swf version=9) update version 9"
  exit 0
fi
cmp -s "$1" "$SAMPLE" || { echo "swf-version-patch: $1: not the sample" >&2; exit 1; }
echo "${TOOL_SAYS:-$1 (original swf version=8) update version 9}"
printf 'FWS\011planted' >"$1"
EOF
  chmod +x "$tree/src/planted-tool" "$tree/tools/dist"
  printf '.TH SWF-VERSION-PATCH 1 2026-01-01 "swf-version-patch 1.2"\n.SH NAME\nswf-version-patch \\- set a movie'"'"'s version\n.SH SYNOPSIS\n.B swf-version-patch\n.I file\n' \
    >"$tree/src/swf-version-patch.1"
  printf 'FWS\010planted' >"$tree/samples/movie.swf"
  printf 'MIT License\n\nCopyright (c) 2026 planted\n\nPermission is hereby granted, to any person.\n\nTHE SOFTWARE IS PROVIDED "AS IS".\n' \
    >"$tree/LICENSE"
  printf 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\nUpstream-Name: swf-version-patch\n\nFiles: *\nCopyright: 2026 planted\nLicense: Expat\n Permission is hereby granted, to any person.\n .\n THE SOFTWARE IS PROVIDED "AS IS".\n' \
    >"$tree/packaging/copyright"
  cat >"$tree/tests/check_deb.py" <<'EOF'
#!/bin/sh
echo "check_deb $*" >>"$CALLS"
[ "$(wc -l)" -gt 0 ] && [ -z "${DEB_WRONG-}" ]
EOF
  cat >"$tree/tests/check_exe.py" <<'EOF'
#!/bin/sh
echo "check_exe $*" >>"$CALLS"
[ -z "${EXE_WRONG-}" ]
EOF
  chmod +x "$tree/tests/"*
  echo 'x86_64|amd64|x86_64-linux-gnu|x86_64|ld.so|-|x86-64|qemu64|-mpopcnt|486|x86-64|x86-64 PCs|-|-' \
    >"$tree/cmake/machines.txt"
  sed -i '1i # processor|debian|triple|qemu|...\n' "$tree/cmake/machines.txt"
  # A workflow that packages nothing, and one for each download.
  cat >"$tree/CMakePresets.json" <<'EOF'
{"version": 6, "workflowPresets": [
 {"name": "ci-gcc", "steps": [{"type": "configure", "name": "ci-gcc"}, {"type": "build", "name": "ci-gcc"}]},
 {"name": "package-deb", "steps": [{"type": "configure", "name": "release"}, {"type": "build", "name": "release"},
  {"type": "package", "name": "deb"}]},
 {"name": "static", "steps": [{"type": "configure", "name": "static"}, {"type": "build", "name": "static"},
  {"type": "package", "name": "static"}]},
 {"name": "windows-x64", "steps": [{"type": "configure", "name": "windows-x64"},
  {"type": "build", "name": "windows-x64"}, {"type": "package", "name": "zip"}]}]}
EOF
  cat >"$tree/README.md" <<'EOF'
# planted

## Downloads

| file | what |
|---|---|
| `swf-version-patch_1.2_amd64.deb` | the Debian package for x86-64 PCs |
| `swf-version-patch-1.2-linux-static-x86_64.tar.gz` | a static program for any x86-64 Linux |
| `swf-version-patch-1.2-win64.zip` | the 64-bit Windows program |
| `SHA256SUMS` | the SHA-256 checksum of each |

To check a download, put it beside `SHA256SUMS` and run

```console
$ sha256sum -c --ignore-missing SHA256SUMS
swf-version-patch-1.2-win64.zip: OK
```

## Later

| `swf-version-patch-9.9-none.zip` | a row of another table |
EOF
  cat >"$tree/HACKING.md" <<'EOF'
# planted

| workflow | download |
|---|---|
| `cmake --workflow --preset package-deb` | `swf-version-patch_1.2_amd64.deb`: the Debian package |
| `cmake --workflow --preset static` | `swf-version-patch-1.2-linux-static-x86_64.tar.gz`: a static program |
| `cmake --workflow --preset windows-x64` | `swf-version-patch-1.2-win64.zip`: the Windows program |
EOF
  printf 'build/\ndist/\n' >"$tree/.gitignore"
  (cd "$tree" && eval "${edit-}")
  git -C "$tree" init --quiet
  git -C "$tree" add -A
  GIT_COMMITTER_DATE=@${commit_time:-1700000001} git -C "$tree" -c user.name=planted -c user.email=planted@example.org \
    commit --quiet -m planted
  (cd "$tree" && eval "${after-}")
}

# One run, named NAME, of tools/dist with ARGS in a tree planted with
# $edit: leaves its status in $status, what it printed in $out and $err,
# and the calls in $calls (the tree named TREE).
run() {
  local name=$1 case_dir=$work/$1
  shift
  mkdir -p "$case_dir/tmp"
  # The builder's clone, made under the builder's umask.
  (umask "${builder_umask:-022}" && plant "$case_dir/tree")
  status=0
  (cd "$case_dir" && umask "${builder_umask:-022}" &&
   env PATH="$bin:/usr/bin:/bin:$PATH" TMPDIR="$case_dir/tmp" CALLS="$case_dir/calls" \
       SAMPLE="$case_dir/tree/samples/movie.swf" TZ="${builder_tz:-UTC}" \
       "$case_dir/tree/tools/dist" "$@") >"$case_dir/out" 2>"$case_dir/err" || status=$?
  out=$(cat "$case_dir/out")
  err=$(cat "$case_dir/err")
  calls=$(sed "s|$case_dir/tree|TREE|g; s|$case_dir/tmp/tmp\.[A-Za-z0-9]\{10\}|STAGE|g" "$case_dir/calls" 2>/dev/null || true)
  [ -z "$(ls -A "$case_dir/tmp")" ] || fail "$name: left in its TMPDIR: $(ls -A "$case_dir/tmp")"
}

# Every download, by a builder in this test's time zone and umask.
run first
if [ "$status" != 0 ] || [ -n "$err" ]; then
  fail "first: status $status: $err"
fi
sums=$(cd "$work/first/tree/dist" && sha256sum -- swf-version-patch*)
[ "$out" = "$sums" ] || fail "first: printed:"$'\n'"$out"$'\n'"not the downloads' sums:"$'\n'"$sums"
[ "$(cat "$work/first/tree/dist/SHA256SUMS")" = "$sums" ] || fail "first: SHA256SUMS is not the downloads' sums"
built="cmake --build --preset"
hardening="ctest --preset release -N -R ^tool_is_hardened\$"
flags="--fresh -DCMAKE_CXX_FLAGS=-ffile-prefix-map=TREE=."
suite="-E ^every_build_is_hardened\$ -LE ^guards\$"
opened=STAGE/opened
[ "$calls" = "cmake --preset release $flags -DSWF_VERSION_PATCH_TESTS=ON
$built release
ctest --preset release $suite
cpack --preset deb -B STAGE/release
$hardening
cmake --preset static $flags -DSWF_VERSION_PATCH_TESTS=ON
$built static
ctest --preset static $suite
cpack --preset static -B STAGE/static
${hardening//release/static}
cmake --preset windows-x64 $flags -DSWF_VERSION_PATCH_TESTS=ON
$built windows-x64
ctest --preset windows-x64 $suite
cpack --preset zip -B STAGE/windows-x64
gcc -O2 -static -mpopcnt -o STAGE/planted-x86_64 -x c -
qemu -cpu max STAGE/planted-x86_64
qemu -cpu qemu64 STAGE/planted-x86_64
qemu -cpu qemu64 $opened/swf-version-patch-1.2-linux-static-x86_64/bin/swf-version-patch movie.swf
qemu -cpu 486 $opened/swf-version-patch-1.2-linux-static-x86_64/bin/swf-version-patch movie.swf
check_exe $opened/swf-version-patch-1.2-win64/bin/swf-version-patch.exe src/version.h --time-stamp 0
check_deb TREE/dist/swf-version-patch_1.2_amd64.deb LICENSE 1.2 https://example.org/swf
qemu -cpu qemu64 $opened/usr/bin/swf-version-patch movie.swf
qemu -cpu 486 $opened/usr/bin/swf-version-patch movie.swf" ] || fail "first: called:"$'\n'"$calls"
left=$(git -C "$work/first/tree" status --porcelain --ignored)
[ "$left" = $'!! build/\n!! dist/' ] || fail "first: left the tree so:"$'\n'"$left"
# Each archive as a user lists it: every entry in byte order, with the
# commit's time and, in the tarball, root's.
listing=$(tar --utc --full-time -tvzf "$work/first/tree/dist/swf-version-patch-1.2-linux-static-x86_64.tar.gz")
grep -v ' 0/0 .* 2023-11-14 22:13:21 ' <<<"$listing" && fail "first: tarball entries of another owner or time"
[ "$(awk '{print $6}' <<<"$listing")" = "$(awk '{print $6}' <<<"$listing" | LC_ALL=C sort)" ] ||
  fail "first: the tarball's entries are not in order"
listing=$(unzip -Z -T "$work/first/tree/dist/swf-version-patch-1.2-win64.zip" | grep '^[-d]')
grep -v ' 20231114\.221322 ' <<<"$listing" && fail "first: zip entries of another time"
[ "$(awk '{print $9}' <<<"$listing")" = "$(awk '{print $9}' <<<"$listing" | LC_ALL=C sort)" ] ||
  fail "first: the zip's entries are not in order"

# Another builder, in another folder, time zone and umask, whose tar makes
# another format unless told, untested: the same bytes.
TAR_OPTIONS=--format=posix builder_tz=Pacific/Chatham builder_umask=077 run elsewhere --untested
[ "$status" = 0 ] || fail "elsewhere: status $status: $err"
[ "$out" = "$sums" ] || fail "elsewhere: not the same downloads:"$'\n'"$out"
if ! grep -q 'SWF_VERSION_PATCH_TESTS=OFF' <<<"$calls" || grep -q "ctest --preset [a-z0-9-]* -E" <<<"$calls"; then
  fail "elsewhere: tested:"$'\n'"$calls"
fi

# One download, of the preset named: it alone, where a builder's dist/
# held another.
after='mkdir dist && echo old >dist/swf-version-patch-0.9-win64.zip' run one static
[ "$status" = 0 ] || fail "one: status $status: $err"
[ "$(ls "$work/one/tree/dist")" = $'SHA256SUMS\nswf-version-patch-1.2-linux-static-x86_64.tar.gz' ] ||
  fail "one: built: $(ls "$work/one/tree/dist")"

# A commit at an even second, which zip keeps as it is (an odd one it
# rounds up, as above).
commit_time=1700000000 run even windows-x64
[ "$status" = 0 ] || fail "even: status $status: $err"

# A tree of one download, for a machine whose row names no older CPU, as
# arm64's: it alone, and no older CPU tried.
edit='sed -i "s/|486|/|-|/" cmake/machines.txt
      sed -i "s/\"package\", \"name\": \"\(deb\|zip\)\"/\"test\", \"name\": \"\1\"/" CMakePresets.json
      sed -i -e "s/^swf-version-patch-1.2-win64.zip: OK$/swf-version-patch-1.2-linux-static-x86_64.tar.gz: OK/" \
             -e "/| \`swf-version-patch\(-1.2-win64.zip\|_1.2_amd64.deb\)\`/d" README.md HACKING.md' run lone
[ "$status" = 0 ] || fail "lone: status $status: $err"
[ "$(ls "$work/lone/tree/dist")" = $'SHA256SUMS\nswf-version-patch-1.2-linux-static-x86_64.tar.gz' ] ||
  fail "lone: built: $(ls "$work/lone/tree/dist")"
grep -E -- '-cpu (486|-) ' <<<"$calls" && fail "lone: ran on an older CPU"

# Each defect, in a case of its own: its settings, its edit of the tree
# ($edit, before the commit; $after, after it), the message that must
# be all of standard error (after what a tool it ran said there, in
# $said_before), and the preset it builds alone, if one. A run that fails
# prints nothing: its sums are all tools/dist prints.
defect() {
  local name=$1 message=$2
  shift 2
  run "$name" "$@"
  [ "$status" = 1 ] || fail "$name: status $status, not 1"
  [ -z "$out" ] || fail "$name: printed:"$'\n'"$out"
  [ "$err" = "${said_before-}dist: $message" ] ||
    fail "$name: said on standard error:"$'\n'"$err"$'\n'"not:"$'\n'"${said_before-}dist: $message"
}
deb=swf-version-patch_1.2_amd64.deb tarball=swf-version-patch-1.2-linux-static-x86_64.tar.gz
zip=swf-version-patch-1.2-win64.zip
# A stray file, where the builder's git hides untracked files by default.
after='git config status.showUntrackedFiles no && touch stray' defect dirty \
  "the work tree has changes; downloads are built from a commit"
edit='echo "/* none */" >src/version.h' defect no-version "no version in src/version.h"
edit='sed -i "s/\"package\"/\"test\"/" CMakePresets.json' defect no-package "no workflow preset ends in a package step"
defect not-a-preset "no download is built from preset nonesuch" nonesuch
BUILD_TYPE=Debug defect debug "preset static is not an optimised build" static
HARDENING_TESTS=0 defect unhardened "preset static does not test its hardening" static
PACKS_NOTHING=1 defect nothing "preset static packaged nothing" static
UNIT_TEST=tool_runs defect no-unit-test "preset static ran no unit test" static
# A builder's earlier run held unit tests, this one none.
after='mkdir -p build/static && echo "<testcase name=\"PatchTest.Old\"/>" >build/static/junit.xml' \
  NO_JUNIT=1 said_before=$'grep: build/static/junit.xml: No such file or directory\n' \
  defect stale-unit-test "preset static ran no unit test" static
printf 'Format: 1.0\n' >"$work/unformatted-copyright"
COPYRIGHT=$work/unformatted-copyright defect unformatted "$deb: its copyright file is not machine-readable" release
DEB_WRONG=1 defect deb-wrong "$deb: says the wrong things about itself" release
edit='sed -i "s/to any person/to anyone/" LICENSE' defect licence "$deb: its copyright file lacks the licence text" release
WRITABLE=1 defect writable "$deb: a file or folder with other modes or owners than Debian's" release
LICENSE_CHANGED=1 defect no-licence "$tarball: no LICENSE as in the tree" static
edit='mv src/swf-version-patch.1 src/page.1' PAGE=/dev/null defect no-page \
  "$tarball: man does not find the manual page: " static
# A word longer than a line of 80 columns.
edit='printf "%0100d\n" 0 >>src/swf-version-patch.1' defect page-warns \
  "$tarball: man warns of its page at 80 columns: troff: <standard input>:7: warning [p 1, 1.5i]: can't break line" static
README_CHANGED=1 defect readme "$tarball: no README.md as in the tree" static
EXE_WRONG=1 defect exe-wrong "$zip: its program does not declare what Windows reads" windows-x64
NO_PROGRAM=1 defect no-program "$tarball: no program in bin/" static
PROGRAM_IS_A_FOLDER=1 defect program-folder "$tarball: no program in bin/" static
NAMED_VERSION=1.3 defect named "swf-version-patch-1.3-linux-static-x86_64.tar.gz: not named for version 1.2" static
edit='sed -i "s/swf-version-patch 1.2/swf-version-patch 1.1/" src/swf-version-patch.1' defect page-version \
  "$tarball: its manual page is not of version 1.2" static
edit='sed -i "s/^x86_64|amd64/x86|i386/" cmake/machines.txt' defect no-row \
  "$tarball: cmake/machines.txt has no row for its machine, so its program cannot be run here" static
edit='sed -i "s/|qemu64|/||/" cmake/machines.txt' defect no-oldest \
  "x86_64: cmake/machines.txt names no oldest CPU of x86-64" static
GCC_FAILS=1 defect no-compiler "x86_64: a program past x86-64 does not build with -mpopcnt" static
MAX_FAILS=1 defect no-max \
  "x86_64: a program built with -mpopcnt fails on qemu's newest CPU too: it shows nothing" static
PAST_RUNS_EVERYWHERE=1 defect not-oldest \
  "x86_64: a program built with -mpopcnt runs on a qemu64, so it is no oldest CPU of x86-64" static
TOOL_FAILS=1 defect tool-fails "$tarball: its program failed on the sample movie" static
TOOL_SAYS=planted defect tool-says "$tarball: its program printed: planted" static
BANNER_VERSION=1.3 defect banner "$tarball: its program's banner says:   version 1.3" static
edit='sed -i "s/any x86-64 Linux/any Linux/" README.md' defect not-offered \
  "$tarball: README's row does not offer it to x86-64" static
OLDEST_FAILS=1 defect oldest-fails "$tarball: its program fails on a qemu64 (x86-64)" static
OLDER_RUNS=1 defect older-runs "$tarball: on a 486, older than x86-64, its program ends 0, not with SIGILL" static
edit='sed -i "s/^To check a download/To see a download/" README.md' defect no-check \
  "README gives no command to check a download" static
edit='sed -i "s/ SHA256SUMS$/ SHA256SUMS.none/" README.md' \
  said_before=$'sha256sum: SHA256SUMS.none: No such file or directory\n' defect check-fails \
  "README's check fails on $tarball: " static
edit='sed -i "s/-c --ignore-missing/-c --quiet --ignore-missing/" README.md' defect check-says \
  "README's check of $tarball says: " static
edit='python3 -c "
import json
presets = json.load(open(\"CMakePresets.json\"))
presets[\"workflowPresets\"].append(dict(presets[\"workflowPresets\"][2], name=\"static-again\"))
json.dump(presets, open(\"CMakePresets.json\", \"w\"))"' defect twice \
  "3 downloads for 4 presets, 3 checksums"
edit='sed -i "/win64/d" README.md' defect not-offered-alone "README does not offer $zip" windows-x64
edit='sed -i "/win64/d" README.md' defect not-offered-all "README's downloads are not the ones built:
1a2
> $zip"
edit='sed -i "/linux-static/d" HACKING.md' defect hacking \
  "HACKING.md's packages do not say: | \`cmake --workflow --preset static\` | \`$tarball\`"

echo "dist: every planted run as it should be"
