# What the Debian package holds beyond `cmake --install`: the manual page
# and the changelog compressed (gzip -9n), the copyright file, the systemd
# units with their settings in /etc/default/tallyscribe (a conffile) and the
# script they run, and the maintainer scripts. These files are component
# "deb", left out of a plain `cmake --install` (the units name /usr and
# /etc paths), and installed by cpack alone.

set(TS_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ts_deb_out ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${ts_deb_out})

# Where systemd looks for the package's units: systemd's pkg-config
# systemdsystemunitdir (/lib/systemd/system on Debian 12), else that.
if(NOT DEFINED TS_SYSTEMD_UNIT_DIR)
  set(ts_unit_dir /lib/systemd/system)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_get_variable(ts_pc_unit_dir systemd systemdsystemunitdir)
    if(ts_pc_unit_dir MATCHES "^/")
      set(ts_unit_dir ${ts_pc_unit_dir})
    endif()
  endif()
  set(TS_SYSTEMD_UNIT_DIR ${ts_unit_dir} CACHE PATH "Directory of the package's systemd units")
endif()

# The package installs under /usr; the units and the changelog name paths in it.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(TS_PACKAGE_LIBEXEC_DIR ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/tallyscribe)
configure_file(${TS_PACKAGING_DIR}/changelog.in ${ts_deb_out}/changelog @ONLY)
configure_file(${TS_PACKAGING_DIR}/tallyscribe.service ${ts_deb_out}/tallyscribe.service COPYONLY)

find_program(TS_GZIP gzip)
if(TS_GZIP)
  # Without a name or a time stamp in the header: the same bytes on every build.
  foreach(pair "docs/p_zrt.1|p_zrt.1.gz" "${ts_deb_out}/changelog|changelog.gz")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 ts_in)
    list(GET pair 1 ts_out)
    if(NOT IS_ABSOLUTE "${ts_in}")
      set(ts_in ${PROJECT_SOURCE_DIR}/${ts_in})
    endif()
    add_custom_command(OUTPUT ${ts_deb_out}/${ts_out}
      COMMAND sh -c "\"$0\" -9nc \"$1\" >\"$2\"" ${TS_GZIP} ${ts_in} ${ts_deb_out}/${ts_out}
      DEPENDS ${ts_in} VERBATIM)
    list(APPEND ts_deb_compressed ${ts_deb_out}/${ts_out})
  endforeach()
  add_custom_target(deb_files ALL DEPENDS ${ts_deb_compressed})

  install(FILES ${ts_deb_out}/p_zrt.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES ${ts_deb_out}/changelog.gz ${TS_PACKAGING_DIR}/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tallyscribe COMPONENT deb EXCLUDE_FROM_ALL)
endif()
install(PROGRAMS ${TS_PACKAGING_DIR}/storing-run DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tallyscribe
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${TS_PACKAGING_DIR}/tallyscribe.service ${TS_PACKAGING_DIR}/tallyscribe.timer
        DESTINATION ${TS_SYSTEMD_UNIT_DIR} COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${TS_PACKAGING_DIR}/default DESTINATION /etc/default RENAME tallyscribe
        COMPONENT deb EXCLUDE_FROM_ALL)

# cpack installs the program and its completion, and the files above; not
# the uncompressed manual page. Paths outside the prefix (/etc, /lib) need
# the staging directory as DESTDIR.
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_BINARY_DIR};tallyscribe;Unspecified;/"
  "${CMAKE_BINARY_DIR};tallyscribe;deb;/")
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${TS_PACKAGING_DIR}/conffiles ${TS_PACKAGING_DIR}/postinst ${TS_PACKAGING_DIR}/prerm
  ${TS_PACKAGING_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# A package must use the shared C++ runtime and curses: cpack refuses a
# build that links them in, and one without gzip for the compressed files.
if(TS_STATIC_RUNTIME AND NOT TS_SANITIZE)
  set(CPACK_TS_STATIC_RUNTIME ON)
else()
  set(CPACK_TS_STATIC_RUNTIME OFF)
endif()
set(CPACK_TS_GZIP "${TS_GZIP}")
set(CPACK_PROJECT_CONFIG_FILE ${TS_PACKAGING_DIR}/CPackChecks.cmake)
