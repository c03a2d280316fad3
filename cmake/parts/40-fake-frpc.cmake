# A stand-in for the tunnel client that tests start as a real child process.
add_executable(fake_frpc ${PROJECT_SOURCE_DIR}/tests/fake_frpc/fake_frpc.cpp)
set_target_properties(fake_frpc PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/fake_frpc)

# The test targets are defined by a later fragment; hand them the path (and
# add the host that quits with a tunnel running) once every fragment has run.
function(pelmora_use_fake_frpc)
  if(NOT TARGET pelmora_test_support)
    return()
  endif()
  target_compile_definitions(pelmora_test_support PUBLIC
    PELMORA_FAKE_FRPC="${PELMORA_RUNTIME_PATH_PREFIX}${CMAKE_BINARY_DIR}/tests/fake_frpc/fake_frpc${CMAKE_EXECUTABLE_SUFFIX}"
    PELMORA_TUNNEL_HOST="${PELMORA_RUNTIME_PATH_PREFIX}${CMAKE_BINARY_DIR}/tests/tunnel_host/tunnel_host${CMAKE_EXECUTABLE_SUFFIX}")
  add_executable(tunnel_host ${PROJECT_SOURCE_DIR}/tests/tunnel_host/tunnel_host.cpp)
  target_link_libraries(tunnel_host PRIVATE pelmora_test_support)
  set_target_properties(tunnel_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/tunnel_host)
  if(TARGET pelmora_unit_tests)
    add_dependencies(pelmora_unit_tests fake_frpc tunnel_host)
  endif()
endfunction()
cmake_language(DEFER CALL pelmora_use_fake_frpc)
