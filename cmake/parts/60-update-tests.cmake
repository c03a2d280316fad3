# The update tests compare the configured key with its file in config/.
target_compile_definitions(pelmora_unit_tests PRIVATE PELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
