# Native unit tests: every tests/unit/**/*_test.cpp in one GoogleTest program,
# with the shared helpers of tests/support.
include(GoogleTest)
file(GLOB_RECURSE PELMORA_TEST_SUPPORT CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
add_library(pelmora_test_support STATIC ${PELMORA_TEST_SUPPORT})
target_include_directories(pelmora_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(pelmora_test_support PUBLIC pelmora_headless_shell GTest::gtest)

file(GLOB_RECURSE PELMORA_UNIT_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/unit/*_test.cpp)
add_executable(pelmora_unit_tests ${PELMORA_UNIT_TESTS})
target_link_libraries(pelmora_unit_tests PRIVATE pelmora_test_support GTest::gtest_main)
# Test programs that the tests start find their paths in this header.
target_compile_definitions(pelmora_unit_tests PRIVATE PELMORA_BINARY_DIR="${CMAKE_BINARY_DIR}")
gtest_discover_tests(pelmora_unit_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS native)
