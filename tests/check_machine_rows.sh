#!/usr/bin/env bash
# cmake/machines.cmake reads a whole row of cmake/machines.txt and a whole
# column, and stops at a row without a field for each column (one written
# before a column was added, a new machine's that leaves one out), whichever
# row is asked for.
#   check_machine_rows.sh SOURCE_DIR
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/cmake"
cp "$source/cmake/machines.cmake" "$source/cmake/machines.txt" "$work/cmake/"
cat >"$work/read.cmake" <<'CMAKE'
include(${CMAKE_CURRENT_LIST_DIR}/cmake/machines.cmake)
read_machine(${PROCESSOR})
message(STATUS "${MACHINE_TRIPLE} ${MACHINE_PADS}")
CMAKE
said=$(cmake -DPROCESSOR=aarch64 -P "$work/read.cmake" 2>&1)
[ "$said" = "-- aarch64-linux-gnu bti c,paciasp" ] ||
  { echo "check_machine_rows: the arm64 row read as: $said"; exit 1; }
# A column, asked for where the caller's own variables share the function's
# names: the table's values, in its order, and nothing of the caller's.
cat >"$work/column.cmake" <<'CMAKE'
include(${CMAKE_CURRENT_LIST_DIR}/cmake/machines.cmake)
set(lines "a caller's|line")
set(values "a caller's value")
machine_column(PROCESSOR processors)
message(STATUS "${processors}")
CMAKE
said=$(cmake -P "$work/column.cmake" 2>&1)
table=$(grep '^[^#]' "$work/cmake/machines.txt" | cut -d'|' -f1 | paste -sd';')
[ "$said" = "-- $table" ] ||
  { echo "check_machine_rows: the processors read as: $said, not $table"; exit 1; }
# The armhf row without its last column.
sed -i 's/^\(armv7l|.*\)|[^|]*$/\1/' "$work/cmake/machines.txt"
if said=$(cmake -DPROCESSOR=aarch64 -P "$work/read.cmake" 2>&1); then
  echo "check_machine_rows: a row short of a column passes: $said"
  exit 1
fi
# (CMake wraps the message's lines.)
{ grep -qF "a row has 13 fields" <<<"$said" && grep -qF "armv7l|armhf|" <<<"$said"; } ||
  { echo "$said"; echo "check_machine_rows: a short row fails, but not saying which"; exit 1; }
