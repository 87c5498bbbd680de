#!/usr/bin/env bash
# Benchmark of the log pass: builds with the benchmarks into a build directory
# of its own, writes synthetic logs in writes of 1 MiB (about 2,000,000
# lines, one of 20,000, and one of 2,000,000 lines whose every area line
# names an area of its own), creates a fresh history in a scratch directory,
# and compares in the same run, each log read once just before its timing:
#   - every processor (the pass uses at most 8 threads): `p_zrt -P -Q -N` on
#     the big log against `wc -l` and against a line count on 8 threads
#     (count_lines), in alternating rounds; min, median and max of the
#     rounds' ratios (target: a median of at most 1.0 times `wc -l`),
#   - held to one processor (taskset -c TS_BENCH_CPU, default 3): the same
#     pass against `wc -l`, both pinned (target: a median of at most 4.0),
#   - the processor time (user + system) of the spread pass against that of
#     the pass held to one processor (target: at most 1.5 times),
#   - wall and processor milliseconds and context switches of every command,
#   - the peak memory of the pass on the 20,000-line log, the big log and the
#     log of distinct areas (targets: within 1 MiB and within 16 MiB of the
#     small one),
#   - the log pass in process with every history slot free.
#
#   bash bench/log_pass.sh [lines]      (BENCH_RUNS=<n> rounds, default 21, at least 11)
# Exit code 0 when the targets are met, 2 when one is not.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
lines=${1:-2000000}
runs=${BENCH_RUNS:-21}
((runs >= 11)) || runs=11
build="$src/build-bench"
jobs=$(nproc)
((jobs <= 8)) || jobs=8
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S "$src" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTS_BUILD_BENCH=ON \
  -DTS_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
bin="$build/p_zrt"
measure="$build/bench/run_measured"
count8=("$build/bench/count_lines" 8)

cpu=${TS_BENCH_CPU:-3}
pin=()
if command -v taskset >/dev/null 2>&1; then
  allowed=$(taskset -pc $$ | sed 's/.*: //')
  # The wanted processor if the shell may use it, else the first it may.
  if ! taskset -c "$cpu" true 2>/dev/null; then cpu=$(echo "$allowed" | sed 's/[,-].*//'); fi
  pin=(taskset -c "$cpu")
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tallyscribe-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
"$build/bench/make_log" "$lines" big.log 1
"$build/bench/make_log" 20000 small.log 2
"$build/bench/make_log" "$lines" distinct.log 3 distinct
printf 'AGREE\n' | "$bin" -R >/dev/null 2>&1 || true
for f in WMLOGHIS.DAT WMUPLHIS.DAT WMDNLHIS.DAT WMAKAHIS.DAT; do [ -f "$f" ] || : >"$f"; done
sync  # the logs just written must not be flushed while they are timed

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
stats() {  # min, median, max of the numbers on standard input
  sort -n | awk '{ v[NR] = $1 } END { printf "min %s, median %s, max %s", v[1], v[int((NR + 1) / 2)], v[NR] }'
}
ratios() { paste <(printf '%s\n' "${!1}") <(printf '%s\n' "${!2}") | awk '{ printf "%.3f\n", $1 / $2 }'; }
warm() { cat "$@" >/dev/null; }  # the file read once, so that it is in the page cache

# One timed run of a command: its wall ms, processor ms and context switches
# are appended to the arrays <name>_wall, <name>_cpu and <name>_csw.
run_one() {
  local name=$1 out
  shift
  out=$("$measure" 1 "$@")
  eval "${name}_wall+=(\"$(echo "$out" | field min_ms)\")"
  eval "${name}_cpu+=(\"$(echo "$out" | field cpu_ms)\")"
  eval "${name}_csw+=(\"$(echo "$out" | field switches)\")"
}
describe() {  # describe <label> <name>
  local wall="$2_wall[@]" cputime="$2_cpu[@]" csw="$2_csw[@]"
  printf '  %-28s wall ms %s; cpu ms median %s; context switches median %s\n' "$1" \
    "$(printf '%s\n' "${!wall}" | stats)" "$(printf '%s\n' "${!cputime}" | median)" \
    "$(printf '%s\n' "${!csw}" | median)"
}

