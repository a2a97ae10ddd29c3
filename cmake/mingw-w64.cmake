# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (POSIX threads variant).
# ROWPROBE_MINGW_SYSROOT names the directory of the cross-built libraries (scripts/mingw-sysroot.sh);
# without it only the compiler's own libraries are found, enough to build those libraries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT ROWPROBE_MINGW_SYSROOT AND DEFINED ENV{ROWPROBE_MINGW_SYSROOT})
  set(ROWPROBE_MINGW_SYSROOT $ENV{ROWPROBE_MINGW_SYSROOT})
endif()
# Try-compile projects see the same libraries.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ROWPROBE_MINGW_SYSROOT)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${ROWPROBE_MINGW_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(ROWPROBE_MINGW_SYSROOT)
  # pkg-config must answer for the Windows libraries only, never the build machine's.
  set(ENV{PKG_CONFIG_LIBDIR} "${ROWPROBE_MINGW_SYSROOT}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(OPENSSL_ROOT_DIR ${ROWPROBE_MINGW_SYSROOT})
  set(OPENSSL_USE_STATIC_LIBS TRUE)
endif()

# One self-contained .exe: no mingw runtime DLLs to ship beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
