# Includes in src/ point down the layers (tests/layering/check_layers.py).
add_test(NAME source_layering
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/layering/check_layers.py ${PROJECT_SOURCE_DIR}/src)
