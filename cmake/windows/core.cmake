# What the core needs beyond its sources on Windows: the table of Unicode
# letters and digits, made from the build host's C library at build time.
set(PELMORA_UNICODE_RANGES ${CMAKE_BINARY_DIR}/generated/core/unicode_alnum_ranges.inc)
add_custom_command(
  OUTPUT ${PELMORA_UNICODE_RANGES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/core
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/gen_unicode_alnum.py ${PELMORA_UNICODE_RANGES}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/gen_unicode_alnum.py
  COMMENT "Generating the Unicode letter and digit ranges"
  VERBATIM)
target_sources(pelmora_core PRIVATE ${PELMORA_UNICODE_RANGES})
