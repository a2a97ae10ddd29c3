# The man pages rowprobe(1) and rowprobe-history(1): scdoc sources in docs/man whose option
# and key lists come from the tables of docs/reference.md (scripts/gen-man.py), gzipped without a time
# stamp and dated from ROWPROBE_RELEASE_DATE, so a rebuild gives the same bytes.

find_program(ROWPROBE_SCDOC scdoc)
if(NOT ROWPROBE_SCDOC)
  message(FATAL_ERROR "scdoc not found: the man pages need it (Debian package scdoc)")
endif()
find_program(ROWPROBE_GZIP gzip)
if(NOT ROWPROBE_GZIP)
  message(FATAL_ERROR "gzip not found: the man pages need it (Debian package gzip)")
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(ROWPROBE_MAN_DIR ${PROJECT_BINARY_DIR}/man)
set(man_generator ${PROJECT_SOURCE_DIR}/scripts/gen-man.py)
set(man_pages)
foreach(page rowprobe.1 rowprobe-history.1)
  set(source ${PROJECT_SOURCE_DIR}/docs/man/${page}.scd.in)
  set(roff ${ROWPROBE_MAN_DIR}/${page})
  add_custom_command(
    OUTPUT ${roff}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ROWPROBE_MAN_DIR}
    COMMAND Python3::Interpreter ${man_generator} --tables ${PROJECT_SOURCE_DIR}/docs/reference.md
            --version ${PROJECT_VERSION} --date ${ROWPROBE_RELEASE_DATE}
            --scdoc ${ROWPROBE_SCDOC} ${source} ${roff}
    COMMAND ${ROWPROBE_GZIP} -9 -n -k -f ${roff}
    DEPENDS ${source} ${man_generator} ${PROJECT_SOURCE_DIR}/docs/reference.md
    COMMENT "Man page ${page}"
    VERBATIM)
  list(APPEND man_pages ${roff}.gz)
endforeach()
add_custom_target(man-pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
