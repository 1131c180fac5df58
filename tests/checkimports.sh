#!/usr/bin/env bash
# Checks what a shipped program asks of Windows before and while it runs:
#  - it imports only system DLLs, and only functions on the Windows XP
#    allowlist (a new import fails until someone checks it and adds it);
#  - the DLLs it must load itself, late (GDI+), are not in its import table
#    (a static import would load them before main limits the DLL search);
#  - the functions of its delay-load tables, if it has any, count as imports
#    too;
#  - it is a PE32 program for 32-bit x86, and its header's OS and subsystem
#    versions let XP's loader accept it (<= 5.1).
#   checkimports.sh EXE ALLOWLIST [LATE_DLL ...]
# ALLOWLIST: one "dll function minimum-client..." per line, # starts a comment.
set -euo pipefail
export LC_ALL=C
exe="$1"
allowlist="$2"
shift 2
late=" $(printf '%s ' "$@" | tr 'A-Z' 'a-z')"
objdump="${CROSS_PREFIX:-i686-w64-mingw32-}objdump"
headers=$("$objdump" -p "$exe")
bad=0

# --- the file: a PE32 program for 32-bit x86, the one Windows XP runs ---
format=$("$objdump" -f "$exe" | sed -n 's/.*file format //p' | head -n1)
if [ "$format" = pei-i386 ]; then
  echo "header: PE32 for 32-bit x86 ($format)"
else
  echo "header: not a PE32 program for 32-bit x86 (file format ${format:-unknown})"
  bad=1
fi

# --- header fields ---
field() { awk -v f="$1" '$1 == f { print $2; exit }' <<<"$headers"; }
for pair in MajorOSystemVersion:MinorOSystemVersion MajorSubsystemVersion:MinorSubsystemVersion; do
  major=$(field "${pair%%:*}")
  minor=$(field "${pair##*:}")
  [ -n "$major" ] && [ -n "$minor" ] || { echo "no ${pair%%:*} in $exe"; exit 1; }
  if [ $((major * 100 + minor)) -gt 501 ]; then
    echo "header: ${pair%%:*} $major.$minor is newer than Windows XP (5.1)"
    bad=1
  else
    echo "header: ${pair%%:*} $major.$minor"
  fi
done

# --- ordinary imports: "dll function" lines from objdump's import tables ---
# A function's line is its address in the table, then its hint (and, from
# binutils 2.44 on, its ordinal column first), then its name: the name is the
# last field, whichever version wrote the table.
imports=$(awk '
  /^\tDLL Name: / { dll = tolower($3); next }
  /^$/ { next }
  dll != "" && /^\t[0-9a-f]+[ \t]+[^ \t]+[ \t]+[^ \t]+/ { print dll, $NF }
  /^PE File Base Relocations/ { exit }' <<<"$headers")
[ -n "$imports" ] || { echo "no imports found in $exe"; exit 1; }

# --- delay-load imports ---
# Each descriptor's name table of hint/name RVAs, ending in zero.
# shellcheck source=tests/pefile.sh
source "$(dirname "${BASH_SOURCE[0]}")/pefile.sh"
pe_open "$exe" || { echo "$exe: not a PE file"; exit 1; }
delayimports=""
for descoff in $(pe_delaydescriptors | sort -un); do
  nameoff=$(pe_offset "$(pe_u32 $((descoff + 4)))")
  intoff=$(pe_offset "$(pe_u32 $((descoff + 16)))")
  [ -n "$nameoff" ] && [ -n "$intoff" ] || continue
  dll=$(pe_cstring "$nameoff" | tr 'A-Z' 'a-z')
  n=0
  while :; do
    entry=$(pe_u32 $((intoff + 4 * n)))
    [ "$entry" != 0 ] || break
    if [ $((entry & 0x80000000)) != 0 ]; then
      delayimports+="$dll ordinal$((entry & 0xffff))"$'\n'
    else
      hintoff=$(pe_offset "$entry")
      [ -n "$hintoff" ] || { echo "delay import table of $dll is unreadable"; exit 1; }
      delayimports+="$dll $(pe_cstring $((hintoff + 2)))"$'\n'
    fi
    n=$((n + 1))
  done
done

# --- DLLs ---
for dll in $(cut -d' ' -f1 <<<"$imports" | sort -u); do
  case "$late" in
    *" $dll "*) echo "import: $dll must be loaded at run time, not imported"; bad=1 ;;
  esac
done

# --- every function against the allowlist ---
allowed=$(sed 's/#.*//' "$allowlist" | awk 'NF >= 3 { print tolower($1), $2 }' | sort -u)
while read -r dll function; do
  [ -n "$dll" ] || continue
  if grep -qxF "$dll $function" <<<"$allowed"; then
    echo "import: $dll $function"
  else
    echo "import not on the Windows XP allowlist: $dll $function"
    bad=1
  fi
done < <(printf '%s\n%s' "$imports" "$delayimports" | sort -u)
echo "$(grep -c . <<<"$imports") imports, $(grep -c . <<<"$delayimports" || true) delay-loaded"
exit $bad
