#!/usr/bin/env bash
# The cost a nightly cron job pays: a storing run (p_zrt -P -Q, which saves
# the history with its flushes and empties the log) on the 282-line sample
# log, repeated, against /bin/true run the same way. Before every run the
# log is copied back outside the timed part, so each run stores the sample
# anew. Then a breakdown of where the run's time goes: the same run without
# storing (-N), the help screen alone (-H: start, one screen, end), the system calls of one storing
# run (strace -c, when strace is there) and the dynamic loader's share
# (LD_DEBUG=statistics). The archive's share: the same storing run by a
# build that writes no archive (TS_WITHOUT_ARCHIVE, in build-bench-noarchive),
# taking turns with the real one.
#
#   bash bench/small_runs.sh [runs]       (default 200)
#
# Builds into build-bench (TS_BENCH_BUILD overrides) with the benchmarks on.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${TS_BENCH_BUILD:-$src/build-bench}
runs=${1:-200}
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S "$src" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTS_BUILD_BENCH=ON \
  -DTS_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target p_zrt run_measured >/dev/null
bin="$build/p_zrt"
measure="$build/bench/run_measured"
noarchive_build=${TS_BENCH_NOARCHIVE_BUILD:-$src/build-bench-noarchive}
cmake -S "$src" -B "$noarchive_build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTS_BUILD_TESTS=OFF \
  -DTS_WITHOUT_ARCHIVE=ON >/dev/null
cmake --build "$noarchive_build" --target p_zrt >/dev/null
noarchive_bin="$noarchive_build/p_zrt"

work=$(mktemp -d "${TMPDIR:-/tmp}/tallyscribe-small.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$src/sample/WM.LOG" sample.log
printf 'AGREE\n' | "$bin" -R >/dev/null 2>&1
"$measure" --restore sample.log WM.LOG 5 "$bin" -P -Q WM.LOG >/dev/null  # warm up, and check it runs

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
line() {  # line LABEL OUTPUT
  printf '%-34s median %7.3f ms, mean %7.3f ms, best %7.3f ms\n' "$1" "$(echo "$2" | field median_ms)" \
    "$(echo "$2" | field mean_ms)" "$(echo "$2" | field min_ms)"
}
# The storing run and /bin/true take turns in rounds of 20, so that both see
# the same state of the machine.
store_all=() true_all=() nosave_all=() version_all=() noarchive_all=()
rounds=$(((runs + 19) / 20))
for ((r = 0; r < rounds; r++)); do
  store_all+=("$("$measure" --restore sample.log WM.LOG 20 "$bin" -P -Q WM.LOG | field mean_ms)")
  true_all+=("$("$measure" --restore sample.log WM.LOG 20 /bin/true | field mean_ms)")
  nosave_all+=("$("$measure" --restore sample.log WM.LOG 20 "$bin" -P -Q -N WM.LOG | field mean_ms)")
  version_all+=("$("$measure" 20 "$bin" -H | field mean_ms)")
  noarchive_all+=("$("$measure" --restore sample.log WM.LOG 20 "$noarchive_bin" -P -Q WM.LOG | field mean_ms)")
done
mean() { awk '{ s += $1 } END { printf "%.3f", s / NR }'; }
store=$(printf '%s\n' "${store_all[@]}" | mean)
base=$(printf '%s\n' "${true_all[@]}" | mean)
nosave=$(printf '%s\n' "${nosave_all[@]}" | mean)
version=$(printf '%s\n' "${version_all[@]}" | mean)
noarchive=$(printf '%s\n' "${noarchive_all[@]}" | mean)
# The spread of the archive's share over the rounds (each a mean of 20 runs).
archive_share=$(paste <(printf '%s\n' "${store_all[@]}") <(printf '%s\n' "${noarchive_all[@]}") |
  awk '{ print $1 - $2 }' | sort -g | awk '{ v[NR] = $1 } END { printf "median %.3f ms, rounds from %.3f to %.3f ms", v[int((NR + 1) / 2)], v[1], v[NR] }')
echo "$((rounds * 20)) runs each, on $(wc -l <sample.log) log lines; mean time per run:"
printf '  %-40s %7.3f ms\n' "/bin/true" "$base" "p_zrt -P -Q (storing run)" "$store" \
  "p_zrt -P -Q -N (the same, nothing stored)" "$nosave" "p_zrt -H (start, help screen, end)" "$version" \
  "p_zrt -P -Q, a build without the archive" "$noarchive"
echo "the archive's writes per storing run (with archive - without, per round of 20): $archive_share"
awk -v s="$store" -v b="$base" -v n="$nosave" -v v="$version" 'BEGIN {
  printf "storing run / /bin/true: %.2f\n", s / b
  printf "breakdown over /bin/true: start, a screen and end %.3f ms; history load and log pass %.3f ms; save and emptying %.3f ms\n",
    v - b, n - v, s - n }'

if command -v strace >/dev/null 2>&1; then
  cp sample.log WM.LOG
  echo "system calls of one storing run, by wall time (strace -c -w; strace itself slows each call):"
  strace -c -w -S time -o strace.txt "$bin" -P -Q WM.LOG >/dev/null 2>&1 </dev/null || true
  sed -n '1,2p;/^-/d;3,14p' strace.txt | sed 's/^/  /'
  tail -n 1 strace.txt | sed 's/^/  /'
fi
cp sample.log WM.LOG
LD_DEBUG=statistics "$bin" -P -Q WM.LOG 2>&1 >/dev/null </dev/null | grep -m2 -E 'total startup time|relocation:' |
  sed 's/^[0-9: \t]*/  dynamic loader: /'
