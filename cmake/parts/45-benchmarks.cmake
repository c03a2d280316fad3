# Benchmarks: reports of speed and memory beside a baseline measured in the
# same run, never pass/fail timings; the tests only check that they run.
# Unpacking of the client installer against `unzip` and `tar`.
add_executable(pelmora_unpack_bench ${PROJECT_SOURCE_DIR}/bench/unpack_bench.cpp)
target_link_libraries(pelmora_unpack_bench PRIVATE pelmora_test_support)
add_test(NAME installer_unpack_bench COMMAND pelmora_unpack_bench)
set_tests_properties(installer_unpack_bench PROPERTIES TIMEOUT 120)

# Start-up with a large settings file against the JSON library's own parse.
add_executable(pelmora_settings_bench ${PROJECT_SOURCE_DIR}/bench/settings_bench.cpp)
target_link_libraries(pelmora_settings_bench PRIVATE pelmora_test_support)
add_test(NAME settings_startup_bench COMMAND pelmora_settings_bench)
set_tests_properties(settings_startup_bench PROPERTIES TIMEOUT 120)
