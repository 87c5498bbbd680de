#!/usr/bin/env bash
# Builds the program twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test on both builds; the
# sanitizer build also runs the fuzz targets. install-deps.sh installs what
# every test needs, so a skipped test fails the run as a failed one does
# (TS_ALLOW_SKIPS=1 lets skips through, except with CI=true).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

# run_tests DIR: runs the build's tests, then fails when any was skipped.
run_tests() {
  local results="$PWD/$1/test-results.xml"
  (cd "$1" && ctest -j "$jobs" --output-on-failure --output-junit "$results")
  local skipped
  skipped=$(grep -c '<skipped' "$results" || true)
  ((skipped)) || return 0
  echo "$skipped test(s) skipped in $1:"
  grep -B1 '<skipped' "$results" | sed -n 's/.*<testcase name="\([^"]*\)".*/  \1/p'
  if [ "${CI:-}" = true ] || [ "${TS_ALLOW_SKIPS:-}" != 1 ]; then
    echo "a skipped test is a failure here: everything it needs is installed"
    return 1
  fi
}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
run_tests build
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTS_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests build-asan