big_lines=$(wc -l <big.log)
echo "log: $big_lines lines, $(($(stat -c %s big.log) / 1024)) KiB; $runs rounds;" \
  "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors; $(date -u '+%Y-%m-%d %H:%M UTC')"

# Every processor: the three commands take turns, so that all see the same
# state of the machine.
warm big.log
"$measure" 2 "$bin" -P -Q -N big.log >/dev/null
"$measure" 2 wc -l big.log >/dev/null
"$measure" 2 "${count8[@]}" big.log >/dev/null
all_wall=() all_cpu=() all_csw=() wc_wall=() wc_cpu=() wc_csw=() c8_wall=() c8_cpu=() c8_csw=()
for ((i = 0; i < runs; i++)); do
  run_one all "$bin" -P -Q -N big.log
  run_one wc wc -l big.log
  run_one c8 "${count8[@]}" big.log
done
all_ratio=$(ratios all_wall[@] wc_wall[@])
c8_ratio=$(ratios all_wall[@] c8_wall[@])

# Held to one processor, both pinned.
warm big.log
"$measure" 2 "${pin[@]}" "$bin" -P -Q -N big.log >/dev/null
one_wall=() one_cpu=() one_csw=() wc1_wall=() wc1_cpu=() wc1_csw=()
for ((i = 0; i < runs; i++)); do
  run_one one "${pin[@]}" "$bin" -P -Q -N big.log
  run_one wc1 "${pin[@]}" wc -l big.log
done
one_ratio=$(ratios one_wall[@] wc1_wall[@])
cpu_all=$(printf '%s\n' "${all_cpu[@]}" | median)
cpu_one=$(printf '%s\n' "${one_cpu[@]}" | median)
cpu_ratio=$(awk -v a="$cpu_all" -v b="$cpu_one" 'BEGIN { printf "%.2f", a / b }')

# Peak memory.
warm small.log
rss_small=$("$measure" 3 "$bin" -P -Q -N small.log | field max_rss_kib)
warm big.log
rss_big=$("$measure" 3 "$bin" -P -Q -N big.log | field max_rss_kib)
warm distinct.log
distinct_out=$("$measure" 3 "$bin" -P -Q -N distinct.log)
rss_distinct=$(echo "$distinct_out" | field max_rss_kib)

echo "every processor (at most 8 threads):"
describe "p_zrt -P -Q -N" all
describe "wc -l" wc
describe "count_lines 8" c8
echo "  ratio p_zrt / wc -l:         $(echo "$all_ratio" | stats) (target: median at most 1.0)"
echo "  ratio p_zrt / count_lines 8: $(echo "$c8_ratio" | stats)"
echo "held to one processor (${pin[*]:-not pinned: no taskset}):"
describe "p_zrt -P -Q -N" one
describe "wc -l" wc1
echo "  ratio p_zrt / wc -l:         $(echo "$one_ratio" | stats) (target: median at most 4.0)"
echo "cpu time, every processor / one processor: $cpu_all / $cpu_one ms = $cpu_ratio (target at most 1.5)"
echo "peak memory: $rss_small KiB for 20,000 lines, $rss_big KiB for $big_lines lines" \
  "(difference $((rss_big - rss_small)) KiB, target within 1024), $rss_distinct KiB for $big_lines lines" \
  "of distinct areas (difference $((rss_distinct - rss_small)) KiB, target within 16384;" \
  "wall $(echo "$distinct_out" | field median_ms) ms)"

met=0
awk -v r="$(echo "$all_ratio" | median)" 'BEGIN { exit !(r <= 1.0) }' || met=2
awk -v r="$(echo "$one_ratio" | median)" 'BEGIN { exit !(r <= 4.0) }' || met=2
awk -v r="$cpu_ratio" 'BEGIN { exit !(r <= 1.5) }' || met=2
rss_diff=$((rss_big - rss_small))
((rss_diff <= 1024 && rss_diff >= -1024)) || met=2
(((rss_distinct - rss_small) <= 16384)) || met=2

echo "in process, every history slot free:"
warm big.log
"$build/bench/log_pass_bench" big.log --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null |
  grep -E '_median' || true
exit $met
