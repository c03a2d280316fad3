# The desktop shell: the manifest tables, the embedded front end, the GTK-free
# shell logic (pelmora_shell_logic, also linked into the unit tests) and the
# GTK/WebKit libraries of the executable.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
if(TARGET pelmora_shell_objects)
  pkg_check_modules(SHELL_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 ayatana-appindicator3-0.1 libnotify)
endif()

# Settings of the build that the manifest refers to.
set(PELMORA_SERVICE_MAIN_DOMAIN "pelmora.net" CACHE STRING "The service's main domain (its subdomains may call plugin commands)")
string(REGEX REPLACE "^https://([^/]+).*$" "\\1" PELMORA_SERVICE_API_HOST "${PELMORA_SERVICE_API_BASE}")
string(REGEX REPLACE "^https://([^/]+).*$" "\\1" PELMORA_DEV_API_HOST "${PELMORA_DEV_API_BASE}")


set(PELMORA_MANIFEST_SETTINGS
  --set "MAKER_API_BASE=${PELMORA_MAKER_API_BASE}"
  --set "UPDATER_PUBKEY=${PELMORA_EFFECTIVE_UPDATER_PUBKEY}"
  --set "SERVICE_MAIN_DOMAIN=${PELMORA_SERVICE_MAIN_DOMAIN}"
  --set "SERVICE_API_HOST=${PELMORA_SERVICE_API_HOST}"
  --set "DEV_API_HOST=${PELMORA_DEV_API_HOST}")
