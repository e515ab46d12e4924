#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for a while (60 s, or
# DPX_FUZZ_SECONDS) on its seed corpus. Fails on any finding: a crash, a
# sanitizer report, a leak, a timeout, an input that takes too much memory.
# New inputs go to a temporary folder; a finding's input is kept in
# build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
seconds=${DPX_FUZZ_SECONDS:-60}
jobs=$(nproc 2>/dev/null || echo 2)

CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDPX_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$jobs"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p build-fuzz/findings
failed=0
passed=0
# libFuzzer counts every feature it meets as rare and prunes that list only
# when a new feature turns up while the most common rare one has been seen
# more often than this threshold. Loading the corpus adds the features before
# any is seen that often, and from a complete corpus no new one may turn up
# for the whole minute: with the default (255) the list then keeps nearly all
# of them and is searched for each feature of each input, a fifth of the
# snow-course target's time. At 16 the list is pruned while the corpus loads.
rare=-entropic_feature_frequency_threshold=16
for target in event watershed pt2; do
  mkdir -p "$work/$target"
  log="$work/$target.log"
  if build-fuzz/${target}_fuzzer -max_total_time="$seconds" -dict="fuzz/$target.dict" -max_len=4096 "$rare" \
       -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$target-" \
       "$work/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
    echo "fuzz $target: $runs runs, $speed exec/s, $cov, no finding"
    passed=$((passed + 1))
  else
    echo "fuzz $target: FINDING"
    grep -v '^#[0-9]' "$log" | tail -80
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
