# Fails when PROGRAM holds the name of a test-only variable or test shell.
file(STRINGS ${PROGRAM} found REGEX "PELMORA_SHELL_TEST|HeadlessShell|run_test_script")
if(found)
  list(GET found 0 first)
  message(FATAL_ERROR "the shipped launcher carries a test hook: ${first}")
endif()
