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
# shellcheck source=tests/pefile.sh
source "$(dirname "${BASH_SOURCE[0]}")/pefile.sh"
exe="$1"
bad=0
pe_open "$exe" || {
  echo "$exe: not a PE file"
  exit 1
}
hex() { printf '0x%x' "$1"; }

# --- delay-load tables: their address table and module handle ---
delays=0
for at in $(pe_delaydescriptors | sort -un); do
  nameoff=$(pe_offset "$(pe_u32 $((at + 4)))")
  [ -n "$nameoff" ] || continue
  dll=$(pe_cstring "$nameoff")
  delays=$((delays + 1))
  for field in "module handle:8" "address table:12"; do
    rva=$(pe_u32 $((at + ${field##*:})))
    i=$(pe_section "$rva")
    if [ -z "$i" ]; then
      echo "delay import: $dll: its ${field%%:*} (RVA $(hex "$rva")) lies in no section"
      bad=1
    elif pe_writable "$i"; then
      echo "delay import: $dll: its ${field%%:*} lies in ${pe_names[i]}, writable"
    else
      echo "delay import: $dll: its ${field%%:*} lies in ${pe_names[i]}, which the loader maps read-only: the first call faults"
      bad=1
    fi
  done
done

# --- import address tables ---
read -r importrva _ < <(pe_directory 1)
read -r iatrva iatsize < <(pe_directory 12)
imports=0
if [ "$importrva" != 0 ]; then
  at=$(pe_offset "$importrva")
  while [ -n "$at" ] && [ "$(pe_u32 $((at + 12)))" != 0 ]; do
    dll=$(pe_cstring "$(pe_offset "$(pe_u32 $((at + 12)))")")
    thunks=$(pe_u32 $((at + 16)))
    i=$(pe_section "$thunks")
    imports=$((imports + 1))
    if [ -n "$i" ] && pe_writable "$i"; then
      echo "import: $dll: address table in ${pe_names[i]}, writable"
    elif [ "$thunks" -ge "$iatrva" ] && [ "$thunks" -lt $((iatrva + iatsize)) ]; then
      echo "import: $dll: address table in the range the loader makes writable"
    else
      where="no section"
      [ -z "$i" ] || where="${pe_names[i]}"
      echo "import: $dll: address table (RVA $(hex "$thunks")) in $where, read-only and outside the import address table directory"
      bad=1
    fi
    at=$((at + 20))
  done
fi
echo "$pe_width: $imports imported DLLs, $delays delay-load tables"
exit $bad
