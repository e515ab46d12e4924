#!/usr/bin/env bash
# Speed at any network size: for 1 000, 2 000, 5 000 and 20 000 stations on
# 50 x 50 cells (5 classes, the watershed's elevations named Elev, station
# values that follow elevation and a smooth field, as snow does), the
# elapsed seconds of plain dpx (the legacy weighting), dpx --method auto
# (every method's leave-one-out first) and dpx-report, each the median of
# RUNS runs (alternating, a sync before each), with the median user + system
# CPU seconds beside them; then auto's and dpx-report's times over the
# legacy run's (goal at 2 000 stations: at most 3 each). Last, bench/method.sh's
# kriging_elevation job with spatial structure (500 x 500 cells, 100
# stations, 10 classes; goal: at most 1.5 times plain dpx).
#
# Usage: bench/scale.sh [RUNS [SIZES]]   (defaults 3 and "1000 2000 5000 20000")
# The projects go to bench/work/scale-N (DPX_BENCH_DIR moves bench/work) and
# are kept for the next run. With SCALE_ONLY=1 the method.sh job is left out;
# DPX_BUILD_DIR times the programs of another build as they are (an earlier
# version, say).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
sizes=${2:-"1000 2000 5000 20000"}
build=${DPX_BUILD_DIR:-}
if [ -z "$build" ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j2 --target dpx dpx-report >/dev/null
  build=$PWD/build
fi
dpx=$build/dpx
report=$build/dpx-report
work=${DPX_BENCH_DIR:-$PWD/bench/work}
mkdir -p "$work"

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
outputs=(dpx_info.txt snow_course_locations.xyz weight.chk fort.98 snow1/20190315_swe.r2c snow1/20190315_swe_report console.txt)

# timed DIR PROGRAM ARGS...: one run in the project; prints "elapsed cpu".
timed() {
  local dir=$1
  shift
  (cd "$dir" && rm -rf "${outputs[@]}")
  sync
  local t
  t=$(cd "$dir" && /usr/bin/time -f "%e %U %S" "$@" 2>&1 >console.txt | tail -n 1)
  if [ "$1" = "$report" ]; then
    [ -f "$dir/snow1/20190315_swe_report/report.txt" ] || { echo "$* failed in $dir" >&2; exit 1; }
  else
    tail -n 1 "$dir/console.txt" | grep -qx "Normal ending" || { echo "$* failed in $dir" >&2; exit 1; }
  fi
  local e u s
  read -r e u s <<<"$t"
  echo "$e $(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')"
}

printf '%-9s %-20s %-20s %-20s %-9s %s\n' stations "legacy s (cpu)" "auto s (cpu)" "dpx-report s (cpu)" auto/leg report/leg
for n in $sizes; do
  dir="$work/scale-$n"
  [ -f "$dir/event/event.evt" ] || python3 bench/make_project.py "$dir" 50 50 "$n" 5 0 1 1
  declare -A elapsed=() cpu=() med=() med_cpu=()
  for ((i = 1; i <= runs; i++)); do
    for what in legacy auto report; do
      case $what in
      legacy) read -r t c <<<"$(timed "$dir" "$dpx")" ;;
      auto) read -r t c <<<"$(timed "$dir" "$dpx" --method auto)" ;;
      report) read -r t c <<<"$(timed "$dir" "$report")" ;;
      esac
      elapsed[$what]+=" $t"
      cpu[$what]+=" $c"
    done
  done
  (cd "$dir" && rm -rf "${outputs[@]}")
  for what in legacy auto report; do
    med[$what]=$(echo "${elapsed[$what]}" | median)
    med_cpu[$what]=$(echo "${cpu[$what]}" | median)
  done
  printf '%-9s %-20s %-20s %-20s %-9s %s\n' "$n" "${med[legacy]} (${med_cpu[legacy]})" "${med[auto]} (${med_cpu[auto]})" \
    "${med[report]} (${med_cpu[report]})" "$(ratio "${med[auto]}" "${med[legacy]}")" "$(ratio "${med[report]}" "${med[legacy]}")"
  unset elapsed cpu med med_cpu
done
uptime | sed 's/^ */load: /'
if [ "${SCALE_ONLY:-0}" != 1 ]; then
  echo "kriging_elevation with spatial structure (bench/method.sh $runs kriging_elevation field):"
  DPX_BENCH_DIR=$work bash bench/method.sh "$runs" kriging_elevation field | sed 's/^/  /'
fi
