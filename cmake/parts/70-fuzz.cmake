# Fuzz targets for the readers of outside input, tests/fuzz/<name>_fuzz.cpp,
# each with its seed corpus (tests/fuzz/corpus/<name>/) and the cases that a
# fuzzer once broke it with (tests/fuzz/regressions/<name>/). A regular or
# sanitizer build replays both through each target as a test; a build with
# PELMORA_FUZZ (clang, PELMORA_SANITIZE=fuzzer-no-link,address,undefined)
# makes them libFuzzer programs instead, which .ci/run runs for a short time.
if(WIN32)
  return()  # the targets read files and sockets the POSIX way
endif()
option(PELMORA_FUZZ "Build the fuzz targets as libFuzzer programs (clang only)" OFF)
set(PELMORA_FUZZ_TARGETS zip_reader tar_gz settings url_scope link_mask callback_request api_path)
set(PELMORA_FUZZ_DIR ${PROJECT_SOURCE_DIR}/tests/fuzz)
add_custom_target(pelmora_fuzz_targets)
foreach(name ${PELMORA_FUZZ_TARGETS})
  if(PELMORA_FUZZ)
    add_executable(fuzz_${name} ${PELMORA_FUZZ_DIR}/${name}_fuzz.cpp)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(fuzz_${name} ${PELMORA_FUZZ_DIR}/${name}_fuzz.cpp ${PELMORA_FUZZ_DIR}/replay_main.cpp)
    add_test(NAME fuzz_cases_${name}
      COMMAND fuzz_${name} ${PELMORA_FUZZ_DIR}/corpus/${name} ${PELMORA_FUZZ_DIR}/regressions/${name})
    set_tests_properties(fuzz_cases_${name} PROPERTIES LABELS native)
  endif()
  target_link_libraries(fuzz_${name} PRIVATE pelmora_shell_logic)
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(pelmora_fuzz_targets fuzz_${name})
endforeach()
