#!/usr/bin/env bash
# What this machine's apt sources say of the Debian archive, in whichever
# layout they are written: the one-line /etc/apt/sources.list and
# sources.list.d/*.list, the deb822 sources.list.d/*.sources, or both. The
# scripts that make Debian roots of their own (the emulated machine, fresh
# machines) and the install script's source entries take the mirror from
# here, so that no host name is written anywhere but in the machine's own
# configuration.
#
# Sourced; every function reads the tree below APTSOURCES_ROOT (default /),
# which lets the tests hand it sources files of their own.
#
#   aptsources_entries             every enabled entry, one line per type,
#                                  address and suite:
#                                  TYPE URI SUITE COMPONENTS SIGNED-BY
#                                  (components joined by commas; "-" when
#                                  the entry names no key)
#   aptsources_codename            the machine's release codename
#   aptsources_mirrors [CODENAME]  "archive URI" and, when the machine has
#                                  one, "security URI": the Debian archive
#                                  entries of the release
#   aptsources_write RELEASE LAYOUT [TYPE]
#                                  the release's entries (main, -updates and,
#                                  where the machine has a security mirror,
#                                  -security) on those mirrors, as a one-line
#                                  sources.list ("oneline") or a deb822
#                                  debian.sources ("deb822"); TYPE is deb
#                                  (default) or deb-src
#
# Debian archive entries are told from others (a vendor's repository, the
# project's own) by their suite, the release's codename with -updates,
# -security or /updates after it, and component main; an entry that names a
# key must name the Debian archive keyring.

aptsources_root() { printf '%s' "${APTSOURCES_ROOT:-/}" | sed 's:/*$::'; }

aptsources_entries() {
    local root f
    root="$(aptsources_root)"
    for f in "$root/etc/apt/sources.list" "$root"/etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        # deb [ options ] uri suite [component ...]
        awk '
            { sub(/#.*/, "") }
            $1 != "deb" && $1 != "deb-src" { next }
            {
                type = $1; line = $0; sub(/^[ \t]*[^ \t]+[ \t]+/, "", line)
                key = "-"
                if (substr(line, 1, 1) == "[") {
                    end = index(line, "]")
                    if (!end) next
                    options = substr(line, 2, end - 2); line = substr(line, end + 1)
                    n = split(options, opt, /[ \t]+/)
                    for (i = 1; i <= n; i++) if (opt[i] ~ /^signed-by=/) key = substr(opt[i], 11)
                }
                n = split(line, word, /[ \t]+/)
                k = 0
                for (i = 1; i <= n; i++) if (word[i] != "") w[++k] = word[i]
                if (k < 2) next
                components = (k >= 3) ? w[3] : ""
                for (i = 4; i <= k; i++) components = components "," w[i]
                print type, w[1], w[2], (components == "" ? "-" : components), key
            }' "$f"
    done
    for f in "$root"/etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        # Stanzas of "Field: value" lines, a value continued on indented
        # lines (a key given inline spans many), separated by blank lines.
        awk '
            function flush(   t, u, s, nt, nu, ns, types, uris, suites, key, components) {
                if (field["types"] != "" && tolower(field["enabled"]) != "no") {
                    key = field["signed-by"]; sub(/^[ \t]+/, "", key); sub(/[ \t].*/, "", key)
                    if (key == "" || key ~ /^-----BEGIN/) key = (key == "" ? "-" : "inline")
                    components = field["components"]
                    gsub(/^[ \t]+|[ \t]+$/, "", components); gsub(/[ \t]+/, ",", components)
                    if (components == "") components = "-"
                    nt = split(field["types"], types, /[ \t]+/)
                    nu = split(field["uris"], uris, /[ \t]+/)
                    ns = split(field["suites"], suites, /[ \t]+/)
                    for (t = 1; t <= nt; t++) for (u = 1; u <= nu; u++) for (s = 1; s <= ns; s++)
                        if (types[t] != "" && uris[u] != "" && suites[s] != "")
                            print types[t], uris[u], suites[s], components, key
                }
                delete field; last = ""
            }
            /^[ \t]*#/ { next }
            /^[ \t]*$/ { flush(); next }
            /^[ \t]/ { if (last != "") field[last] = field[last] " " $0; next }
            {
                colon = index($0, ":")
                if (!colon) next
                last = tolower(substr($0, 1, colon - 1))
                field[last] = substr($0, colon + 1)
                if (last != "signed-by") gsub(/^[ \t]+|[ \t]+$/, "", field[last])
            }
            END { flush() }' "$f"
    done
}

aptsources_codename() {
    local root release
    root="$(aptsources_root)"
    release="$(sed -n 's/^VERSION_CODENAME=//p' "$root/etc/os-release" 2>/dev/null | tr -d '"' | head -n1)"
    # Testing and unstable name no codename of their own in every version.
    [ -n "$release" ] || release="$(sed -n 's/^PRETTY_NAME=.*\/\([a-z]*\)"*$/\1/p' "$root/etc/os-release" 2>/dev/null)"
    printf '%s\n' "$release"
}

aptsources_mirrors() {
    local codename="${1:-}"
    [ -n "$codename" ] || codename="$(aptsources_codename)"
    [ -n "$codename" ] || return 1
    aptsources_entries | awk -v c="$codename" '
        $1 != "deb" { next }
        $5 != "-" && $5 !~ /debian-archive-keyring/ { next }
        ("," $4 ",") !~ /,main,/ { next }
        $3 == c && archive == "" { archive = $2 }
        ($3 == c "-security" || $3 == c "/updates") && security == "" { security = $2 }
        END {
            if (archive == "") exit 1
            print "archive", archive
            if (security != "") print "security", security
        }'
}

aptsources_write() {
    local release="$1" layout="$2" type="${3:-deb}" mirrors archive security
    mirrors="$(aptsources_mirrors)" || return 1
    archive="$(awk '$1 == "archive" { print $2 }' <<<"$mirrors")"
    security="$(awk '$1 == "security" { print $2 }' <<<"$mirrors")"
    case "$layout" in
    oneline)
        echo "$type $archive $release main"
        echo "$type $archive $release-updates main"
        [ -z "$security" ] || echo "$type $security $release-security main"
        ;;
    deb822)
        printf 'Types: %s\nURIs: %s\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
            "$type" "$archive" "$release" "$release"
        [ -z "$security" ] ||
            printf '\nTypes: %s\nURIs: %s\nSuites: %s-security\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
                "$type" "$security" "$release"
        ;;
    *)
        echo "aptsources: unknown layout $layout (oneline or deb822)" >&2
        return 2
        ;;
    esac
}
