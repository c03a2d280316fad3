# A start reduced to the single-instance step, which the unit tests race as
# several real processes, and a preloaded library that slows the removal of
# a dead socket down.
add_executable(instance_probe ${PROJECT_SOURCE_DIR}/tests/instance_probe/instance_probe.cpp)
target_link_libraries(instance_probe PRIVATE pelmora_shell_logic)
set_target_properties(instance_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/instance_probe)
add_dependencies(pelmora_unit_tests instance_probe)
target_compile_definitions(pelmora_unit_tests PRIVATE
  PELMORA_INSTANCE_PROBE="${PELMORA_RUNTIME_PATH_PREFIX}${CMAKE_BINARY_DIR}/tests/instance_probe/instance_probe${CMAKE_EXECUTABLE_SUFFIX}")
if(WIN32)
  return()  # the slowed socket removal is a Linux preload
endif()
add_library(slow_unlink SHARED ${PROJECT_SOURCE_DIR}/tests/instance_probe/slow_unlink.c)
target_link_libraries(slow_unlink PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(slow_unlink PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/instance_probe)
add_dependencies(pelmora_unit_tests slow_unlink)
target_compile_definitions(pelmora_unit_tests PRIVATE PELMORA_SLOW_UNLINK="$<TARGET_FILE:slow_unlink>")
