#!/usr/bin/env bash
# The weight-listing benchmark. Generates a synthetic project of 500 x 500
# cells with 100 stations and 10 classes (about 1.25 GB of weight listing in
# dpx_info.txt) and the same with 1000 x 1000 cells, then for each:
#   - runs dpx RUNS times and `dd if=/dev/zero bs=1M` writing the same
#     number of bytes into the same folder RUNS times, alternating, with a
#     sync before every run, and prints both medians and their ratio
#     (goal: at most 1.5);
#   - prints dpx's peak memory against the station weights and the
#     station-relevance array it needs (goal: at most 1.2 times);
# and last the growth of dpx's median from 500 x 500 to 1000 x 1000
# (4 times the cells; goal: at most 4.2 times), beside dd's growth for the
# same bytes and the growth of dpx's user CPU time. A third job, 500 x 500 with
# one station in ten missing from each class (so no class can keep the
# weights of the class before), shows what a survey with gaps costs.
# Times are elapsed (wall-clock) seconds from /usr/bin/time; the medians of
# user and system CPU time are printed beside them, as the elapsed times of a
# shared machine depend on what else runs.
#
# Usage: bench/run.sh [RUNS [BIG_RUNS]]   (defaults 5 and 3)
# The projects go to bench/work/ (not committed; DPX_BENCH_DIR moves it) and
# are kept for the next run; every output is removed after its run.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
big_runs=${2:-3}
stations=100
classes=10
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target dpx >/dev/null
dpx=$PWD/build/dpx
work=${DPX_BENCH_DIR:-$PWD/bench/work}
mkdir -p "$work"

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# job COLUMNS ROWS RUNS [GAPS]: measures one project; sets dpx_median.
job() {
  local cols=$1 rows=$2 n=$3 gaps=${4:-0}
  local dir="$work/${cols}x${rows}"
  [ "$gaps" = 1 ] && dir+="-gaps"
  if [ ! -f "$dir/event/event.evt" ]; then
    python3 bench/make_project.py "$dir" "$cols" "$rows" "$stations" "$classes" "$gaps"
  fi
  local outputs=(dpx_info.txt snow_course_locations.xyz weight.chk fort.98 snow1/20190315_swe.r2c dd.out console.txt)
  local dpx_times="" dd_times="" peaks="" bytes=0 dpx_user="" dpx_sys="" dd_user="" dd_sys=""
  for ((i = 1; i <= n; i++)); do
    (cd "$dir" && rm -f "${outputs[@]}")
    sync
    local t
    t=$(cd "$dir" && /usr/bin/time -f "%e %U %S %M" "$dpx" 2>&1 >console.txt | tail -n 1)
    tail -n 1 "$dir/console.txt" | grep -qx "Normal ending" || { echo "dpx failed in $dir" >&2; exit 1; }
    read -r e u s m <<<"$t"
    dpx_times+=" $e" dpx_user+=" $u" dpx_sys+=" $s" peaks+=" $m"
    bytes=$(cd "$dir" && cat dpx_info.txt snow_course_locations.xyz weight.chk fort.98 snow1/20190315_swe.r2c | wc -c)
    (cd "$dir" && rm -f "${outputs[@]}")
    sync
    t=$(/usr/bin/time -f "%e %U %S" dd if=/dev/zero of="$dir/dd.out" bs=1M count="$bytes" iflag=count_bytes 2>&1 | tail -n 1)
    read -r e u s <<<"$t"
    dd_times+=" $e" dd_user+=" $u" dd_sys+=" $s"
  done
  (cd "$dir" && rm -f "${outputs[@]}")
  dpx_median=$(echo "$dpx_times" | median)
  dd_median=$(echo "$dd_times" | median)
  dpx_user_median=$(echo "$dpx_user" | median)
  local peak arrays
  peak=$(echo "$peaks" | tr ' ' '\n' | grep . | sort -g | tail -n 1)
  arrays=$((cols * rows * stations * 5))  # 4-byte weights and 1-byte relevance flags per cell and station
  local what="$stations stations, $classes classes"
  [ "$gaps" = 1 ] && what+=", one station in ten without a value in each class"
  echo "job $cols x $rows cells, $what: $(ratio "$bytes" 1000000) MB written per run, $n runs each"
  echo "  dpx  median $dpx_median s   (runs:$dpx_times)   CPU user $(echo "$dpx_user" | median) s, system $(echo "$dpx_sys" | median) s"
  echo "  dd   median $dd_median s   (runs:$dd_times)   CPU user $(echo "$dd_user" | median) s, system $(echo "$dd_sys" | median) s"
  echo "  ratio dpx / dd: $(ratio "$dpx_median" "$dd_median")   (goal <= 1.5)"
  echo "  dpx peak memory $(ratio "$((peak * 1024))" 1000000) MB; station weights + station relevance $(ratio "$arrays" 1000000) MB; ratio $(ratio "$((peak * 1024))" "$arrays")   (goal <= 1.2)"
}

job 500 500 "$runs"
small=$dpx_median
small_dd=$dd_median
small_user=$dpx_user_median
job 1000 1000 "$big_runs"
echo "scaling: dpx median at 1000 x 1000 / at 500 x 500: $(ratio "$dpx_median" "$small")   (goal <= 4.2)"
echo "  dd's median grew $(ratio "$dd_median" "$small_dd") times for the same bytes; dpx's grew $(ratio "$(ratio "$dpx_median" "$small")" "$(ratio "$dd_median" "$small_dd")") times as much as dd's"
echo "  dpx's CPU user time grew $(ratio "$dpx_user_median" "$small_user") times"
job 500 500 "$runs" 1
uptime | sed 's/^ */load: /'
