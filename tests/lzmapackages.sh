#!/usr/bin/env bash
# The packages the LZMA installer tests install under Wine: one tree packed
# by the native packer (scripts/pack.sh) with deflate, with LZMA and solid,
# and the tree itself beside them to compare with what the installer
# writes; and a tree of 32-bit programs packed solid, whose blocks pass
# through the x86 filter.
#   lzmapackages.sh BOOTSTRAP_EXE STANDIN_SETUP_EXE OUTDIR
# OUTDIR/src (the tree), OUTDIR/deflate.exe, OUTDIR/lzma.exe,
# OUTDIR/solid.exe; OUTDIR/x86src and OUTDIR/solidx86.exe.
set -euo pipefail
bare="$1"; standin="$2"; out="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export BOOTSTRAP_EXE="$bare"
rm -rf "$out" && mkdir -p "$out/src/setup/docs/deeper" "$out/src/setup/bin" "$out/src/app"
src="$out/src"
cp "$standin" "$src/setup/rEdizo.exe"
cp "$here/examples/setup/LoaderIcon.ico" "$src/setup/LoaderIcon.ico"
printf '<setup><source path=""/></setup>' >"$src/setup/config.xml"
seq 1 200000 >"$src/setup/docs/deeper/numbers.txt"
: >"$src/setup/docs/empty.txt"
# Executables, as the trees of our users hold them; noise that LZMA cannot
# shrink (deflated instead).
cp "$bare" "$src/setup/bin/program.dll"
head -c 65536 /dev/urandom >"$src/setup/bin/noise.bin"
# A run of LZMA entries of several sizes one after the other, which the
# installer's read-ahead decodes side by side.
mkdir -p "$src/setup/text"
for n in 30000 200000 5000 120000 60000 90000; do seq 1 "$n" >"$src/setup/text/upto$n.txt"; done
# Many more, large and small mixed, so that the memory the workers share
# fills up and wraps around again and again.
mkdir -p "$src/setup/mixed"
n=7
for i in $(seq 10 49); do
    n=$(((n * 7919 + 13) % 150000 + 1))
    seq 1 "$n" >"$src/setup/mixed/part$i.txt"
done
printf 'application\r\n' >"$src/app/app.txt"
for method in deflate lzma solid; do
    bash "$here/scripts/pack.sh" --method "$method" "$src" "$out/$method.exe" >"$out/$method.txt" 2>&1 ||
        { cat "$out/$method.txt"; exit 1; }
done

# Programs marked as 32-bit x86 ones (the machine field of their PE header),
# whatever width this build is: the packer filters blocks of them.
x86="$out/x86src"
mkdir -p "$x86/setup/bin" "$x86/app"
cp "$standin" "$x86/setup/rEdizo.exe"
printf '<setup><source path=""/></setup>' >"$x86/setup/config.xml"
printf 'application\r\n' >"$x86/app/app.txt"
pe=$(od -An -tu4 -j60 -N4 "$bare" | tr -d ' ')
for i in 1 2 3 4 5 6; do
    cp "$bare" "$x86/setup/bin/program$i.dll"
    # A little of each copy differs, as builds of one program do.
    printf 'copy %d' "$i" | dd of="$x86/setup/bin/program$i.dll" bs=1 seek=$((4096 + i * 512)) conv=notrunc status=none
    printf '\x4c\x01' | dd of="$x86/setup/bin/program$i.dll" bs=1 seek=$((pe + 4)) conv=notrunc status=none
done
bash "$here/scripts/pack.sh" --method solid "$x86" "$out/solidx86.exe" >"$out/solidx86.txt" 2>&1 ||
    { cat "$out/solidx86.txt"; exit 1; }
echo "lzma packages made in $out"
