#!/usr/bin/env bash
# Installs what building and testing needs on a fresh Debian machine.
set -euo pipefail
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
updated=0
update_once() { ((updated)) || { $SUDO apt-get update -qq; updated=1; }; }
install() {
  update_once
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq -o DPkg::Lock::Timeout=600 "$@" >/dev/null
}

need=()
for pkg in cmake ninja-build g++ libgtest-dev libgmock-dev libncurses-dev libbenchmark-dev tmux clang groff-base strace \
  man-db dpkg-dev faketime; do
  have_pkg "$pkg" || need+=("$pkg")
done
# The bell test drives the program through a pseudo-terminal from python3;
# the install test loads the completion the way bash-completion does.
# The HTML page is checked in a headless browser and by tidy; script(1)
# gives the long options a terminal. crashmail tosses the report packet.
for pkg in python3 bash-completion chromium tidy bsdutils crashmail; do
  have_pkg "$pkg" || need+=("$pkg")
done
# The package tests check the .deb with lintian, verify its systemd units
# with systemd-analyze and switch users with setpriv.
for pkg in lintian systemd util-linux; do
  have_pkg "$pkg" || need+=("$pkg")
done
# The archive (ZRTARCH.DB) is an SQLite database: the library to build with,
# the sqlite3 shell for the tests' queries.
for pkg in libsqlite3-dev sqlite3; do
  have_pkg "$pkg" || need+=("$pkg")
done
if ((${#need[@]})); then
  echo "installing: ${need[*]}"
  install "${need[@]}"
fi
# The fuzzer runtime for clang: its package name differs between releases
# (libclang-rt-dev, else libclang-rt-<version>-dev or, before that,
# libclang-common-<version>-dev of the installed clang). The fuzz test needs
# it, so a machine that still cannot link a fuzz target is an error.
fuzzer_links() {
  local probe status
  probe=$(mktemp -d)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe/p.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1 && status=0 || status=1
  rm -rf "$probe"
  return "$status"
}
if ! fuzzer_links; then
  update_once
  version=$(clang++ -dumpversion | cut -d. -f1)
  for pkg in libclang-rt-dev "libclang-rt-$version-dev" "libclang-common-$version-dev"; do
    if apt-cache show "$pkg" >/dev/null 2>&1; then
      echo "installing: $pkg"
      install "$pkg"
      break
    fi
  done
  if ! fuzzer_links; then
    echo "error: clang++ cannot link a libFuzzer target (no clang fuzzer runtime installed)" >&2
    exit 1
  fi
fi
