#!/usr/bin/env bash
# Builds dpx and dpx-report, runs dpx on a fresh copy of the bundled example
# project and then dpx-report on the same survey, and says where the report is.
# Usage: scripts/run-example.sh [yyyymmdd]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target dpx dpx-report
example=$(ls -d examples/*/ | head -n 1)
rm -rf run && mkdir -p run && cp -r "$example". run/
cd run
status=0
../build/dpx "$@" || status=$?
echo
echo "dpx ended with exit status $status in $(pwd):"
ls -l snow1/*_swe.r2c snow_course_locations.xyz dpx_info.txt 2>/dev/null || true
[ $status -eq 0 ] || exit $status
echo
../build/dpx-report "$@" || status=$?
echo
echo "dpx-report ended with exit status $status."
if [ $status -eq 0 ]; then
  for folder in snow1/*_report; do
    echo "The report is in $(pwd)/$folder:"
    ls -l "$folder"
  done
fi
exit $status
