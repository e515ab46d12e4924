#!/usr/bin/env bash
# Builds dpx and runs it on a fresh copy of the bundled example project.
# Usage: scripts/run-example.sh [yyyymmdd]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target dpx
example=$(ls -d examples/*/ | head -n 1)
rm -rf run && mkdir -p run && cp -r "$example". run/
cd run
status=0
../build/dpx "$@" || status=$?
echo
echo "dpx ended with exit status $status in $(pwd):"
ls -l snow1/*_swe.r2c snow_course_locations.xyz dpx_info.txt 2>/dev/null || true
exit $status
