# Unpacking benchmark of the client installer: prints the launcher's own ZIP
# reader beside `unzip -o` on one generated archive. It is a report, not a
# pass/fail timing; the test only checks that it runs.
if(WIN32)
  return()  # `unzip` is a host program, out of Wine's reach
endif()
add_executable(pelmora_unpack_bench ${PROJECT_SOURCE_DIR}/bench/unpack_bench.cpp)
target_link_libraries(pelmora_unpack_bench PRIVATE pelmora_test_support)
add_test(NAME installer_unpack_bench COMMAND pelmora_unpack_bench)
set_tests_properties(installer_unpack_bench PROPERTIES TIMEOUT 120)
