#!/usr/bin/env bash
# Installs what building and testing needs on a fresh Debian machine.
set -euo pipefail
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
updated=0
install() {
  ((updated)) || { $SUDO apt-get update -qq; updated=1; }
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "$@" >/dev/null
}

need=()
for pkg in cmake ninja-build g++ libgtest-dev libgmock-dev libncurses-dev libbenchmark-dev tmux clang groff-base \
  man-db dpkg-dev python3 chromium tidy bsdutils; do
  have_pkg "$pkg" || need+=("$pkg")
done
if ((${#need[@]})); then
  echo "installing: ${need[*]}"
  install "${need[@]}"
fi
# The fuzzer runtime for clang; its package name differs between releases,
# and the fuzz test skips itself where it cannot link.
if ! have_pkg libclang-rt-dev && ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  install libclang-rt-dev 2>/dev/null || echo "note: no clang fuzzer runtime package found"
fi
