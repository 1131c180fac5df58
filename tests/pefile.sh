#!/usr/bin/env bash
# Reading a Windows program's file for the static checks (checkimports.sh,
# checkwritable.sh): its sections, data directories and delay-load
# descriptors, PE32 and PE32+ alike. Sourced; reads the file only.
#
#   pe_open EXE          reads the headers; false when EXE is no PE file.
#                        Sets pe_exe, pe_width (PE32 or PE32+) and, per
#                        section, pe_names, pe_rvas, pe_sizes (virtual),
#                        pe_raws, pe_offsets and pe_flags
#   pe_u32 OFFSET        the little-endian 32-bit value at a file offset
#   pe_cstring OFFSET    the zero-ended string at a file offset
#   pe_directory N       "RVA SIZE" of data directory N
#   pe_section RVA       the index of the section that holds RVA, or nothing
#   pe_offset RVA        the file offset of RVA, or nothing
#   pe_writable INDEX    true when that section is mapped writable
#   pe_delaydescriptors  the file offsets of the delay-load descriptors, one
#                        a line

pe_u32() { od -An -tu4 -j "$1" -N4 "$pe_exe" | tr -d ' '; }
pe_u16() { od -An -tu2 -j "$1" -N2 "$pe_exe" | tr -d ' '; }
pe_cstring() { dd if="$pe_exe" bs=1 skip="$1" count=256 status=none | tr '\0' '\n' | sed -n 1p; }

pe_open() {
    pe_exe="$1"
    local pe count optsize opt table at i
    pe=$(pe_u32 60)
    [ "$(od -An -c -j "$pe" -N4 "$pe_exe" | tr -d ' ')" = 'PE\0\0' ] || return 1
    count=$(pe_u16 $((pe + 6)))
    optsize=$(pe_u16 $((pe + 20)))
    opt=$((pe + 24))
    case "$(pe_u16 "$opt")" in
    267) pe_dirs=$((opt + 96)) pe_width=PE32 ;;
    523) pe_dirs=$((opt + 112)) pe_width=PE32+ ;;
    *) return 1 ;;
    esac
    pe_names=() pe_rvas=() pe_sizes=() pe_raws=() pe_offsets=() pe_flags=()
    table=$((opt + optsize))
    for ((i = 0; i < count; i++)); do
        at=$((table + 40 * i))
        pe_names+=("$(dd if="$pe_exe" bs=1 skip="$at" count=8 status=none | tr -d '\0')")
        pe_sizes+=("$(pe_u32 $((at + 8)))")
        pe_rvas+=("$(pe_u32 $((at + 12)))")
        pe_raws+=("$(pe_u32 $((at + 16)))")
        pe_offsets+=("$(pe_u32 $((at + 20)))")
        pe_flags+=("$(pe_u32 $((at + 36)))")
    done
}

pe_directory() { echo "$(pe_u32 $((pe_dirs + 8 * $1))) $(pe_u32 $((pe_dirs + 8 * $1 + 4)))"; }

pe_section() {
    local i
    for i in "${!pe_rvas[@]}"; do
        if [ "$1" -ge "${pe_rvas[i]}" ] &&
            [ "$1" -lt $((pe_rvas[i] + (pe_sizes[i] > pe_raws[i] ? pe_sizes[i] : pe_raws[i]))) ]; then
            echo "$i"
            return
        fi
    done
}

pe_offset() {
    local i
    i=$(pe_section "$1")
    [ -z "$i" ] || echo $((pe_offsets[i] + $1 - pe_rvas[i]))
}

pe_writable() { [ $((pe_flags[$1] & 0x80000000)) != 0 ]; }

# Through the delay import directory when the linker filled it, and
# otherwise the way the run-time helper finds them (dlltool's tables have no
# directory entry): a descriptor (attributes 1 = RVAs, then the DLL name's
# RVA) for each DLL name in the file.
pe_delaydescriptors() {
    local rva at nameoff i
    read -r rva _ < <(pe_directory 13)
    if [ "$rva" != 0 ]; then
        at=$(pe_offset "$rva")
        while [ -n "$at" ] && [ "$(pe_u32 $((at + 4)))" != 0 ]; do
            echo "$at"
            at=$((at + 32))
        done
    fi
    while IFS=: read -r nameoff _; do
        for i in "${!pe_offsets[@]}"; do
            if [ "$nameoff" -ge "${pe_offsets[i]}" ] && [ "$nameoff" -lt $((pe_offsets[i] + pe_raws[i])) ]; then
                rva=$((pe_rvas[i] + nameoff - pe_offsets[i]))
                grep -obUaP "\\x01\\x00\\x00\\x00$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((rva & 255)) \
                    $(((rva >> 8) & 255)) $(((rva >> 16) & 255)) $(((rva >> 24) & 255)))" "$pe_exe" |
                    cut -d: -f1 | while read -r at; do [ $((at % 4)) != 0 ] || echo "$at"; done
            fi
        done
    done < <(grep -obUaP '[A-Za-z0-9_.-]+\.[dD][lL][lL](?=\x00)' "$pe_exe")
}
