# Read by cpack before it packages: refuses a build the package must not hold.
if(CPACK_GENERATOR STREQUAL "DEB")
  if(CPACK_TS_STATIC_RUNTIME)
    message(FATAL_ERROR
      "This build links the C++ runtime and curses statically (TS_STATIC_RUNTIME=ON), "
      "which a Debian package must not do. Configure the package's build with "
      "-DTS_STATIC_RUNTIME=OFF (the default outside benchmark builds).")
  endif()
  if(NOT CPACK_TS_GZIP)
    message(FATAL_ERROR "gzip was not found when this build was configured: the package needs the "
                        "compressed manual page and changelog.")
  endif()
endif()
