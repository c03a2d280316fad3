# The update tests serve this program as the new launcher package, and
# compare the configured key with its file in config/.
add_executable(update_probe ${PROJECT_SOURCE_DIR}/tests/update_probe/update_probe.cpp)
set_target_properties(update_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/update_probe)
add_dependencies(pelmora_unit_tests update_probe pelmora_dkz)
target_compile_definitions(pelmora_unit_tests PRIVATE
  PELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  PELMORA_UPDATE_PROBE="${CMAKE_BINARY_DIR}/tests/update_probe/update_probe"
  PELMORA_LAUNCHER="$<TARGET_FILE:pelmora_dkz>")
