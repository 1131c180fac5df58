#!/usr/bin/env bash
# What a package says of itself, through scripts/pack.sh (native packer):
# version files against the version resource written, read back by an
# independent reader of PE resources (Python's pefile) and by the inspector;
# the refusals, which write nothing; the execution levels against the
# manifest written; the vendor's splash picture and text as resources, and
# their refusals; a package without the options unchanged by them; and an
# invoker package installed end to end under Wine by a standard user (a
# limited token, through runlimited). What the splash looks like is
# vendorsplash.sh's.
#   vendorpackage.sh BOOTSTRAP_EXE STANDIN_SETUP_EXE RUNLIMITED_EXE WORKDIR
set -uo pipefail
bare="$1"; standin="$2"; runlimited="$3"; work="$4"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export BOOTSTRAP_EXE="$bare"
rm -rf "$work" && mkdir -p "$work/src/setup/docs" "$work/src/app" "$work/out"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pack() { bash "$here/scripts/pack.sh" "$@" >"$work/pack.txt" 2>&1; }
inspect() { bash "$here/scripts/inspect.sh" "$@"; }
win() { echo "Z:${1//\//\\}"; }
# Debian's Python, where its pefile package is installed.
python=/usr/bin/python3
"$python" -c 'import pefile' || { echo "FAIL: Python's pefile is missing: run scripts/install.sh"; exit 1; }

cp "$standin" "$work/src/setup/rEdizo.exe"
cp "$here/examples/setup/LoaderIcon.ico" "$work/src/setup/LoaderIcon.ico"
printf '<setup><source path=""/></setup>' >"$work/src/setup/config.xml"
printf 'payload\r\n' >"$work/src/setup/docs/payload.txt"
printf 'application\r\n' >"$work/src/app/app.txt"

# What pefile reads of a program's version resource and manifest, as JSON:
# {"tables": {"040904b0": {...strings}}, "translations": [...],
#  "file": "a.b.c.d", "product": "a.b.c.d", "level": "..."}.
readpe() {
    "$python" - "$1" <<'EOF'
import json, re, sys
import pefile
pe = pefile.PE(sys.argv[1])
out = {"tables": {}, "translations": [], "file": None, "product": None, "level": None}
for info in getattr(pe, "FileInfo", []):
    for block in info:
        if block.Key == b"StringFileInfo":
            for table in block.StringTable:
                out["tables"][table.LangID.decode()] = {k.decode(): v.decode() for k, v in table.entries.items()}
        elif block.Key == b"VarFileInfo":
            for var in block.Var:
                out["translations"].append(var.entry.get(b"Translation"))
if hasattr(pe, "VS_FIXEDFILEINFO"):
    f = pe.VS_FIXEDFILEINFO[0]
    parts = lambda ms, ls: "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    out["file"] = parts(f.FileVersionMS, f.FileVersionLS)
    out["product"] = parts(f.ProductVersionMS, f.ProductVersionLS)
for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
    if kind.id == 24:
        leaf = kind.directory.entries[0].directory.entries[0].data.struct
        manifest = pe.get_data(leaf.OffsetToData, leaf.Size).decode("utf-8")
        found = re.search(r"requestedExecutionLevel[^>]*\blevel=[\"']([^\"']*)", manifest)
        out["level"] = found.group(1) if found else None
print(json.dumps(out, sort_keys=True, ensure_ascii=False))
EOF
}
# Compares a JSON value with the one expected: "same" or what differs.
jsonsame() {
    "$python" -c 'import json, sys; a, b = json.loads(sys.argv[1]), json.loads(sys.argv[2]); print("same" if a == b else "%r != %r" % (a, b))' "$1" "$2"
}

