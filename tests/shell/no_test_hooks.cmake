# Fails when PROGRAM holds the name of a test-only variable or test shell,
# or the loopback addresses of the tests' programs.
file(STRINGS ${PROGRAM} found REGEX "PELMORA_SHELL_TEST|HeadlessShell|run_test_script|\"all\":\"https://127\\.0\\.0\\.1")
if(found)
  list(GET found 0 first)
  message(FATAL_ERROR "the shipped launcher carries a test hook: ${first}")
endif()
