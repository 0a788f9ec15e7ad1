#!/usr/bin/env bash
# tools/documents --check fails on a document whose made part is not what
# the code makes, and names the target that makes it: on a copy of the
# documents with a planted stale part in each, a mark of a name it does
# not know, a document whose marks are gone, a facts program that fails,
# a machine's row removed, a package preset of a machine with no row, a
# machine's made preset changed by hand, a new machine's row (one run makes
# its presets and their tables) and a rule of CI's changed; the
# facts program fails
# when its list cannot be written. Writing the parts (--write) makes a
# stale copy pass again; named neither to check nor to write, it does
# neither.
#   check_documents.sh PYTHON DOCUMENTS FACTS SOURCE_DIR
set -euo pipefail
# The interpreter the build found, itself, not a version manager's shim on
# PATH: a shim costs more than a run of the generator, which the script
# runs fifteen times.
python=$1
generator=$2
facts=$3
source=$4
documents() { "$python" "$generator" "$facts" "$@"; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fresh() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/src"
  cp "$source/README.md" "$source/HACKING.md" "$source/CMakePresets.json" "$work/tree/"
  cp "$source/src/swf-version-patch.1" "$work/tree/src/"
  cp -r "$source/cmake" "$work/tree/"
  mkdir -p "$work/tree/tools" "$work/tree/.ci"
  cp "$source/tools/mutate" "$work/tree/tools/"
  cp "$source/.ci/plan" "$work/tree/.ci/"
  mkdir -p "$work/tree/bench"
  cp "$source/bench/targets" "$work/tree/bench/"
  rm -rf "$work/fresh"
  cp -r "$work/tree" "$work/fresh"
}
# Fails unless --check on the tree fails saying $1; a planted change that
# changed nothing fails too.
rejects() {
  local said
  if [ -z "${3-}" ] && diff -rq "$work/fresh" "$work/tree" >/dev/null; then
    echo "check_documents: $2: the planted change changed nothing"
    exit 1
  fi
  if said=$(documents --check "$work/tree" 2>&1); then
    echo "check_documents: $2 passes"
    exit 1
  fi
  grep -qF -- "$1" <<<"$said" || { echo "$said"; echo "check_documents: $2 fails, but not saying $1"; exit 1; }
}

fresh
documents --check "$work/tree" || { echo "check_documents: the documents as they stand fail"; exit 1; }
sed -i 's/| -5 | 251 |/| -5 | 250 |/' "$work/tree/README.md"
rejects "README.md not made from the code" "README's status table off by one"
# Named neither to check nor to write, it does neither.
if documents "$work/tree" 2>/dev/null || cmp -s "$source/README.md" "$work/tree/README.md"; then
  echo "check_documents: with neither --check nor --write, it passes or writes"
  exit 1
fi
documents --write "$work/tree"
documents --check "$work/tree" || { echo "check_documents: writing the parts left README stale"; exit 1; }
cmp -s "$source/README.md" "$work/tree/README.md" || { echo "check_documents: writing the parts made README otherwise"; exit 1; }

fresh
sed -i 's/^\.BR "not swf file" ,$/.BR "not a swf file" ,/' "$work/tree/src/swf-version-patch.1"
rejects "src/swf-version-patch.1 not made" "the page's list of messages changed"
rejects "--target documents" "a stale part whose message names no target"

fresh
sed -i 's/<!-- documents: buffer -->/<!-- documents: buffers -->/' "$work/tree/README.md"
rejects "no part is called buffers" "a mark of an unknown name"

fresh
sed -i 's/<!-- documents: [a-z-]* -->//g; s/<!-- \/documents -->//g' "$work/tree/README.md"
rejects "README.md has no made part" "README without its marks"

# A machine's row gone: its made presets go with it.
fresh
sed -i '/^aarch64|/d' "$work/tree/cmake/machines.txt"
rejects "CMakePresets.json not made" "a machine's row removed, its presets left"

# A package preset, written by hand, of a cross toolchain no row names.
fresh
"$python" - "$work/tree/CMakePresets.json" <<'PRESETS'
import json, sys
presets = json.load(open(sys.argv[1]))
presets["configurePresets"].append({"name": "riscv", "inherits": "base",
                                    "toolchainFile": "${sourceDir}/cmake/riscv64-linux.cmake"})
presets["packagePresets"].append({"name": "riscv-deb", "configurePreset": "riscv", "generators": ["DEB"]})
presets["workflowPresets"].append({"name": "riscv", "steps": [{"type": "configure", "name": "riscv"},
                                                              {"type": "package", "name": "riscv-deb"}]})
json.dump(presets, open(sys.argv[1], "w"), indent=2)
PRESETS
rejects "no row whose toolchain is cmake/riscv64-linux.cmake" "a package preset of a machine with no row"

fresh
sed -i 's/, hardened, warnings as errors; tests run under qemu-arm"/, warnings as errors; tests run under qemu-arm"/' "$work/tree/CMakePresets.json"
rejects "CMakePresets.json not made" "a machine's made preset changed by hand"

fresh
sed -i 's/^    "README.md": ("documents", "release"),$/    "README.md": ("documents",),/' "$work/tree/.ci/plan"
rejects "HACKING.md not made" "a rule of CI's changed, not its table"

# A new machine's row makes its presets, which the tree lacks until written.
fresh
sed -n 's/^\(armv7l|\)armhf|\(.*\)|cmake\/armhf-linux\.cmake|/\1armel|\2|cmake\/armel-linux.cmake|/p' \
  "$source/cmake/machines.txt" >>"$work/tree/cmake/machines.txt"
rejects "CMakePresets.json not made" "a new machine's row without its presets"
documents --write "$work/tree"
grep -q '"name": "linux-armel-static-tgz"' "$work/tree/CMakePresets.json" ||
  { echo "check_documents: writing the parts made no presets of the new row"; exit 1; }
# One run makes the tables of its presets and downloads too.
documents --check "$work/tree" ||
  { echo "check_documents: one run did not make the new row's presets and tables"; exit 1; }
grep -q 'swf-version-patch_[^ ]*_armel\.deb' "$work/tree/README.md" ||
  { echo "check_documents: the new row's .deb is not in README's downloads"; exit 1; }

# A list the facts program could not write whole is a failure of its own.
if "$facts" >/dev/full 2>/dev/null; then
  echo "check_documents: the facts program passes with its list lost"
  exit 1
fi

fresh
printf '#!/bin/sh\necho "version\t1"\nexit 3\n' >"$work/facts"
chmod +x "$work/facts"
facts=$work/facts
rejects "failed (3)" "a facts program that fails" unplanted
