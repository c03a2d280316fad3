# The user interface: Vite builds ui/ into ui-dist of the build tree, which
# the shell embeds; Vitest and the Playwright run against the test host are
# tests of their own.
if(WIN32)
  # The page and its tests are the Linux build's; the Windows build runs the
  # native tests under Wine.
  return()
endif()
set(PELMORA_UI_SOURCE_DIR ${PROJECT_SOURCE_DIR}/ui)
set(PELMORA_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist CACHE PATH "Built front-end files that the shell embeds" FORCE)

find_program(PELMORA_NODE node REQUIRED)

# Addresses that only the page uses; the hosts it shares with the native
# side are the root's settings. Vite reads them all from one JSON file.
set(PELMORA_IDENTITY_ACCOUNT_BASE "https://id.pelmora.net" CACHE STRING "Identity system account host (registration, its API)")
set(PELMORA_HUMAN_VERIFICATION_BASE "https://collect.id.pelmora.net" CACHE STRING "Identity system human-verification host")
set(PELMORA_MAKER_RESOURCES_BASE "https://i.pm-dkz.net" CACHE STRING "Maker's basic-resource host")
set(PELMORA_MAKER_LARGE_FILES_BASE "https://r.pm-dkz.net" CACHE STRING "Maker's large-file host")
set(PELMORA_MAKER_SITE_BASE "https://www.pm-dkz.net" CACHE STRING "Maker's website")
set(PELMORA_IP_LOOKUP_BASE "https://myip.ipip.net" CACHE STRING "IP-lookup service (answers /json)")
set(PELMORA_SOURCE_REPOSITORY_URL "https://github.com/pm-dkz/pelmora-dkz" CACHE STRING "The launcher's source-code repository")
set(PELMORA_SPONSOR_PAGE_URL "https://afdian.com/a/pmdkz" CACHE STRING "The maker's page on a sponsorship platform")
set(PELMORA_DEFAULT_DOH_ADDR "223.5.5.5" CACHE STRING "DNS-over-HTTPS resolver the client uses when none is set")
set(PELMORA_UI_ENDPOINTS ${CMAKE_BINARY_DIR}/generated/ui_endpoints.json)
file(CONFIGURE OUTPUT ${PELMORA_UI_ENDPOINTS} @ONLY CONTENT [=[{
  "serviceApi": "@PELMORA_SERVICE_API_BASE@",
  "devApi": "@PELMORA_DEV_API_BASE@",
  "webConsole": "@PELMORA_WEB_CONSOLE_BASE@",
  "identityAccount": "@PELMORA_IDENTITY_ACCOUNT_BASE@",
  "identityAssets": "@PELMORA_IDENTITY_ASSETS_BASE@",
  "humanVerification": "@PELMORA_HUMAN_VERIFICATION_BASE@",
  "makerApi": "@PELMORA_MAKER_API_BASE@",
  "makerResources": "@PELMORA_MAKER_RESOURCES_BASE@",
  "makerLargeFiles": "@PELMORA_MAKER_LARGE_FILES_BASE@",
  "makerSite": "@PELMORA_MAKER_SITE_BASE@",
  "searchSite": "@PELMORA_SEARCH_SITE_BASE@",
  "ipLookup": "@PELMORA_IP_LOOKUP_BASE@",
  "sourceRepository": "@PELMORA_SOURCE_REPOSITORY_URL@",
  "sponsorPage": "@PELMORA_SPONSOR_PAGE_URL@",
  "dohDefault": "@PELMORA_DEFAULT_DOH_ADDR@"
}
]=])
set(PELMORA_UI_BIN ${PELMORA_UI_SOURCE_DIR}/node_modules/.bin)

file(GLOB_RECURSE PELMORA_UI_SOURCES CONFIGURE_DEPENDS
  ${PELMORA_UI_SOURCE_DIR}/src/*
  ${PELMORA_UI_SOURCE_DIR}/public/*)
list(APPEND PELMORA_UI_SOURCES
  ${PELMORA_UI_SOURCE_DIR}/index.html
  ${PELMORA_UI_SOURCE_DIR}/vite.config.ts
  ${PELMORA_UI_SOURCE_DIR}/package.json
  ${PELMORA_UI_SOURCE_DIR}/package-lock.json
  ${PELMORA_UI_ENDPOINTS})

add_custom_command(
  OUTPUT ${PELMORA_UI_DIST}/index.html
  COMMAND ${CMAKE_COMMAND} -E env PELMORA_UI_ENDPOINTS=${PELMORA_UI_ENDPOINTS}
          ${PELMORA_NODE} ${PELMORA_UI_BIN}/vite build --logLevel warn --emptyOutDir --outDir ${PELMORA_UI_DIST}
  WORKING_DIRECTORY ${PELMORA_UI_SOURCE_DIR}
  DEPENDS ${PELMORA_UI_SOURCES}
  COMMENT "Building the user interface"
  VERBATIM)
add_custom_target(pelmora_ui ALL DEPENDS ${PELMORA_UI_DIST}/index.html)


# The end-to-end test host: the native core serving the built page over
# HTTP on 127.0.0.1 (test-only; not part of the launcher).
file(GLOB PELMORA_TEST_HOST_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/host/*.cpp)
add_executable(pelmora_test_host ${PELMORA_TEST_HOST_SOURCES})
target_link_libraries(pelmora_test_host PRIVATE pelmora_headless_shell pelmora_shell_logic)
set_target_properties(pelmora_test_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

add_test(NAME ui_e2e
  COMMAND ${CMAKE_COMMAND} -E env
          PELMORA_TEST_HOST=$<TARGET_FILE:pelmora_test_host>
          PELMORA_UI_DIST=${PELMORA_UI_DIST}
          PELMORA_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots
          PELMORA_HOST_FIXTURES=${PROJECT_SOURCE_DIR}/tests/host/fixtures
          PELMORA_FAKE_FRPC=$<TARGET_FILE:fake_frpc>
          ${PELMORA_NODE} --test --test-concurrency=1 e2e/
  WORKING_DIRECTORY ${PELMORA_UI_SOURCE_DIR})
set_tests_properties(ui_e2e PROPERTIES TIMEOUT 1800)

# Unit tests; the host lets them check the simulator against the dispatcher.
add_test(NAME ui_unit
  COMMAND ${CMAKE_COMMAND} -E env
          PELMORA_TEST_HOST=$<TARGET_FILE:pelmora_test_host>
          PELMORA_UI_DIST=${PELMORA_UI_DIST}
          PELMORA_HOST_FIXTURES=${PROJECT_SOURCE_DIR}/tests/host/fixtures
          ${PELMORA_NODE} ${PELMORA_UI_BIN}/vitest run
  WORKING_DIRECTORY ${PELMORA_UI_SOURCE_DIR})
set_tests_properties(ui_unit PROPERTIES TIMEOUT 900)

# The page's TypeScript, views included, checked as a whole.
add_test(NAME ui_typecheck
  COMMAND ${PELMORA_NODE} ${PELMORA_UI_BIN}/vue-tsc --noEmit -p .
  WORKING_DIRECTORY ${PELMORA_UI_SOURCE_DIR})
set_tests_properties(ui_typecheck PROPERTIES TIMEOUT 300)
