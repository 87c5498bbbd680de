# The Debian package of the project, for the package scripts (sourced, not
# run): pkg_build BINARY SOURCE-DIR WORK-DIR sets deb (the .deb made by
# cpack) and root (the package unpacked with dpkg-deb -x under WORK-DIR).
# The executable's build directory is reused when its package may be made
# there (shared runtime, no sanitizers); otherwise the program is
# configured and built afresh under WORK-DIR, as a release build would be.
# Either way the package is made with cpack from the build directory.
pkg_build() {
  local binary=$1 source_dir=$2 work=$3 build_dir
  build_dir=$(cd "$(dirname "$binary")" 2>/dev/null && pwd || true)
  # Reused as it is (no second build beside the running tests) when it was
  # configured with the packaging and built: else a fresh build.
  if [ -z "$build_dir" ] || [ ! -f "$build_dir/CPackConfig.cmake" ] ||
    ! grep -q '^set(CPACK_TS_STATIC_RUNTIME "OFF")' "$build_dir/CPackConfig.cmake" ||
    grep -q '^TS_SANITIZE:BOOL=ON' "$build_dir/CMakeCache.txt" ||
    [ ! -f "$build_dir/packaging/p_zrt.1.gz" ] || [ ! -f "$build_dir/packaging/changelog.gz" ]; then
    build_dir=$work/build
    local generator=()
    command -v ninja >/dev/null && generator=(-G Ninja)
    cmake -S "$source_dir" -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTS_BUILD_TESTS=OFF >"$work/configure.out" 2>&1 || { cat "$work/configure.out" >&2; return 1; }
    cmake --build "$build_dir" -j 4 >"$work/build.out" 2>&1 || { tail -30 "$work/build.out" >&2; return 1; }
  fi
  (cd "$work" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/package" >"$work/cpack.out" 2>&1) ||
    { cat "$work/cpack.out" >&2; return 1; }
  deb=$(ls "$work"/package/*.deb 2>/dev/null | head -1)
  [ -n "$deb" ] || { echo "cpack made no .deb" >&2; return 1; }
  root=$work/root
  rm -rf "$root"
  mkdir -p "$root"
  dpkg-deb -x "$deb" "$root"
}
