# The Debian package, rowprobe_<version>-1_<arch>.deb, built by scripts/package.sh:
#   cpack --config build-package/CPackConfig.cmake
# It holds what `cmake --install` installs, except that the licence goes in as Debian's
# machine-readable copyright file, and with Debian's changelog beside it, the systemd units
# (packaging/systemd, naming /usr/bin) and the sysusers file. Their install rules sit in the
# component "deb", which a plain `cmake --install` leaves out. The maintainer scripts in
# packaging/debian create the user at installation and stop the units at removal; nothing
# is enabled.

set(ROWPROBE_MAINTAINER "The Rowprobe maintainers <maintainers@rowprobe.invalid>")
set(ROWPROBE_DEB_REVISION 1)
set(ROWPROBE_DEB_VERSION ${PROJECT_VERSION}-${ROWPROBE_DEB_REVISION})
set(deb_dir ${PROJECT_BINARY_DIR}/packaging/debian)

# copyright: the licence text as a stand-alone License paragraph (each line indented, an
# empty line written as " .").
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE licence_lines)
set(ROWPROBE_EXPAT_TEXT "")
set(in_text FALSE)
foreach(line IN LISTS licence_lines)
  if(line MATCHES "^Permission is hereby granted")
    set(in_text TRUE)
  endif()
  if(in_text)
    if(line STREQUAL "")
      string(APPEND ROWPROBE_EXPAT_TEXT " .\n")
    else()
      string(APPEND ROWPROBE_EXPAT_TEXT " ${line}\n")
    endif()
  endif()
endforeach()
string(REGEX REPLACE "\n$" "" ROWPROBE_EXPAT_TEXT "${ROWPROBE_EXPAT_TEXT}")
file(STRINGS ${PROJECT_SOURCE_DIR}/third_party/uplot/README.md uplot_heading LIMIT_COUNT 1)
string(REGEX REPLACE "^# uPlot " "" ROWPROBE_UPLOT_VERSION "${uplot_heading}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${deb_dir}/copyright @ONLY)

# changelog.Debian.gz: dated by the release, compressed without a time stamp (as the man
# pages are) so the same sources give the same package.
execute_process(COMMAND date -u -R -d "${ROWPROBE_RELEASE_DATE} 00:00:00"
                OUTPUT_VARIABLE ROWPROBE_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${deb_dir}/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${deb_dir}/changelog.Debian.gz
                   COMMAND ${ROWPROBE_GZIP} -9 -n -k -f ${deb_dir}/changelog.Debian
                   DEPENDS ${deb_dir}/changelog.Debian VERBATIM)
add_custom_target(rp_debian_changelog ALL DEPENDS ${deb_dir}/changelog.Debian.gz)

install(FILES ${deb_dir}/copyright ${deb_dir}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT deb EXCLUDE_FROM_ALL)
# The package is installed under /usr, so these relative places are /usr/lib/...
file(GLOB rp_units ${PROJECT_SOURCE_DIR}/packaging/systemd/*.service
     ${PROJECT_SOURCE_DIR}/packaging/systemd/*.timer)
install(FILES ${rp_units} DESTINATION lib/systemd/system COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/sysusers.d/rowprobe.conf DESTINATION lib/sysusers.d
        COMPONENT deb EXCLUDE_FROM_ALL)

# rowprobe loads libcrypto and libssl itself, only when a login needs them, so
# dpkg-shlibdeps cannot see them: name their package as its shlibs file does.
get_filename_component(crypto_real ${OPENSSL_CRYPTO_LIBRARY} REALPATH)
execute_process(COMMAND dpkg-query --search ${crypto_real}
                OUTPUT_VARIABLE crypto_owner OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE crypto_owner_failed ERROR_QUIET)
set(openssl_depends "")
if(NOT crypto_owner_failed)
  string(REGEX REPLACE ":.*" "" crypto_package "${crypto_owner}")
  execute_process(COMMAND dpkg-query --control-show ${crypto_package} shlibs
                  OUTPUT_VARIABLE crypto_shlibs ERROR_QUIET)
  if(crypto_shlibs MATCHES "(^|\n)libcrypto [0-9]+ ([^\n]+)")
    set(openssl_depends "${CMAKE_MATCH_2}")
  else()
    set(openssl_depends "${crypto_package}")
  endif()
endif()
if(openssl_depends STREQUAL "")
  message(FATAL_ERROR "cannot tell which Debian package provides ${crypto_real}")
endif()

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE deb_arch
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rowprobe)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ROWPROBE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "measure one SQL query against a MySQL or MariaDB server")
# The synopsis above is the Description's first line; this is the extended text.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Rowprobe runs one query, fetches every row inside a timed window and reports
how long the query took and whether its result changed, as a fingerprint of
query text and result. Each run appends one record to a CSV file per query and
day, so a probe run from a systemd timer or cron builds a history.
.
rowprobe-history reads those files back: a terminal view of daily medians,
percentiles and result changes, JSON and CSV export, a self-contained HTML
chart, a Prometheus textfile for node_exporter and a Nagios-style check.
.
The package creates the system user rowprobe and installs systemd units for
probes, a Prometheus export and the ageing out of old files, all disabled:
rowprobe(1), EXAMPLES, walks from installing to a scheduled probe.")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ROWPROBE_DEB_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_arch})
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# systemd-sysusers creates the user in postinst.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${openssl_depends}, systemd | systemd-sysusers")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/prerm ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "prometheus-node-exporter")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# What goes in: every rule of the default component and the "deb" rules, not the plain
# install's LICENSE (the copyright file carries it).
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};rowprobe;Unspecified;/"
                                 "${PROJECT_BINARY_DIR};rowprobe;deb;/")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
include(CPack)
