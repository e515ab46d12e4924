#!/usr/bin/env bash
# Builds dpx and dpx-report for Linux and for Windows, runs both dpx builds
# on the end-to-end cases of tests/cases, the example project among them (the
# Windows build under wine, in a temporary wine prefix), and compares every
# file they write, the exit status and the console; then packs the download
# and checks it and the Windows-only behaviour (scripts/check-windows-exe.py),
# and runs README.txt's example from the unpacked package, dpx-report.exe
# among it, against the Linux builds (scripts/check-windows-report.py). CI
# runs this after the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-windows.sh
# One file each: no DLL beyond those every Windows has.
for exe in dist/dpx.exe dist/dpx-report.exe; do
  if x86_64-w64-mingw32-objdump -p "$exe" | grep -i 'DLL Name: lib'; then
    echo "$exe needs the DLLs above: it is not linked statically" >&2
    exit 1
  fi
done
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target dpx dpx-report
# Debian's wine64 package: the 64-bit loader, run directly (no 32-bit wine).
python3 scripts/compare-windows.py build/dpx dist/dpx.exe /usr/lib/wine/wine64
# The download package (made from the same dist/dpx.exe) and what only the
# Windows build has: resources, manifest, console window, command line.
zip=$(bash scripts/package-windows.sh | tail -n 1)
x86_64-w64-mingw32-g++-posix -O1 -municode -static -s -o build-windows/hold_file.exe tests/driver/windows/hold_file.cpp
python3 scripts/check-windows-exe.py build/dpx dist/dpx.exe "$zip" build-windows/hold_file.exe /usr/lib/wine/wine64
python3 scripts/check-windows-report.py build/dpx build/dpx-report "$zip" /usr/lib/wine/wine64
