# The update tests serve this program as the new launcher package, and
# compare the configured key with its file in config/.
add_executable(update_probe ${PROJECT_SOURCE_DIR}/tests/update_probe/update_probe.cpp)
set_target_properties(update_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/update_probe)
if(TARGET pelmora_dkz)
  add_dependencies(pelmora_unit_tests update_probe pelmora_dkz)
  set(PELMORA_UPDATE_TARGET $<TARGET_FILE:pelmora_dkz>)
else()
  # Without the shell, the fake client stands in for the launcher file.
  add_dependencies(pelmora_unit_tests update_probe fake_frpc)
  set(PELMORA_UPDATE_TARGET ${PELMORA_RUNTIME_PATH_PREFIX}$<TARGET_FILE:fake_frpc>)
endif()
target_compile_definitions(pelmora_unit_tests PRIVATE
  PELMORA_SOURCE_DIR="${PELMORA_RUNTIME_PATH_PREFIX}${PROJECT_SOURCE_DIR}"
  PELMORA_UPDATE_PROBE="${PELMORA_RUNTIME_PATH_PREFIX}${CMAKE_BINARY_DIR}/tests/update_probe/update_probe${CMAKE_EXECUTABLE_SUFFIX}"
  PELMORA_LAUNCHER="${PELMORA_UPDATE_TARGET}")
