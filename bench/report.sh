#!/usr/bin/env bash
# Times dpx-report on a synthetic 500 x 500 project with 100 stations and 10
# classes (the report's speed goal: at most 3 s) and reports its peak memory.
# Every distribution method is compared by leave-one-out in every run; the
# maps show METHOD (default legacy; a kriging method adds its standard
# deviation maps and GeoTIFF).
# Usage: bench/report.sh [COLUMNS ROWS STATIONS CLASSES [RUNS [METHOD]]]
set -euo pipefail
cd "$(dirname "$0")/.."
cols=${1:-500} rows=${2:-500} stations=${3:-100} classes=${4:-10} runs=${5:-5} method=${6:-legacy}
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target dpx-report >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 bench/make_project.py "$work" "$cols" "$rows" "$stations" "$classes" 0 1
cd "$work"
echo "dpx-report --method $method on $cols x $rows cells, $stations stations, $classes classes ($runs runs):"
for i in $(seq "$runs"); do
  /usr/bin/time -f "%e %U %S %M" -o time.txt "$OLDPWD/build/dpx-report" --method "$method" > summary.txt
  read -r elapsed user sys peak < time.txt
  echo "  run $i: elapsed $elapsed s (user $user s, system $sys s), peak memory $peak KiB"
  echo "$elapsed" >> elapsed.txt
done
echo "median elapsed: $(sort -n elapsed.txt | awk '{a[NR]=$1} END {print (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2)}') s (goal: at most 3 s)"
echo "load average now: $(cut -d' ' -f1-3 /proc/loadavg) (elapsed time grows when other work shares the 2 cores)"
ls -l snow1/20190315_swe_report
