#!/usr/bin/env bash
# The apt sources reader (scripts/aptsources.sh) over a table of machines'
# sources: one-line, deb822 and both, with source entries, switched-off and
# foreign ones, with and without a security mirror, and none of Debian's.
# Each row is a directory of tests/fixtures/aptsources holding the machine's
# etc/ and what must be read from it (expected): every entry, the mirrors,
# and the entries written from them for the emulated machine's release in
# both layouts.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/aptsources.sh
source "$here/scripts/aptsources.sh"
failures=0
for row in "$here"/tests/fixtures/aptsources/*/; do
    name="$(basename "$row")"
    export APTSOURCES_ROOT="$row"
    actual="$({
        echo "# entries"
        aptsources_entries
        echo "# mirrors"
        aptsources_mirrors || echo "none (exit $?)"
        for layout in oneline deb822; do
            echo "# bookworm $layout"
            aptsources_write bookworm "$layout" || echo "none (exit $?)"
        done
    } 2>&1)"
    if diff -u "$row/expected" <(printf '%s\n' "$actual") >"$row.diff" 2>&1; then
        echo "ok: $name"
    else
        echo "FAIL: $name"
        cat "$row.diff"
        failures=$((failures + 1))
    fi
    rm -f "$row.diff"
done
echo "$(($(ls -d "$here"/tests/fixtures/aptsources/*/ | wc -l) - failures)) passed, $failures failed"
[ "$failures" = 0 ]