file(GLOB_RECURSE PELMORA_MANIFEST_INPUTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/config/*)
set(PELMORA_MANIFEST_CPP ${CMAKE_BINARY_DIR}/generated/shell/manifest_data.cpp)
add_custom_command(
  OUTPUT ${PELMORA_MANIFEST_CPP}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/gen_manifest.py --config ${PROJECT_SOURCE_DIR}/config
          --out ${PELMORA_MANIFEST_CPP} ${PELMORA_MANIFEST_SETTINGS}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/gen_manifest.py ${PELMORA_MANIFEST_INPUTS}
  COMMENT "Generating the manifest tables"
  VERBATIM)

file(GLOB PELMORA_SHELL_LOGIC_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/shell/logic/*.cpp)
if(WIN32)
  list(FILTER PELMORA_SHELL_LOGIC_SOURCES EXCLUDE REGEX "\\.(posix|curl)\\.cpp$")
else()
  list(FILTER PELMORA_SHELL_LOGIC_SOURCES EXCLUDE REGEX "\\.(win32|winhttp)\\.cpp$")
endif()
add_library(pelmora_shell_logic STATIC ${PELMORA_SHELL_LOGIC_SOURCES} ${PELMORA_MANIFEST_CPP})
target_link_libraries(pelmora_shell_logic PUBLIC pelmora_core)

# The bridge's scripts for the pages.
pelmora_pack_assets(pelmora_bridge_scripts ${PROJECT_SOURCE_DIR}/src/shell/scripts
                    ${CMAKE_BINARY_DIR}/generated/shell/bridge_scripts.cpp shell::bridge_scripts)
target_sources(pelmora_shell_logic PRIVATE ${CMAKE_BINARY_DIR}/generated/shell/bridge_scripts.cpp)
add_dependencies(pelmora_shell_logic pelmora_bridge_scripts)

pelmora_pack_assets(pelmora_fixture_assets ${PROJECT_SOURCE_DIR}/tests/fixtures/shell/assets
                    ${CMAKE_BINARY_DIR}/generated/shell/fixture_assets.cpp shell::fixture_assets)

if(TARGET pelmora_shell_objects)
  target_link_libraries(pelmora_shell_objects PUBLIC pelmora_shell_logic PkgConfig::SHELL_GTK)
endif()

# The embedded front end: the UI build output once its target exists (its
# fragment comes later, so the choice is made at the end of configuration),
# else the stand-in page.
set(PELMORA_UI_DIST "" CACHE PATH
  "The front end's build output, embedded into the launcher (empty: the UI target's output when it exists, else the stand-in page)")
function(pelmora_wire_shell_targets)
  # The stand-in counts as no choice (older build trees cached it).
  if(NOT PELMORA_UI_DIST STREQUAL "" AND NOT PELMORA_UI_DIST STREQUAL "${PROJECT_SOURCE_DIR}/src/shell/standin")
    set(dist ${PELMORA_UI_DIST})
  elseif(TARGET pelmora_ui)
    set(dist ${CMAKE_BINARY_DIR}/ui-dist)
  else()
    set(dist ${PROJECT_SOURCE_DIR}/src/shell/standin)
  endif()
  if(TARGET pelmora_shell_objects)
    message(STATUS "Embedded front end: ${dist}")
    set(out ${CMAKE_BINARY_DIR}/generated/shell/embedded_assets.cpp)
    pelmora_pack_assets(pelmora_embedded_assets ${dist} ${out} shell::embedded_assets)
    if(TARGET pelmora_ui)
      add_dependencies(pelmora_embedded_assets pelmora_ui)
    endif()
    target_sources(pelmora_shell_objects PRIVATE ${out})
    add_dependencies(pelmora_shell_objects pelmora_embedded_assets)
  endif()

  # The unit tests (their fragment comes later too) get the shell logic and a
  # store packed from a fixture directory.
  target_sources(pelmora_unit_tests PRIVATE ${CMAKE_BINARY_DIR}/generated/shell/fixture_assets.cpp)
  add_dependencies(pelmora_unit_tests pelmora_fixture_assets)
  target_link_libraries(pelmora_unit_tests PRIVATE pelmora_shell_logic)
  target_compile_definitions(pelmora_unit_tests PRIVATE
    PELMORA_FIXTURE_ASSETS="${PELMORA_RUNTIME_PATH_PREFIX}${PROJECT_SOURCE_DIR}/tests/fixtures/shell/assets")
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL pelmora_wire_shell_targets)

# A manifest the launcher could not run with fails the build.
foreach(case http_endpoint bad_pubkey unknown_window)
  add_test(NAME manifest_generator_refuses_${case}
    COMMAND ${CMAKE_COMMAND} -DPYTHON=${Python3_EXECUTABLE} -DSCRIPT=${PROJECT_SOURCE_DIR}/tools/gen_manifest.py
            -DCONFIG=${PROJECT_SOURCE_DIR}/config -DCASE=${case} -DWORK=${CMAKE_BINARY_DIR}/manifest-cases/${case}
            "-DSETTINGS=${PELMORA_MANIFEST_SETTINGS}"
            -P ${PROJECT_SOURCE_DIR}/tests/shell/manifest_case.cmake)
endforeach()
set_tests_properties(manifest_generator_refuses_http_endpoint PROPERTIES
  PASS_REGULAR_EXPRESSION "The configured updater endpoint must use a secure protocol like `https`.")
set_tests_properties(manifest_generator_refuses_bad_pubkey PROPERTIES PASS_REGULAR_EXPRESSION "public key")
set_tests_properties(manifest_generator_refuses_unknown_window PROPERTIES PASS_REGULAR_EXPRESSION "unknown window `settings`")

# The real launcher under a virtual display (CI has none), with a temporary
# HOME; the window's screenshot stays in build/screenshots/.
find_program(XVFB_RUN xvfb-run)
find_program(DBUS_RUN_SESSION dbus-run-session)
if(NOT TARGET pelmora_shell_objects)
  # A build without the desktop shell has no window to look at.
elseif(XVFB_RUN AND DBUS_RUN_SESSION)
  add_test(NAME shell_smoke
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1600x1000x24" ${DBUS_RUN_SESSION} --
            ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/shell/smoke_test.py
            $<TARGET_FILE:pelmora_dkz_test> ${CMAKE_BINARY_DIR}/screenshots/shell-main.png)
  set_tests_properties(shell_smoke PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
  add_test(NAME shell_downloads
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1600x1000x24" ${DBUS_RUN_SESSION} --
            ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/shell/download_test.py $<TARGET_FILE:pelmora_dkz_test>)
  set_tests_properties(shell_downloads PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
  add_test(NAME shell_first_start
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1600x1000x24" ${DBUS_RUN_SESSION} --
            ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/shell/first_start_test.py $<TARGET_FILE:pelmora_dkz_test>)
  set_tests_properties(shell_first_start PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
else()
  message(WARNING "xvfb-run or dbus-run-session missing: the shell's smoke test is left out")
endif()
