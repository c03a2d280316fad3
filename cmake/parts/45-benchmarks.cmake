# Benchmarks: reports of speed and memory beside a baseline measured in the
# same run, never pass/fail timings; the tests only check that they run.
# Unpacking of the client installer against `unzip` and `tar`, each run
# under a small program that reads its peak memory. `unzip` and `tar` are
# host programs, out of Wine's reach.
if(NOT WIN32)
  add_executable(pelmora_unpack_bench ${PROJECT_SOURCE_DIR}/bench/unpack_bench.cpp)
  target_link_libraries(pelmora_unpack_bench PRIVATE pelmora_test_support)
  # Each of the launcher's readers alone, in a program that links only what it
  # uses.
  foreach(probe unzip untar)
    add_executable(pelmora_${probe}_probe ${PROJECT_SOURCE_DIR}/bench/${probe}_probe.cpp)
    target_link_libraries(pelmora_${probe}_probe PRIVATE pelmora_core)
    target_link_options(pelmora_${probe}_probe PRIVATE -Wl,--as-needed)
  endforeach()
  add_executable(pelmora_peak_memory ${PROJECT_SOURCE_DIR}/bench/peak_memory.c)
  add_dependencies(pelmora_unpack_bench pelmora_unzip_probe pelmora_untar_probe pelmora_peak_memory)
  add_test(NAME installer_unpack_bench COMMAND pelmora_unpack_bench)
  set_tests_properties(installer_unpack_bench PROPERTIES TIMEOUT 120)
endif()

# Start-up with a large settings file against the JSON library's own parse.
add_executable(pelmora_settings_bench ${PROJECT_SOURCE_DIR}/bench/settings_bench.cpp)
target_link_libraries(pelmora_settings_bench PRIVATE pelmora_test_support)
add_test(NAME settings_startup_bench COMMAND pelmora_settings_bench)
set_tests_properties(settings_startup_bench PROPERTIES TIMEOUT 120)
