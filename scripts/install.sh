#!/usr/bin/env bash
# Brings everything the project needs onto a Debian machine; skips what is there.
# Safe to run again. Run as root (or with sudo available).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$here/.deps"
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
# shellcheck source=scripts/host.sh
source "$here/scripts/host.sh"
host_choose install.sh || exit 2
# shellcheck source=scripts/aptsources.sh
source "$here/scripts/aptsources.sh"

# The 32-bit compiler always: the shipped program is built and checked on
# every host. The Wine of the chosen path; the 64-bit path adds the 64-bit
# compiler for the tests' build and needs no i386 packages.
packages=(
  g++-mingw-w64-i686 mingw-w64-tools
  googletest cmake ninja-build dpkg-dev locales
  xvfb matchbox-window-manager x11-utils xdotool
  imagemagick fonts-wqy-microhei
  clang clang-format zip osslsigncode openssl zlib1g-dev
  libarchive-tools python3-pefile
)
if [ "$BOOTSTRAP_WINE_BITS" = 32 ]; then
  packages+=(wine wine32)
else
  packages+=(wine wine64 g++-mingw-w64-x86-64)
fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# The sanitizers' and libFuzzer's runtime of the machine's clang: its package
# carries clang's major version (libclang-rt-14-dev with Debian 12's clang,
# -19- with Debian 13's), read from the installed clang or, before it is
# installed, from the version the clang package depends on. Empty when
# neither says.
clangruntime() {
  local major
  major="$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n1)"
  [ -n "$major" ] || major="$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n1)"
  [ -z "$major" ] || echo "libclang-rt-$major-dev"
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
runtime="$(clangruntime)"
if [ -n "$runtime" ]; then
  installed "$runtime" || missing+=("$runtime")
fi

need_src=0
if [ ! -f "$deps/minizip/unzip.c" ] || [ ! -f "$deps/zlib/deflate.c" ]; then need_src=1; fi
if [ ! -f "$deps/lzma/LzmaDec.c" ] || [ ! -f "$deps/lzma/LzFindMt.c" ]; then need_src=1; fi

# Source entries for the release's Debian archive, from the mirrors the
# machine's own binary entries name (scripts/aptsources.sh), in a file of
# their own; none when the machine has them already.
add_deb_src() {
  local out=/etc/apt/sources.list.d/bootstrap-deb-src.sources codename tmp
  [ -f "$out" ] && return 0
  codename="$(aptsources_codename)"
  if aptsources_entries | awk -v c="$codename" '$1 == "deb-src" && $3 == c && ("," $4 ",") ~ /,main,/ { found = 1 } END { exit !found }'; then
    return 0
  fi
  tmp="$(mktemp)"
  if ! aptsources_write "$codename" deb822 deb-src >"$tmp"; then
    rm -f "$tmp"
    echo "install.sh: no Debian archive entry for ${codename:-this release} in /etc/apt/sources.list or /etc/apt/sources.list.d/: the zlib and 7zip sources cannot be downloaded" >&2
    exit 1
  fi
  $SUDO install -m 644 "$tmp" "$out"
  rm -f "$tmp"
}

if [ ${#missing[@]} -gt 0 ] || [ $need_src = 1 ]; then
  if [ "$BOOTSTRAP_WINE_BITS" = 32 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  [ $need_src = 1 ] && add_deb_src
  $SUDO apt-get update -qq
  if [ -z "$runtime" ]; then
    runtime="$(clangruntime)"
    [ -n "$runtime" ] && ! installed "$runtime" && missing+=("$runtime")
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    echo "install.sh: installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi
[ -n "$runtime" ] || echo "install.sh: no clang runtime package found for the machine's clang; the fuzz preset's sanitizers may not link" >&2

# Downloads the newest source of a Debian source package that the mirror
# still carries (security suites often lag) into a new directory: its path.
fetch_source() {
  local package="$1" work
  work="$(mktemp -d)"
  if ! (cd "$work" && apt-get source -qq --download-only "$package" >/dev/null 2>&1); then
    for v in $(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -u); do
      rm -f "$work"/*
      if (cd "$work" && apt-get source -qq --download-only "$package=$v" >/dev/null 2>&1); then break; fi
    done
  fi
  echo "$work"
}

# zlib itself (for the Windows program) and minizip 1.1 from contrib/minizip,
# both from Debian's zlib source package.
if [ ! -f "$deps/minizip/unzip.c" ] || [ ! -f "$deps/zlib/deflate.c" ]; then
  work="$(fetch_source zlib)"
  orig="$(ls "$work"/zlib_*.orig.tar.* | head -n1)"
  mkdir -p "$deps/minizip" "$deps/zlib"
  tar -xf "$orig" -C "$work"
  top="$(ls -d "$work"/zlib-* | head -n1)"
  cp "$top"/*.c "$top"/*.h "$deps/zlib/"
  src="$(ls -d "$work"/zlib-*/contrib/minizip | head -n1)"
  for f in ioapi.c ioapi.h zip.c zip.h unzip.c unzip.h crypt.h iowin32.h; do
    [ -f "$src/$f" ] && cp "$src/$f" "$deps/minizip/"
  done
  rm -rf "$work"
fi

# The LZMA SDK (public domain) for ZIP entries of method 14, from Debian's
# 7zip source package: the decoder (the installer's), the encoder with its
# match finder and its threads (the native packer's) and the headers they
# include, nothing else.
if [ ! -f "$deps/lzma/LzmaDec.c" ] || [ ! -f "$deps/lzma/LzFindMt.c" ]; then
  work="$(fetch_source 7zip)"
  orig="$(ls "$work"/7zip_*.orig.tar.* | head -n1)"
  mkdir -p "$work/src" "$deps/lzma"
  tar -xf "$orig" -C "$work/src"
  sdk="$(dirname "$(find "$work/src" -path '*/C/LzmaDec.c' | head -n1)")"
  for f in LzmaDec.c LzmaDec.h LzmaEnc.c LzmaEnc.h LzFind.c LzFind.h LzHash.h CpuArch.c CpuArch.h \
    LzFindMt.c LzFindMt.h LzFindOpt.c Threads.c Threads.h 7zVersion.h 7zTypes.h Precomp.h Compiler.h 7zWindows.h; do
    [ -f "$sdk/$f" ] && cp "$sdk/$f" "$deps/lzma/"
  done
  rm -rf "$work"
fi

# A Chinese locale (GBK) for the tests that run Wine with that ANSI code page.
if ! grep -qi '^zh_CN\.gbk$' <<<"$(locale -a 2>/dev/null)"; then
  $SUDO localedef -i zh_CN -f GBK zh_CN.GBK >/dev/null 2>&1 || echo "install.sh: could not make the zh_CN.GBK locale"
fi

# A 32-bit Wine prefix needs the i386 loader; make sure the binary is reachable.
if ! command -v wine >/dev/null 2>&1 && [ -x /usr/lib/wine/wine ]; then
  $SUDO ln -sf /usr/lib/wine/wine /usr/local/bin/wine
fi
echo "install.sh: ready"
