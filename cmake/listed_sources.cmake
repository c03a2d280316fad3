# Fails when a C or C++ source under src/, tests/, tools/ or bench/ is named
# by no build file: each folder's CMakeLists.txt lists its sources, and a
# file that no list names would silently stay out of the build (a test file
# out of the tests). A file counts as listed when its path relative to the
# folder of a CMakeLists.txt at or above it appears in that file, or any
# build file names it as ${PROJECT_SOURCE_DIR}/<path>.
#
#   cmake -DROOT=<source dir> -P listed_sources.cmake
file(GLOB_RECURSE sources RELATIVE ${ROOT}
  ${ROOT}/src/*.cpp ${ROOT}/src/*.c ${ROOT}/tests/*.cpp ${ROOT}/tests/*.c
  ${ROOT}/tools/*.cpp ${ROOT}/bench/*.cpp ${ROOT}/bench/*.c)
file(GLOB_RECURSE build_files ${ROOT}/src/CMakeLists.txt ${ROOT}/tests/CMakeLists.txt ${ROOT}/tools/CMakeLists.txt
     ${ROOT}/bench/CMakeLists.txt)
list(APPEND build_files ${ROOT}/CMakeLists.txt ${ROOT}/ui/CMakeLists.txt)
set(all_text "")
foreach(build_file ${build_files})
  file(READ ${build_file} text)
  string(APPEND all_text "${text}")
endforeach()
set(unlisted "")
foreach(source ${sources})
  if(source MATCHES "^tests/fixtures/")
    continue()
  endif()
  get_filename_component(dir ${source} DIRECTORY)
  string(FIND "${all_text}" "\${PROJECT_SOURCE_DIR}/${source}" at)
  set(found FALSE)
  if(NOT at EQUAL -1)
    set(found TRUE)
  endif()
  while(NOT found)
    if(EXISTS ${ROOT}/${dir}/CMakeLists.txt)
      file(READ ${ROOT}/${dir}/CMakeLists.txt text)
      file(RELATIVE_PATH relative ${ROOT}/${dir} ${ROOT}/${source})
      string(FIND "${text}" "${relative}" at)
      if(NOT at EQUAL -1)
        set(found TRUE)
      endif()
    endif()
    if(dir STREQUAL "")
      break()
    endif()
    get_filename_component(dir ${dir} DIRECTORY)
  endwhile()
  if(NOT found)
    list(APPEND unlisted ${source})
  endif()
endforeach()
if(unlisted)
  list(JOIN unlisted "\n  " text)
  message(FATAL_ERROR "sources that no CMakeLists.txt lists:\n  ${text}")
endif()