echo "== version files"
# (Characters beyond the BMP are read back by the unit tests: pefile reads a
# surrogate pair as two characters.)
# name | file text (printf format) | expected: table, strings as JSON, file and product versions
rows=(
    "complete|CompanyName=Example Ltd\nFileDescription=Example Setup\nFileVersion=1.2.3.4\nInternalName=setup\nLegalCopyright=(c) 2026 Example Ltd\nOriginalFilename=Setup.exe\nProductName=Example\nProductVersion=1.2\n|040904b0|{\"CompanyName\": \"Example Ltd\", \"FileDescription\": \"Example Setup\", \"FileVersion\": \"1.2.3.4\", \"InternalName\": \"setup\", \"LegalCopyright\": \"(c) 2026 Example Ltd\", \"OriginalFilename\": \"Setup.exe\", \"ProductName\": \"Example\", \"ProductVersion\": \"1.2\"}|1.2.3.4|1.2.0.0"
    "minimal|FileDescription=Example Setup\nFileVersion=7\nProductName=Example\nProductVersion=7.1\n|040904b0|{\"FileDescription\": \"Example Setup\", \"FileVersion\": \"7\", \"ProductName\": \"Example\", \"ProductVersion\": \"7.1\"}|7.0.0.0|7.1.0.0"
    "non_ascii|\xef\xbb\xbfCompanyName=示例公司\r\nFileDescription=Exämple Setup €\r\nFileVersion=2.0.1\r\nProductName=Exämple ✓\r\nProductVersion=2.0\r\nLanguage=0x0804\r\n|080404b0|{\"CompanyName\": \"示例公司\", \"FileDescription\": \"Exämple Setup €\", \"FileVersion\": \"2.0.1\", \"ProductName\": \"Exämple ✓\", \"ProductVersion\": \"2.0\"}|2.0.1.0|2.0.0.0"
)
for row in "${rows[@]}"; do
    IFS='|' read -r name text table strings file product <<<"$row"
    printf "$text" >"$work/$name.txt"
    out="$work/out/$name.exe"
    pack --version-info "$work/$name.txt" "$work/src" "$out" || { cat "$work/pack.txt"; fail "$name: pack.sh failed"; continue; }
    read=$(readpe "$out") || { fail "$name: pefile cannot read the package"; continue; }
    got=$("$python" -c 'import json, sys; print(json.dumps(json.loads(sys.argv[1])["tables"], ensure_ascii=False))' "$read")
    [ "$(jsonsame "$got" "{\"$table\": $strings}")" = same ] || fail "$name: pefile reads $(jsonsame "$got" "{\"$table\": $strings}")"
    translation="0x${table:0:4} 0x${table:4:4}"
    [ "$(jsonsame "$read" "$("$python" -c 'import json, sys; d = json.loads(sys.argv[1]); d.update(translations=[sys.argv[2]], file=sys.argv[3], product=sys.argv[4], level="requireAdministrator"); print(json.dumps(d))' "$read" "$translation" "$file" "$product")")" = same ] ||
        fail "$name: translation, fixed versions or level differ: $read"
    shown=$(inspect info --json "$out" | "$python" -c 'import json, sys; v = json.load(sys.stdin)["version"]; print(json.dumps([v["file"], v["product"], "%04x%04x" % (v["language"], v["codepage"]), v["strings"]], ensure_ascii=False))')
    [ "$(jsonsame "$shown" "[\"$file\", \"$product\", \"$table\", $strings]")" = same ] || fail "$name: the inspector shows $shown"
    inspect verify "$out" >"$work/verify.txt" || { cat "$work/verify.txt"; fail "$name: verify: exit $?"; }
done

echo "== refused version files"
# name | file text | what the packer says
refusals=(
    "missing_required_key|FileDescription=x\nFileVersion=1\nProductName=y\n|no ProductVersion line"
    "malformed_version|FileDescription=x\nFileVersion=1.2.3.4.5\n|line 2: FileVersion: not a version of one to four dot-separated numbers"
    "unknown_key|FileDescription=x\nCompany=y\n|line 2: Company: not a version string name"
)
for row in "${refusals[@]}"; do
    IFS='|' read -r name text says <<<"$row"
    printf "$text" >"$work/$name.txt"
    out="$work/out/$name.exe"
    if pack --version-info "$work/$name.txt" "$work/src" "$out"; then
        fail "$name: packed"
    else
        grep -qF "$says" "$work/pack.txt" || { cat "$work/pack.txt"; fail "$name: the refusal does not say '$says'"; }
    fi
    [ ! -e "$out" ] || fail "$name: $out was written"
done
ls -A "$work/out" | grep '^\.' >/dev/null && fail "temporary files left beside the output: $(ls -A "$work/out")"

echo "== execution levels"
pack "$work/src" "$work/out/plain.exe" || { cat "$work/pack.txt"; fail "pack.sh without options failed"; }
for row in administrator:requireAdministrator invoker:asInvoker highest:highestAvailable; do
    level=${row%%:*} value=${row#*:}
    out="$work/out/$level.exe"
    pack --execution-level "$level" "$work/src" "$out" || { cat "$work/pack.txt"; fail "$level: pack.sh failed"; continue; }
    read=$(readpe "$out")
    [ "$("$python" -c 'import json, sys; print(json.loads(sys.argv[1])["level"])' "$read")" = "$value" ] ||
        fail "$level: the manifest asks for another level: $read"
    [ "$(inspect info --json "$out" | "$python" -c 'import json, sys; print(json.load(sys.stdin)["execution_level"])')" = "$value" ] ||
        fail "$level: the inspector shows another level"
    inspect info "$out" | grep -x "execution level: $value ($level)" >/dev/null || fail "$level: inspect info does not say the level"
done
cmp -s "$work/out/plain.exe" "$work/out/administrator.exe" ||
    fail "--execution-level administrator changed the package (the program's own level)"
inspect info "$work/out/plain.exe" | grep -x "version: none" >/dev/null || fail "a package without --version-info has a version resource"
pack --execution-level nobody "$work/src" "$work/out/nobody.exe" && fail "an unknown level was taken"
[ ! -e "$work/out/nobody.exe" ] || fail "an unknown level wrote a package"

echo "== the vendor's splash"
convert -size 580x54 xc:'#00a000' "$work/panel.png" && convert -size 600x60 xc:'#00a000' "$work/large.png" ||
    fail "ImageMagick cannot make the pictures"
printf 'not a picture' >"$work/text.png"
text="Exämple 2.0 — 示例"
pack --splash-picture "$work/panel.png" --splash-text "$text" "$work/src" "$work/out/splash.exe" ||
    { cat "$work/pack.txt"; fail "pack.sh with the splash failed"; }
read=$(inspect info --json "$work/out/splash.exe" |
    "$python" -c 'import json, sys; d = json.load(sys.stdin); print(json.dumps([d["splash_picture"], d["splash_text"]], ensure_ascii=False))')
[ "$(jsonsame "$read" "[{\"width\": 580, \"height\": 54}, \"$text\"]")" = same ] || fail "the inspector shows the splash as $read"
# Independently: the resources as pefile finds them (RT_RCDATA 1001 and 1002).
got=$("$python" - "$work/out/splash.exe" <<'PY'
import sys
import pefile
pe = pefile.PE(sys.argv[1])
found = {}
for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
    if kind.id == 10:
        for name in kind.directory.entries:
            leaf = name.directory.entries[0].data.struct
            found[name.id] = pe.get_data(leaf.OffsetToData, leaf.Size)
print(found[1001] == open(sys.argv[1].replace("out/splash.exe", "panel.png"), "rb").read(), found[1002].decode("utf-16-le"))
PY
)
[ "$got" = "True $text" ] || fail "pefile finds the splash resources as: $got"
inspect info "$work/out/plain.exe" | grep -x "splash picture: the program's own" >/dev/null || fail "a package without --splash-picture has one"
inspect info "$work/out/plain.exe" | grep -x "splash text: the program's own" >/dev/null || fail "a package without --splash-text has one"
# name | options | what the packer says
splashrefusals=(
    "wrong_size|--splash-picture $work/large.png|large.png: 600x60 pixels; the splash picture must be the panel's size, 580x54"
    "not_png|--splash-picture $work/text.png|text.png: not a PNG picture"
    "text_too_long|--splash-text $(printf 'x%.0s' $(seq 1 201))|the splash text is longer than 200 UTF-16 units"
    "control_character|--splash-text $(printf 'a\tb')|the splash text holds a control character"
)
for row in "${splashrefusals[@]}"; do
    IFS='|' read -r name options says <<<"$row"
    read -r option value <<<"$options"
    out="$work/out/$name.exe"
    if pack "$option" "$value" "$work/src" "$out"; then
        fail "$name: packed"
    else
        grep -qF "$says" "$work/pack.txt" || { cat "$work/pack.txt"; fail "$name: the refusal does not say '$says'"; }
    fi
    [ ! -e "$out" ] || fail "$name: $out was written"
done

echo "== a damaged version resource"
# The fixed part's signature (0xFEEF04BD) of the complete row's package, zeroed.
damaged="$work/out/damaged.exe"
cp "$work/out/complete.exe" "$damaged"
at=$("$python" -c 'import sys; d = open(sys.argv[1], "rb").read(); print(d.index(bytes.fromhex("bd04effe")))' "$damaged")
printf '\0\0\0\0' | dd of="$damaged" bs=1 seek="$at" conv=notrunc status=none
inspect verify "$damaged" >"$work/verify.txt"
status=$?
[ $status = 1 ] || fail "verify of a damaged version resource: exit $status"
grep -qx "version resource: no fixed part with its signature" "$work/verify.txt" ||
    fail "verify does not name the damaged version resource: $(cat "$work/verify.txt")"

echo "== an invoker package installed by a standard user"
record="$work/record.txt"
mkdir -p "$work/tmp"
(cd "$work" && wine cmd /c "set TMP=$(win "$work/tmp")&& set TEMP=$(win "$work/tmp")&& set STANDIN_RECORD=$(win "$record")&& $(win "$runlimited") $(win "$work/out/invoker.exe") 1 x" >"$work/output.txt" 2>&1)
status=$?
[ "$status" = 0 ] || { tr -d '\r' <"$work/output.txt"; fail "installer exit code $status"; }
[ -f "$record" ] || fail "the setup program did not run"
tr -d '\r' <"$record" | grep -x "elevated=0" >/dev/null || fail "the setup program ran elevated: $(tr -d '\r' <"$record" | grep elevated)"
tr -d '\r' <"$record" | grep -x "VQNAUTOI=1" >/dev/null || fail "the setup program did not receive VQNAUTOI"
cmp -s "$work/src/setup/docs/payload.txt" "$work/tmp/setup/docs/payload.txt" || fail "setup/docs/payload.txt not extracted as packed"
grep -qF "invoker.exe" "$work/tmp/setup/config.xml" || fail "config.xml not stamped: $(cat "$work/tmp/setup/config.xml")"

[ $failures = 0 ] && echo "the packages say what their vendor chose"
rm -rf "$work"
exit $((failures > 0))
