#!/usr/bin/env bash
# Runs a command as a new user would, on a fresh Debian machine: a root of
# RELEASE made with mmdebstrap, nothing in it but apt, git, ca-certificates,
# procps and sudo, its apt sources in LAYOUT, and a fresh clone of this
# repository's committed HEAD in /root/project, where COMMAND runs as root.
# Prints the command's output as it comes, then one line with its exit code
# and time, and exits with that code.
#
#   fresh.sh RELEASE LAYOUT COMMAND...
#     RELEASE  bookworm or trixie (or 12, 13)
#     LAYOUT   oneline: /etc/apt/sources.list with deb and deb-src lines, as
#              the Debian installer writes it; deb822: a deb822
#              /etc/apt/sources.list.d/debian.sources of binary entries, as
#              cloud images have it
#     e.g.     fresh.sh trixie oneline bash scripts/test.sh
#
# The root is made from the Debian mirrors this machine's own sources name
# (scripts/aptsources.sh); the host's apt configuration is never changed. It
# lives below FRESH_ROOT (default /var/tmp/bootstrap-fresh) and is deleted
# afterwards unless FRESH_KEEP=1. The command runs in a mount namespace of
# its own (proc, sys, dev and a tmpfs /run), so nothing stays mounted, and
# every process still running in the root when it ends is stopped.
# Needs root.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
say() { echo "fresh: $*" >&2; }

# The whole script is read before any of it runs (a run takes an hour, and
# bash reads a script as it goes: an edit meanwhile would be executed mid-line).
main() {
    [ $# -ge 3 ] || {
        echo "usage: fresh.sh RELEASE LAYOUT COMMAND..." >&2
        exit 2
    }
    release="$1" layout="$2"
    shift 2
    case "$release" in
    12) release=bookworm ;;
    13) release=trixie ;;
    esac
    case "$layout" in
    oneline | deb822) ;;
    *)
        say "unknown layout $layout (oneline or deb822)"
        exit 2
        ;;
    esac
    [ "$(id -u)" = 0 ] || {
        say "needs root (mmdebstrap, chroot)"
        exit 2
    }
    if ! command -v mmdebstrap >/dev/null; then
        say "installing mmdebstrap"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap >/dev/null
    fi

    # shellcheck source=scripts/aptsources.sh
    source "$here/scripts/aptsources.sh"
    base="${FRESH_ROOT:-/var/tmp/bootstrap-fresh}"
    mkdir -p "$base"
    work="$(mktemp -d "$base/$release-$layout.XXXXXX")"
    root="$work/root"
    cleanup() {
        local pids
        # Whatever fails here, the root still goes.
        set +e
        if [ -d "$root" ]; then
            # Whatever the command left running inside (a display, a wineserver, an
            # emulated machine) is ours: found by its root directory.
            pids="$(for p in /proc/[0-9]*; do [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && echo "${p#/proc/}"; done)"
            [ -z "$pids" ] || kill $pids 2>/dev/null || true
        fi
        if [ "${FRESH_KEEP:-0}" = 1 ]; then say "kept $root"; else rm -rf "$work"; fi
    }
    trap cleanup EXIT

    # The mirrors for the root's own apt (and for mmdebstrap): the release's
    # entries in the layout asked for.
    case "$layout" in
    oneline)
        sources="$work/sources.list"
        { aptsources_write "$release" oneline deb && aptsources_write "$release" oneline deb-src; } >"$sources" || {
            say "no Debian archive entry in this machine's apt sources to make the root from"
            exit 1
        }
        ;;
    deb822)
        sources="$work/debian.sources"
        aptsources_write "$release" deb822 deb >"$sources" || {
            say "no Debian archive entry in this machine's apt sources to make the root from"
            exit 1
        }
        ;;
    esac

    say "making a $release root with $layout sources in $root"
    started=$SECONDS
    # The layout is laid down after mmdebstrap, which writes its own form.
    if ! mmdebstrap --quiet --mode=root --variant=minbase --include=apt,git,ca-certificates,procps,sudo \
        --customize-hook='rm -f "$1/etc/apt/sources.list" "$1"/etc/apt/sources.list.d/*' \
        --customize-hook="$(
            if [ "$layout" = oneline ]; then
                echo "cp '$sources' \"\$1/etc/apt/sources.list\""
            else
                echo "cp '$sources' \"\$1/etc/apt/sources.list.d/debian.sources\""
            fi
        )" \
        "$release" "$root" "$sources" >&2; then
        say "mmdebstrap could not make the $release root"
        exit 1
    fi
    git clone -q --no-local "$here" "$root/root/project"
    say "root made in $((SECONDS - started)) s; running: $*"

    command="$(printf ' %q' "$@")"
    status=0
    started=$SECONDS
    unshare --mount --propagation private bash -c '
        root="$1"
        shift
        mount -t proc proc "$root/proc"
        mount -t sysfs sysfs "$root/sys"
        mount --rbind /dev "$root/dev"
        mount -t tmpfs tmpfs "$root/run"
        cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
        exec chroot "$root" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            bash -c "cd /root/project && $1"
    ' fresh "$root" "$command" </dev/null || status=$?
    echo "fresh: $release $layout: $*: exit $status after $((SECONDS - started)) s"
    exit "$status"
}

main "$@"
