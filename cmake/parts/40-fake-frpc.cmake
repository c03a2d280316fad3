# A stand-in for the tunnel client that tests start as a real child process.
add_executable(fake_frpc ${PROJECT_SOURCE_DIR}/tests/fake_frpc/fake_frpc.cpp)
set_target_properties(fake_frpc PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/fake_frpc)

# The test targets are defined by a later fragment; hand them the path once
# every fragment has run.
function(pelmora_use_fake_frpc)
  if(TARGET pelmora_test_support)
    target_compile_definitions(pelmora_test_support PUBLIC
      PELMORA_FAKE_FRPC="${CMAKE_BINARY_DIR}/tests/fake_frpc/fake_frpc")
  endif()
  if(TARGET pelmora_unit_tests)
    add_dependencies(pelmora_unit_tests fake_frpc)
  endif()
endfunction()
cmake_language(DEFER CALL pelmora_use_fake_frpc)
