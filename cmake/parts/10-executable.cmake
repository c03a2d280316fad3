# The launcher executable, build/pelmora_dkz, and its test build,
# build/pelmora_dkz_test: the same program with the shell's test hook (a
# script run in window "main", named by PELMORA_SHELL_TEST_SCRIPT) compiled
# in. Only the files that differ are compiled twice. The shell's GTK-free
# logic is a library of its own (cmake/parts/20-shell.cmake).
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
set(PELMORA_SHELL_HOOKED_SOURCES ${PROJECT_SOURCE_DIR}/src/main.cpp ${PROJECT_SOURCE_DIR}/src/shell/gtk_shell.gtk.cpp)
list(FILTER PELMORA_SHELL_SOURCES EXCLUDE REGEX "/src/shell/(gtk_shell|test_hook)\\.gtk\\.cpp$")

add_library(pelmora_shell_objects OBJECT ${PELMORA_SHELL_SOURCES})
target_link_libraries(pelmora_shell_objects PUBLIC pelmora_core)

add_executable(pelmora_dkz ${PELMORA_SHELL_HOOKED_SOURCES})
add_executable(pelmora_dkz_test ${PELMORA_SHELL_HOOKED_SOURCES} ${PROJECT_SOURCE_DIR}/src/shell/test_hook.gtk.cpp)
target_compile_definitions(pelmora_dkz_test PRIVATE PELMORA_TEST_HOOKS=1)
foreach(exe pelmora_dkz pelmora_dkz_test)
  target_link_libraries(${exe} PRIVATE pelmora_shell_objects pelmora_core)
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endforeach()

# The shipped program carries no test hook and no test shell.
add_test(NAME launcher_has_no_test_hooks
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:pelmora_dkz> -P ${PROJECT_SOURCE_DIR}/tests/shell/no_test_hooks.cmake)

# The shell's plugin table against the grant table, without a display.
include(GoogleTest)
add_executable(pelmora_shell_tests ${PROJECT_SOURCE_DIR}/tests/shell/plugin_table_test.cpp
                                   ${PROJECT_SOURCE_DIR}/src/shell/gtk_shell.gtk.cpp)
target_link_libraries(pelmora_shell_tests PRIVATE pelmora_shell_objects pelmora_core GTest::gtest_main)
gtest_discover_tests(pelmora_shell_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60 LABELS native)
