#!/usr/bin/env bash
# Speed of the status screen on a real terminal: a long log pass whose key
# lines scroll through the progress pane all the time, shown in an 80 x 25
# tmux window (p_zrt -P -N), against the same pass without screen output
# (p_zrt -P -N -Q) on the same log in the same window, the two runs of each
# repetition one after the other. The machine's other work only ever adds
# time, so the verdict compares the best runs; the medians, and the median
# of the repetitions' own ratios, are printed beside them. The target is a
# ratio of at most 1.2.
#
#   bash bench/screen_speed.sh [lines] [repetitions]
#
# Builds into build-bench (TS_BENCH_BUILD overrides) with the benchmarks on.
# Every run is pinned to one processor (TS_BENCH_CPU, default 1) when taskset
# is there: the processors of a shared machine can differ in speed.
# Exit code 0 when the ratio meets the target, 2 when it does not.
set -euo pipefail
export LC_ALL=C.UTF-8
src=$(cd "$(dirname "$0")/.." && pwd)
build=${TS_BENCH_BUILD:-$src/build-bench}
lines=${1:-400000}
reps=${2:-15}
target=1.2
pin=""
if command -v taskset >/dev/null && [ "$(nproc)" -gt 1 ]; then pin="taskset -c ${TS_BENCH_CPU:-1}"; fi

command -v tmux >/dev/null || { echo "tmux is needed" >&2; exit 1; }
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTS_BUILD_BENCH=ON -DTS_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target p_zrt make_log >/dev/null
bin="$build/p_zrt"

work=$(mktemp -d)
socket="tallyscribe-bench-$$"
tm() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tm kill-server >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

# A log without errors and duplicates, so that no alert pauses the pass.
cd "$work"
"$build/bench/make_log" "$lines" raw.log
LC_ALL=C grep -v -a -e ' duplicat' -e '^\*  Error -' raw.log >WM.LOG
rm raw.log
printf 'AGREE\n' | "$bin" -R >/dev/null
echo "log: $(wc -l <WM.LOG) lines, $(LC_ALL=C grep -c -a '^#    Conf:' WM.LOG) area lines," \
  "$(LC_ALL=C grep -c -a '^!  From' WM.LOG) inbound and $(LC_ALL=C grep -c -a '^  Packing' WM.LOG) outbound packets"

# -N keeps the log and stores nothing, so every run sees the same input.
# Each run's wall-clock time, and its processor time (user + system).
cat >run.sh <<SCRIPT
cd '$work'
TIMEFORMAT='%3R %3U %3S'
for ((i = 0; i < $reps; i++)); do
  for mode in quiet shown; do
    if [ \$mode = quiet ]; then set -- -P -N -Q; else set -- -P -N; fi
    { time $pin '$bin' "\$@" || echo "\$mode: exit \$?" >>failed; } 2>time.out
    read -r real user sys <time.out
    echo "\$mode \$real \$user \$sys" >>times
  done
done
touch done
exec sleep 600
SCRIPT
tm new-session -d -s bench -x 80 -y 25 "bash '$work/run.sh'"
tm resize-window -t bench -x 80 -y 25 2>/dev/null || true
waited=0
until [ -e done ]; do
  if ! tm has-session -t bench 2>/dev/null || ((++waited > 6000)); then
    echo "the runs in tmux did not finish" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -e failed ]; then
  cat failed >&2
  exit 1
fi

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
least() { sort -n | head -1; }
# wall MODE / cpu MODE: the times of the mode's runs in ms, in run order.
wall() { awk -v m="$1" '$1 == m { printf "%.1f\n", $2 * 1000 }' times; }
cpu() { awk -v m="$1" '$1 == m { printf "%.1f\n", ($3 + $4) * 1000 }' times; }
divide() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
paired() { paste <("$1" shown) <("$1" quiet) | awk '{ printf "%.4f\n", $1 / $2 }' | median | awk '{ printf "%.2f", $1 }'; }
report() {
  printf '%-17s best %6.1f ms, median %6.1f ms (processor: best %6.1f, median %6.1f)\n' "$2" \
    "$(wall "$1" | least)" "$(wall "$1" | median)" "$(cpu "$1" | least)" "$(cpu "$1" | median)"
  echo "                  runs: $(wall "$1" | tr '\n' ' ')"
}
report quiet "quiet (-P -N -Q):"
report shown "shown (-P -N):"
best_ratio=$(divide "$(wall shown | least)" "$(wall quiet | least)")
echo "ratio shown / quiet: best runs $best_ratio; processor best runs" \
  "$(divide "$(cpu shown | least)" "$(cpu quiet | least)"); median of the repetitions' ratios $(paired wall)"
if awk -v r="$best_ratio" -v t="$target" 'BEGIN { exit !(r <= t) }'; then
  echo "target (at most $target) met"
else
  echo "target (at most $target) NOT met"
  exit 2
fi
