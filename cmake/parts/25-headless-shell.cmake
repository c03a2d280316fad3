# The shell without windows of the tests and of the e2e test host; it is
# never part of the launcher.
add_library(pelmora_headless_shell STATIC ${PROJECT_SOURCE_DIR}/tests/headless/headless_shell.cpp)
target_include_directories(pelmora_headless_shell PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(pelmora_headless_shell PUBLIC pelmora_core)
