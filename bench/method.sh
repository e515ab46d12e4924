#!/usr/bin/env bash
# The methods' cost: dpx --method METHOD (default kriging_elevation) against
# plain dpx on the 500 x 500 bench job (100 stations, 10 classes), its
# watershed's elevations named Elev. Runs each RUNS times, alternating, with
# a sync before every run, and prints both medians of the elapsed time, the
# CPU times and the ratio (goal: at most 1.2).
#
# Usage: bench/method.sh [RUNS [METHOD [field]]]   (defaults 3 and kriging_elevation)
# The station values are random, without spatial structure (most classes'
# variograms are a pure nugget); with "field" they follow elevation and a
# smooth field, so that every class has a variogram with a range.
# The project goes to bench/work/500x500-elev or 500x500-elev-field
# (DPX_BENCH_DIR moves bench/work).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
method=${2:-kriging_elevation}
field=${3:-}
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target dpx >/dev/null
dpx=$PWD/build/dpx
work=${DPX_BENCH_DIR:-$PWD/bench/work}
if [ "$field" = field ]; then
  dir="$work/500x500-elev-field"
  [ -f "$dir/event/event.evt" ] || python3 bench/make_project.py "$dir" 500 500 100 10 0 1 1
else
  dir="$work/500x500-elev"
  [ -f "$dir/event/event.evt" ] || python3 bench/make_project.py "$dir" 500 500 100 10 0 1
fi

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
outputs=(dpx_info.txt snow_course_locations.xyz weight.chk fort.98 snow1/20190315_swe.r2c console.txt)

# timed ARGS...: one run of dpx in the project; prints "elapsed user system".
timed() {
  (cd "$dir" && rm -f "${outputs[@]}")
  sync
  local t
  t=$(cd "$dir" && /usr/bin/time -f "%e %U %S" "$dpx" "$@" 2>&1 >console.txt | tail -n 1)
  tail -n 1 "$dir/console.txt" | grep -qx "Normal ending" || { echo "dpx $* failed in $dir" >&2; exit 1; }
  echo "$t"
}

plain_e="" plain_u="" plain_s="" method_e="" method_u="" method_s=""
for ((i = 1; i <= runs; i++)); do
  read -r e u s <<<"$(timed)"
  plain_e+=" $e" plain_u+=" $u" plain_s+=" $s"
  read -r e u s <<<"$(timed --method "$method")"
  method_e+=" $e" method_u+=" $u" method_s+=" $s"
done
(cd "$dir" && rm -f "${outputs[@]}")
p=$(echo "$plain_e" | median)
m=$(echo "$method_e" | median)
echo "job 500 x 500 cells, 100 stations, 10 classes${field:+ (values with spatial structure)}, $runs runs each"
echo "  dpx                   median $p s   (runs:$plain_e)   CPU user $(echo "$plain_u" | median) s, system $(echo "$plain_s" | median) s"
echo "  dpx --method $method  median $m s   (runs:$method_e)   CPU user $(echo "$method_u" | median) s, system $(echo "$method_s" | median) s"
echo "  ratio: $(ratio "$m" "$p")   (goal <= 1.2)"
uptime | sed 's/^ */load: /'
