# Cross-builds for 64-bit Windows with Debian's mingw-w64 toolchain (posix
# threads, so std::thread and std::mutex work) and runs what it built under
# Wine: test discovery, the tests, and the build's own helper programs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PELMORA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PELMORA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PELMORA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PELMORA_MINGW_TRIPLE}-windres)

# Libraries come from the toolchain's own folder (zlib) and from the prefix
# that scripts/windows-deps.sh fills; programs from the host.
if(NOT PELMORA_WINDOWS_DEPS)
  set(PELMORA_WINDOWS_DEPS ${CMAKE_BINARY_DIR}/deps/prefix)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${PELMORA_MINGW_TRIPLE} ${PELMORA_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives before import libraries.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .dll.a .lib)

# pkg-config reads only the prefix's files.
set(ENV{PKG_CONFIG_LIBDIR} ${PELMORA_WINDOWS_DEPS}/lib/pkgconfig:/usr/${PELMORA_MINGW_TRIPLE}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Wine runs with a prefix of the build's own, quietly, without offering to
# install its .NET and browser add-ons.
find_program(PELMORA_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(NOT PELMORA_WINEPREFIX)
  set(PELMORA_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
endif()
if(PELMORA_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env WINEPREFIX=${PELMORA_WINEPREFIX} WINEDEBUG=-all
      WINEDLLOVERRIDES=mscoree,mshtml= /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${PELMORA_WINE64})
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PELMORA_WINDOWS_DEPS PELMORA_WINEPREFIX)
