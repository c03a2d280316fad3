# The launcher executable, build/pelmora_dkz. The shell's GTK-free logic is a
# library of its own (cmake/parts/20-shell.cmake).
if(WIN32)
  # The Windows shell's web view (WebView2) has no SDK among Debian's
  # packages: the Windows build is the core, its backends and their tests.
  return()
endif()
file(GLOB_RECURSE PELMORA_SHELL_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/shell/*.cpp)
list(FILTER PELMORA_SHELL_SOURCES EXCLUDE REGEX "/src/shell/logic/")
if(WIN32)
  list(FILTER PELMORA_SHELL_SOURCES EXCLUDE REGEX "\\.gtk\\.cpp$")
else()
  list(FILTER PELMORA_SHELL_SOURCES EXCLUDE REGEX "\\.win32\\.cpp$")
endif()
add_executable(pelmora_dkz ${PROJECT_SOURCE_DIR}/src/main.cpp ${PELMORA_SHELL_SOURCES})
target_link_libraries(pelmora_dkz PRIVATE pelmora_core)
set_target_properties(pelmora_dkz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
