#!/usr/bin/env bash
# The writable-tables check (checkwritable.sh) against a program made to fail
# it: the import probe, whose delay-load table a linker may put in a writable
# or a read-only section, once with that section writable (as older linkers
# make .idata), once with it read-only (as newer ones do, where the first
# delay-loaded call faults). Only the section's flags differ between the two.
#   writablerows.sh PROBE SCRATCH
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
probe="$1"
scratch="$2"
rm -rf "$scratch"
mkdir -p "$scratch"
passes=0 failures=0
check() { # check DESCRIPTION CONDITION
  if [ "$2" = 1 ]; then
    echo "ok: $1"
    passes=$((passes + 1))
  else
    echo "FAIL: $1"
    failures=$((failures + 1))
  fi
}
u16() { od -An -tu2 -j "$2" -N2 "$1" | tr -d ' '; }
u32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }

# setwrite FILE SECTION 0|1: clears or sets IMAGE_SCN_MEM_WRITE of SECTION.
setwrite() {
  local file="$1" name="$2" on="$3" pe count table at i value
  pe=$(u32 "$file" 60)
  count=$(u16 "$file" $((pe + 6)))
  table=$((pe + 24 + $(u16 "$file" $((pe + 20)))))
  for ((i = 0; i < count; i++)); do
    at=$((table + 40 * i))
    [ "$(dd if="$file" bs=1 skip="$at" count=8 status=none | tr -d '\0')" = "$name" ] || continue
    value=$(u32 "$file" $((at + 36)))
    if [ "$on" = 1 ]; then value=$((value | 0x80000000)); else value=$((value & 0x7fffffff)); fi
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((value & 255)) $(((value >> 8) & 255)) $(((value >> 16) & 255)) $(((value >> 24) & 255)))" |
      dd of="$file" bs=1 seek=$((at + 36)) conv=notrunc status=none
    return 0
  done
  return 1
}

found="$(bash "$here/checkwritable.sh" "$probe" | sed -n 's/^delay import: gdiplus.dll: its address table lies in \([^,]*\),.*/\1/p')"
check "the probe has a delay-load table for gdiplus.dll (in ${found:-no section})" "$([ -n "$found" ] && echo 1 || echo 0)"
if [ -n "$found" ]; then
  for row in writable:1:0 read-only:0:1; do
    IFS=: read -r name on status <<<"$row"
    copy="$scratch/probe-$name.exe"
    cp "$probe" "$copy"
    setwrite "$copy" "$found" "$on"
    output="$(bash "$here/checkwritable.sh" "$copy")"
    actual=$?
    echo "$output" | sed 's/^/  /'
    check "$found $name: the check exits $status" "$([ "$actual" = "$status" ] && echo 1 || echo 0)"
    if [ "$on" = 0 ]; then
      check "$found $name: the check names the table" \
        "$(grep -q "gdiplus.dll: its address table lies in $found, which the loader maps read-only" <<<"$output" && echo 1 || echo 0)"
    fi
  done
fi
echo "$passes passed, $failures failed"
[ "$failures" = 0 ]
