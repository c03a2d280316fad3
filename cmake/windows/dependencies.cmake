# Libraries of the Windows build. zlib comes with Debian's mingw-w64 package;
# libsodium, zstd, bzip2, brotli and GoogleTest from the prefix that
# scripts/windows-deps.sh fills; fmt (header-only) and nlohmann-json are the
# host's headers copied there. Everything links statically, so the programs
# run under Wine without DLLs beside them.
if(NOT EXISTS ${PELMORA_WINDOWS_DEPS}/lib/libsodium.a)
  message(FATAL_ERROR "No Windows libraries in ${PELMORA_WINDOWS_DEPS}: run scripts/windows-deps.sh first")
endif()

add_compile_definitions(
  _WIN32_WINNT=0x0A00 WINVER=0x0A00  # Windows 10
  UNICODE _UNICODE                   # the wide API by default
  NOMINMAX WIN32_LEAN_AND_MEAN)
add_link_options(-static)
# Static archives only: an import library would make a program need its DLL.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt INTERFACE ${PELMORA_WINDOWS_DEPS}/include)
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY=1)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${PELMORA_WINDOWS_DEPS}/include)

pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
# The headers import from a DLL unless told that the library is static.
set_property(TARGET PkgConfig::SODIUM APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC=1)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)

# HTTP goes through WinHTTP, sockets through Winsock; the registry, known
# folders, the process list and the TCP tables through the system's own
# libraries. Clients come as .zip, so no tar reader is built.
set(PELMORA_PLATFORM_LIBRARIES winhttp ws2_32 iphlpapi shell32 ole32 advapi32 userenv)

# Wine's drive for the Unix root: paths of the build tree that the programs
# are given at compile time start with it.
set(PELMORA_RUNTIME_PATH_PREFIX "Z:")
