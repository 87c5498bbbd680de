#!/usr/bin/env bash
# Benchmark of the log pass: builds with the benchmarks into a build directory
# of its own, writes a synthetic log of about 2,000,000 lines (and one of
# 20,000), creates a fresh history in a scratch directory, and compares in
# the same run:
#   - the time of `p_zrt -P -Q -N` on the big log with `wc -l` on it, in
#     alternating pairs: the minimum and the median of the pairs' ratios
#     (target: a median of at most 2),
#   - the peak memory of `p_zrt -P -Q -N` on the small and the big log
#     (target: within 1 MiB of each other),
#   - the log pass in process with every history slot free, against reading
#     the log and counting its lines.
#
#   bash bench/log_pass.sh [lines]      (BENCH_RUNS=<n> pairs, default 15, at least 11)
# Exit code 0 when the targets are met, 2 when one is not.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
lines=${1:-2000000}
runs=${BENCH_RUNS:-15}
((runs >= 11)) || runs=11
build="$src/build-bench"
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S "$src" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTS_BUILD_BENCH=ON \
  -DTS_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
bin="$build/p_zrt"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tallyscribe-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
"$build/bench/make_log" "$lines" big.log 1
"$build/bench/make_log" 20000 small.log 2
printf 'AGREE\n' | "$bin" -R >/dev/null 2>&1 || true
for f in WMLOGHIS.DAT WMUPLHIS.DAT WMDNLHIS.DAT WMAKAHIS.DAT; do [ -f "$f" ] || : >"$f"; done

sync  # the logs just written must not be flushed while they are timed

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
measure="$build/bench/run_measured"
"$measure" 2 "$bin" -P -Q -N big.log >/dev/null  # warm the page cache
"$measure" 2 wc -l big.log >/dev/null
# The two commands take turns, so that both see the same state of the machine.
pass_times=() count_times=() rss_big=0
for ((i = 0; i < runs; i++)); do
  out=$("$measure" 1 "$bin" -P -Q -N big.log)
  pass_times+=("$(echo "$out" | field min_ms)")
  rss=$(echo "$out" | field max_rss_kib)
  ((rss > rss_big)) && rss_big=$rss
  count_times+=("$(echo "$("$measure" 1 wc -l big.log)" | field min_ms)")
done
rss_small=$("$measure" 3 "$bin" -P -Q -N small.log | field max_rss_kib)

big_lines=$(wc -l <big.log)
ratios=$(paste <(printf '%s\n' "${pass_times[@]}") <(printf '%s\n' "${count_times[@]}") |
  awk '{ printf "%.3f\n", $1 / $2 }')
ratio_min=$(echo "$ratios" | sort -n | head -1)
ratio_median=$(echo "$ratios" | median)
echo "log: $big_lines lines, $(($(stat -c %s big.log) / 1024)) KiB"
echo "p_zrt -P -Q -N: median $(printf '%s\n' "${pass_times[@]}" | median) ms of ${pass_times[*]}"
echo "wc -l:          median $(printf '%s\n' "${count_times[@]}" | median) ms of ${count_times[*]}"
echo "ratio p_zrt / wc -l over $runs pairs: minimum $ratio_min, median $ratio_median (target: median at most 2)"
echo "peak memory: $rss_small KiB for 20,000 lines, $rss_big KiB for $big_lines lines," \
  "difference $((rss_big - rss_small)) KiB (target within 1024)"
met=0
awk -v r="$ratio_median" 'BEGIN { exit !(r <= 2) }' || met=2
rss_diff=$((rss_big - rss_small))
((rss_diff <= 1024 && rss_diff >= -1024)) || met=2

echo "in process, every history slot free:"
"$build/bench/log_pass_bench" big.log --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null |
  grep -E '_median' || true
exit $met
