#!/usr/bin/env bash
# Builds the log pass fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in a build directory of its own outside the
# source tree and runs it for a bounded time on the seed corpus. Any crash,
# sanitizer report or broken invariant fails the test. Without clang there is
# nothing to do.
set -euo pipefail
src=${2:?usage: fuzz_log_pass.sh <p_zrt> <source dir>}
seconds=${FUZZ_SECONDS:-60}
if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ not found: log pass fuzzing skipped"
  exit 0
fi
src=$(cd "$src" && pwd)
probe=$(mktemp -d)
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1; then
  rm -rf "$probe"
  echo "clang++ cannot link a libFuzzer target here (no fuzzer runtime): log pass fuzzing skipped"
  exit 0
fi
rm -rf "$probe"
key=$(printf '%s' "$src" | cksum | cut -d' ' -f1)
build="${TMPDIR:-/tmp}/tallyscribe-fuzz-log-$(id -u)-$key"
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S "$src" -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DTS_SANITIZE=ON -DTS_BUILD_TESTS=OFF -DTS_BUILD_FUZZ=ON >/dev/null
cmake --build "$build" --target log_pass_fuzz -j "$(nproc)" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/tallyscribe-fuzz-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cd "$work"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
TMPDIR="$work" "$build/fuzz/log_pass_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
  "$work/corpus" "$src/fuzz/corpus/log_pass" 2>fuzz.log || {
  tail -n 60 fuzz.log
  for crash in crash-* timeout-* oom-*; do
    [ -f "$crash" ] || continue
    echo "input that failed ($crash):"
    od -A d -c "$crash" | head -n 40
  done
  echo "the log pass fuzz target failed"
  exit 1
}
grep -E '^stat::number_of_executed_units|^Done' fuzz.log || true
