#!/usr/bin/env bash
# The .scr is one GUI program that runs on a clean Windows: it imports only the system DLLs a saver
# of its kind needs (no C++ runtime or thread library DLLs beside it), and it carries its
# resources: the sheet, the icon, its display name and a version record.
set -u
scr=$1
objdump=x86_64-w64-mingw32-objdump
failed=0
fail() { echo "FAIL: $*"; failed=1; }

[ -f "$scr" ] || { echo "FAIL: no program at $scr (build the windows preset first)"; echo "0 passed, 1 failed"; exit 1; }

headers=$($objdump -p "$scr")
imports=$(echo "$headers" | sed -n 's/^\s*DLL Name: //p' | tr 'a-z' 'A-Z' | sort -u | tr '\n' ' ')
expected="DDRAW.DLL GDI32.DLL KERNEL32.DLL MSVCRT.DLL OLE32.DLL USER32.DLL "
[ "$imports" = "$expected" ] || fail "imports are '$imports', expected '$expected'"

echo "$headers" | grep -Eq '^Subsystem\s+0*2\b' || fail "not a GUI subsystem program"
echo "$headers" | grep -Eq '^Magic\s+020b' || fail "not a 64-bit (PE32+) program"

# The resource directory: bitmap CHARA, icon group 108, string table, version, all present.
rsrc=$(x86_64-w64-mingw32-windres -i "$scr" -O rc 2>/dev/null)
echo "$rsrc" | grep -B3 '^"CHARA" 2 ' | grep -q '^LANGUAGE 17, 1' ||
  fail "no Japanese bitmap resource CHARA"
echo "$rsrc" | grep -q '^108 14 ' || fail "no icon group 108"
echo "$rsrc" | grep -q 'STRINGTABLE' || fail "no string table"
echo "$rsrc" | grep -q 'VERSIONINFO' || fail "no version record"

if [ $failed -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi
exit $failed
