#!/usr/bin/env bash
# Times dpx-report --season on SURVEYS weekly surveys made from the example
# (the season's goal: 200 surveys within 10 s) and reports its peak memory;
# then, on a synthetic grid of COLUMNS x ROWS cells, the peak memory of a
# season of 40 surveys and of 120, which must not grow with the season's
# length but by what each survey keeps of its comparison (tens of kB): a few
# surveys' grids and the small multiples' 40 panels, not the season's grids.
# Usage: bench/season.sh [SURVEYS [METHOD [COLUMNS ROWS]]]
set -euo pipefail
cd "$(dirname "$0")/.."
surveys=${1:-200} method=${2:-auto} cols=${3:-250} rows=${4:-250}
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target dpx-report >/dev/null
report=$PWD/build/dpx-report
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs dpx-report --season in folder $1 and prints its time and peak memory.
season() {
  (cd "$1" && /usr/bin/time -v -o time.txt "$report" --season --method "$method" > season.txt)
  local elapsed peak
  elapsed=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$1/time.txt")
  peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$1/time.txt")
  echo "  $2: elapsed $elapsed, peak memory $peak KiB"
}

cp -r examples/tamarack_creek "$work/example"
python3 bench/make_season.py "$work/example" "$surveys"
echo "dpx-report --season --method $method on $surveys surveys of the example (goal: 10 s):"
for i in 1 2 3; do season "$work/example" "run $i"; done

python3 bench/make_project.py "$work/grid" "$cols" "$rows" 50 5 0 1 1 >/dev/null
cp -r "$work/grid" "$work/grid120"
python3 bench/make_season.py "$work/grid" 40
python3 bench/make_season.py "$work/grid120" 120
echo "the same on $cols x $rows cells, 50 stations, 5 classes (memory bounded by a few surveys' grids):"
season "$work/grid" "40 surveys"
season "$work/grid120" "120 surveys"
echo "load average now: $(cut -d' ' -f1-3 /proc/loadavg) (elapsed time grows when other work shares the 2 cores)"
