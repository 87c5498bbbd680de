#!/usr/bin/env bash
# Builds every fuzz target (fuzz/*.cpp) with clang (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) in a build directory of its
# own outside the source tree and runs each on its seed corpus
# (fuzz/corpus/<target without _fuzz>, where there is one) for its share of
# FUZZ_SECONDS (default 120, split evenly). Any crash, sanitizer report or
# broken invariant fails the test. Without clang or its fuzzer runtime the
# test is skipped (exit code 77).
set -euo pipefail
src=${2:?usage: fuzz.sh <p_zrt> <source dir>}
total=${FUZZ_SECONDS:-120}
if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ not found: fuzzing skipped"
  exit 77
fi
src=$(cd "$src" && pwd)
probe=$(mktemp -d)
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1; then
  rm -rf "$probe"
  echo "clang++ cannot link a libFuzzer target here (no fuzzer runtime): fuzzing skipped"
  exit 77
fi
rm -rf "$probe"

targets=()
for source in "$src"/fuzz/*.cpp; do
  targets+=("$(basename "$source" .cpp)")
done
seconds=$((total / ${#targets[@]}))
((seconds > 0)) || seconds=1

key=$(printf '%s' "$src" | cksum | cut -d' ' -f1)
build="${TMPDIR:-/tmp}/tallyscribe-fuzz-$(id -u)-$key"
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S "$src" -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DTS_SANITIZE=ON -DTS_BUILD_TESTS=OFF -DTS_BUILD_FUZZ=ON >/dev/null
cmake --build "$build" --target "${targets[@]}" -j "$(nproc)" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/tallyscribe-fuzz-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=0
for target in "${targets[@]}"; do
  mkdir -p "$work/$target/corpus"
  cd "$work/$target"
  seeds=()
  [ -d "$src/fuzz/corpus/${target%_fuzz}" ] && seeds=("$src/fuzz/corpus/${target%_fuzz}")
  echo "$target: ${seconds}s"
  if TMPDIR="$work/$target" "$build/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 corpus "${seeds[@]}" 2>fuzz.log; then
    grep -E '^stat::number_of_executed_units|^Done' fuzz.log || true
  else
    tail -n 60 fuzz.log
    for crash in crash-* timeout-* oom-*; do
      [ -f "$crash" ] || continue
      echo "input that failed ($crash):"
      od -A d -c "$crash" | head -n 40
    done
    echo "the fuzz target $target failed"
    failed=1
  fi
done
exit "$failed"
