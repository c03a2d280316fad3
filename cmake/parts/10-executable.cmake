# The launcher executable, build/pelmora_dkz.
file(GLOB_RECURSE PELMORA_SHELL_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/shell/*.cpp)
add_executable(pelmora_dkz ${PROJECT_SOURCE_DIR}/src/main.cpp ${PELMORA_SHELL_SOURCES})
target_link_libraries(pelmora_dkz PRIVATE pelmora_core)
set_target_properties(pelmora_dkz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
