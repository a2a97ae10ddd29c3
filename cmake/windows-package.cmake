# The Windows release archive, rowprobe-<version>-win64.zip: the two programs (installed by
# their own directories), the README, our LICENSE and the licences of everything linked into it (the libraries of the sysroot, the mingw-w64
# runtime and GCC's runtime), taken from their Debian copyright files.
#   cpack --config build-windows/CPackConfig.cmake   (or: ninja -C build-windows package)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
install(FILES ${ROWPROBE_REFERENCE_DOCS} DESTINATION docs)
if(ROWPROBE_MINGW_SYSROOT AND EXISTS ${ROWPROBE_MINGW_SYSROOT}/share/licenses)
  # GoogleTest serves only the tests and is not shipped.
  install(DIRECTORY ${ROWPROBE_MINGW_SYSROOT}/share/licenses/ DESTINATION licenses
          PATTERN googletest EXCLUDE)
endif()
foreach(runtime mingw-w64-common gcc-mingw-w64-base)
  if(EXISTS /usr/share/doc/${runtime}/copyright)
    install(FILES /usr/share/doc/${runtime}/copyright DESTINATION licenses/${runtime})
  endif()
endforeach()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME rowprobe)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME rowprobe-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
