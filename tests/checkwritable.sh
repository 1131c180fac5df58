#!/usr/bin/env bash
# Checks that no table a Windows program writes while it runs lies in a
# section the loader maps read-only, whichever linker laid the sections out
# (newer ones make .idata read-only):
#  - a delay-load table's address table and module handle, which the
#    program's own delay-load helper writes on first call;
#  - an import address table, which the loader writes before the program
#    runs: it makes only the range the import address table directory names
#    writable for that, so a table outside that range must lie in a writable
#    section.
# PE32 and PE32+ alike; reads the file only.
#   checkwritable.sh EXE
set -euo pipefail
export LC_ALL=C
exe="$1"
bad=0

u16() { od -An -tu2 -j "$1" -N2 "$exe" | tr -d ' '; }
u32() { od -An -tu4 -j "$1" -N4 "$exe" | tr -d ' '; }
hex() { printf '0x%x' "$1"; }

pe=$(u32 60)
[ "$(od -An -c -j "$pe" -N4 "$exe" | tr -d ' ')" = 'PE\0\0' ] || {
  echo "$exe: not a PE file"
  exit 1
}
count=$(u16 $((pe + 6)))
optsize=$(u16 $((pe + 20)))
opt=$((pe + 24))
case "$(u16 "$opt")" in
267) directories=$((opt + 96)) width=PE32 ;;
523) directories=$((opt + 112)) width=PE32+ ;;
*)
  echo "$exe: unknown optional header"
  exit 1
  ;;
esac
directory() { # directory N: "RVA SIZE" of data directory N
  echo "$(u32 $((directories + 8 * $1))) $(u32 $((directories + 8 * $1 + 4)))"
}

# Sections: name, RVA, virtual size, file offset, raw size, characteristics.
names=() rvas=() sizes=() offsets=() raws=() flags=()
table=$((opt + optsize))
for ((i = 0; i < count; i++)); do
  at=$((table + 40 * i))
  names+=("$(dd if="$exe" bs=1 skip="$at" count=8 status=none | tr -d '\0')")
  sizes+=("$(u32 $((at + 8)))")
  rvas+=("$(u32 $((at + 12)))")
  raws+=("$(u32 $((at + 16)))")
  offsets+=("$(u32 $((at + 20)))")
  flags+=("$(u32 $((at + 36)))")
done
section() { # section RVA: index of the section that holds it, or nothing
  local i
  for i in "${!rvas[@]}"; do
    if [ "$1" -ge "${rvas[i]}" ] && [ "$1" -lt $((rvas[i] + (sizes[i] > raws[i] ? sizes[i] : raws[i]))) ]; then
      echo "$i"
      return
    fi
  done
}
offset() { # offset RVA: its file offset, or nothing
  local i
  i=$(section "$1")
  [ -z "$i" ] || echo $((offsets[i] + $1 - rvas[i]))
}
writable() { [ $((flags[$1] & 0x80000000)) != 0 ]; }
cstring() { dd if="$exe" bs=1 skip="$1" count=256 status=none | tr '\0' '\n' | sed -n 1p; }

# --- delay-load tables ---
# Found through the delay import directory when the linker filled it, and
# otherwise the way the run-time helper finds them: a descriptor (attributes
# 1 = RVAs, then the DLL name's RVA) for each DLL name in the file.
descriptors=()
read -r delayrva delaysize < <(directory 13)
if [ "$delayrva" != 0 ]; then
  at=$(offset "$delayrva")
  while [ -n "$at" ] && [ "$(u32 $((at + 4)))" != 0 ]; do
    descriptors+=("$at")
    at=$((at + 32))
  done
fi
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }
while IFS=: read -r nameoff _; do
  [ -n "$nameoff" ] || continue
  for i in "${!offsets[@]}"; do
    if [ "$nameoff" -ge "${offsets[i]}" ] && [ "$nameoff" -lt $((offsets[i] + raws[i])) ]; then
      namerva=$((rvas[i] + nameoff - offsets[i]))
      for at in $(grep -obUaP "\\x01\\x00\\x00\\x00$(le32 "$namerva")" "$exe" | cut -d: -f1); do
        [ $((at % 4)) = 0 ] && descriptors+=("$at")
      done
    fi
  done
done < <(grep -obUaP '[A-Za-z0-9_.-]+\.[dD][lL][lL](?=\x00)' "$exe")

delays=0
for at in $(printf '%s\n' "${descriptors[@]}" | sort -un); do
  [ -n "$at" ] || continue
  nameoff=$(offset "$(u32 $((at + 4)))")
  [ -n "$nameoff" ] || continue
  dll=$(cstring "$nameoff")
  delays=$((delays + 1))
  for field in "module handle:8" "address table:12"; do
    rva=$(u32 $((at + ${field##*:})))
    i=$(section "$rva")
    if [ -z "$i" ]; then
      echo "delay import: $dll: its ${field%%:*} (RVA $(hex "$rva")) lies in no section"
      bad=1
    elif writable "$i"; then
      echo "delay import: $dll: its ${field%%:*} lies in ${names[i]}, writable"
    else
      echo "delay import: $dll: its ${field%%:*} lies in ${names[i]}, which the loader maps read-only: the first call faults"
      bad=1
    fi
  done
done

# --- import address tables ---
read -r importrva _ < <(directory 1)
read -r iatrva iatsize < <(directory 12)
imports=0
if [ "$importrva" != 0 ]; then
  at=$(offset "$importrva")
  while [ -n "$at" ] && [ "$(u32 $((at + 12)))" != 0 ]; do
    dll=$(cstring "$(offset "$(u32 $((at + 12)))")")
    thunks=$(u32 $((at + 16)))
    i=$(section "$thunks")
    imports=$((imports + 1))
    if [ -n "$i" ] && writable "$i"; then
      echo "import: $dll: address table in ${names[i]}, writable"
    elif [ "$thunks" -ge "$iatrva" ] && [ "$thunks" -lt $((iatrva + iatsize)) ]; then
      echo "import: $dll: address table in the range the loader makes writable"
    else
      where="no section"
      [ -z "$i" ] || where="${names[i]}"
      echo "import: $dll: address table (RVA $(hex "$thunks")) in $where, read-only and outside the import address table directory"
      bad=1
    fi
    at=$((at + 20))
  done
fi
echo "$width: $imports imported DLLs, $delays delay-load tables"
exit $bad
