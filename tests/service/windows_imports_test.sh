#!/usr/bin/env bash
# The Windows program is one file: it may import only DLLs that every
# Windows system has, none of the compiler's runtime or of a library.
#
# Usage: windows_imports_test.sh WINDOWS_EXE
# Exits 77 (skipped) when the program or objdump is missing.
set -uo pipefail
exe=$1
objdump=x86_64-w64-mingw32-objdump
command -v "$objdump" > /dev/null || { echo "SKIP: no $objdump"; exit 77; }
[ -f "$exe" ] || { echo "SKIP: no $exe (scripts/build-windows makes it)"; exit 77; }

system_dlls=" advapi32.dll bcrypt.dll crypt32.dll kernel32.dll msvcrt.dll mswsock.dll ntdll.dll psapi.dll shell32.dll user32.dll ws2_32.dll "
imports=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
[ -n "$imports" ] || { echo "FAIL: no imports read from $exe"; exit 1; }
status=0
for dll in $imports; do
  if [[ "$system_dlls" == *" $dll "* ]]; then
    echo "ok: $dll"
  else
    echo "FAIL: $exe imports $dll"
    status=1
  fi
done
exit $status
