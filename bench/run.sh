#!/usr/bin/env bash
# Times dpx on a synthetic 500 x 500 project with 50 stations and 5 classes
# (over 300 MB of weight listing) and reports its peak memory.
# Usage: bench/run.sh [COLUMNS ROWS STATIONS CLASSES]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target dpx >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 bench/make_project.py "$work" "$@"
cd "$work"
/usr/bin/time -f "elapsed %e s, peak memory %M KiB" "$OLDPWD/build/dpx" > console.txt
tail -n 1 console.txt
ls -l dpx_info.txt snow1/20190315_swe.r2c
