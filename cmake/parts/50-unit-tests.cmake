# Native unit tests: every tests/unit/**/*_test.cpp in one GoogleTest program,
# with the shared helpers of tests/support.
include(GoogleTest)
file(GLOB_RECURSE PELMORA_TEST_SUPPORT CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
# Helpers and tests of one system are named <name>.posix.cpp or
# <name>.win32.cpp.
if(WIN32)
  list(FILTER PELMORA_TEST_SUPPORT EXCLUDE REGEX "(/tar_builder|\\.posix)\\.cpp$")  # no tar archives on Windows
else()
  list(FILTER PELMORA_TEST_SUPPORT EXCLUDE REGEX "\\.win32\\.cpp$")
endif()
add_library(pelmora_test_support STATIC ${PELMORA_TEST_SUPPORT})
target_include_directories(pelmora_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(pelmora_test_support PUBLIC pelmora_headless_shell GTest::gtest)

file(GLOB_RECURSE PELMORA_UNIT_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/unit/*_test.cpp)
if(WIN32)
  list(FILTER PELMORA_UNIT_TESTS EXCLUDE REGEX "\\.posix_test\\.cpp$")
  # Not yet ported: the descriptor-level store, the installer's tar.gz cases.
  list(FILTER PELMORA_UNIT_TESTS EXCLUDE REGEX "/(settings/config_store|tunnels/client_installer)_test\\.cpp$")
else()
  list(FILTER PELMORA_UNIT_TESTS EXCLUDE REGEX "\\.win32_test\\.cpp$")
endif()
add_executable(pelmora_unit_tests ${PELMORA_UNIT_TESTS})
target_link_libraries(pelmora_unit_tests PRIVATE pelmora_test_support GTest::gtest_main)
# Test programs that the tests start find their paths in this header.
target_compile_definitions(pelmora_unit_tests PRIVATE PELMORA_BINARY_DIR="${PELMORA_RUNTIME_PATH_PREFIX}${CMAKE_BINARY_DIR}")
gtest_discover_tests(pelmora_unit_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS native)
