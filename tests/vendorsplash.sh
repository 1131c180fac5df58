#!/usr/bin/env bash
# A package with the vendor's splash (scripts/pack.sh --splash-picture
# --splash-text) installs under Wine, and its window, captured over a white
# desktop, shows the vendor's picture and message the way the program shows
# its own: the vendor's green through the same translucency, white behind
# the same rounded corners, the message in light grey near the top and
# running wider than the program's own (a long Latin line, not eleven
# Chinese characters), the strip running; and the setup program runs.
#   vendorsplash.sh BOOTSTRAP_EXE STANDIN_SETUP_EXE WORKDIR
set -uo pipefail
bare="$1"; standin="$2"; work="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export BOOTSTRAP_EXE="$bare"
rm -rf "$work" && mkdir -p "$work/src/setup/filler"
failures=0
check() {  # check DESCRIPTION CONDITION
    if [ "$2" = 1 ]; then echo "ok: $1"; else echo "FAIL: $1"; failures=$((failures + 1)); fi
}
fx() {  # fx FILE EXPRESSION (ImageMagick 7 prints a line "list" first)
    convert "$1" -format "%[fx:$2]" info: | tail -n 1
}

cp "$standin" "$work/src/setup/rEdizo.exe"
cp "$here/examples/setup/LoaderIcon.ico" "$work/src/setup/LoaderIcon.ico"
printf '<setup><source path=""/></setup>' >"$work/src/setup/config.xml"
# A few thousand small files keep the window up while it is captured.
for i in $(seq 1 3000); do printf 'filler file %05d\r\n' "$i" >"$work/src/setup/filler/f$i.txt"; done
convert -size 580x54 xc:'#00a000' "$work/panel.png" || { echo "FAIL: ImageMagick cannot make the picture"; exit 1; }
bash "$here/scripts/pack.sh" --splash-picture "$work/panel.png" \
    --splash-text "The vendor's own message runs right across the panel" \
    "$work/src" "$work/package.exe" >"$work/pack.txt" 2>&1 || { cat "$work/pack.txt"; echo "FAIL: packing"; exit 1; }

shots="$work/screens"
mkdir -p "$shots"
# Wine hands the Unix environment to the programs it starts.
export STANDIN_RECORD="Z:${work//\//\\}\\record.txt"
SCREENSHOTS_BACKDROP=white bash "$here/scripts/screenshots.sh" "$shots" "Morvane安装程序" -- "$work/package.exe" ||
    { echo "FAIL: no screenshots"; exit 1; }
after="$shots/after2-window.png"
check "the package ended with exit code 0" "$([ "$(tr -d '\r\n' <"$shots/program-exit.txt")" = 0 ] && echo 1 || echo 0)"
check "the window is 580 x 54" "$(fx "$after" 'w==580 && h==54')"
for p in "0,0" "579,0" "0,53" "579,53"; do
    check "white desktop in the corner at $p" "$(fx "$after" "p{$p}.r>0.97 && p{$p}.g>0.97 && p{$p}.b>0.97")"
done
# Away from the text and the strip: the vendor's green over the white, not
# the program's neutral grey.
for p in "100,40" "560,10" "20,48" "290,45"; do
    check "green panel at $p" "$(fx "$after" "p{$p}.g>p{$p}.r+0.08 && p{$p}.g>p{$p}.b+0.08")"
done
# The message: light grey pixels near the top, from further left to
# further right than the program's own message reaches (about x 215..365).
greycolumns() {  # greycolumns FILE: the x of every column with light grey text in the top rows
    convert "$1" -crop 580x22+0+0 +repage txt:- |
        awk -F'[,: ()]+' 'NR > 1 && $3 > 160 && $3 < 245 && ($3 - $4) < 31 && ($4 - $3) < 31 && ($4 - $5) < 31 && ($5 - $4) < 31 { print $1 }' |
        sort -n | uniq
}
columns="$(greycolumns "$after")"
left="$(echo "$columns" | head -n 1)"
right="$(echo "$columns" | tail -n 1)"
check "the vendor's message near the top (grey from x ${left:-none} to ${right:-none})" \
    "$([ -n "$left" ] && [ "$left" -lt 150 ] && [ "$right" -gt 430 ] && echo 1 || echo 0)"
check "the strip's track at its left end" "$(fx "$after" 'p{41,26}.b > p{41,26}.r + 0.05')"
# grep reads the whole record (no -q): one that stops at the first match
# ends tr with SIGPIPE once the record outgrows the pipe, and pipefail
# makes that a failure.
check "the setup program ran" "$(tr -d '\r' <"$work/record.txt" 2>/dev/null | grep "^cmdline=.*rEdizo.exe" >/dev/null && echo 1 || echo 0)"

[ $failures = 0 ] && echo "the vendor's splash is shown"
[ $failures = 0 ] && rm -rf "$work"
exit $((failures > 0))
