# The Windows launcher's resources, compiled with windres: the version
# block from config/manifest.json, the icon and the application manifest.
# Included from src/shell/ (the folder of the one program that has them).
enable_language(RC)

set(PELMORA_COMPANY_NAME "pm-dkz" CACHE STRING "The maker's name in the Windows launcher's version block")
string(JSON PELMORA_INTERNAL_NAME GET "${pelmora_manifest_text}" package internalName)
foreach(value PELMORA_COMPANY_NAME PELMORA_INTERNAL_NAME)
  if("${${value}}" MATCHES "[\"\\\\]")
    message(FATAL_ERROR "config/manifest.json: `${${value}}` cannot go into the version block")
  endif()
endforeach()
string(REPLACE "." "," PELMORA_VERSION_COMMAS "${PELMORA_APP_VERSION}")
set(PELMORA_LAUNCHER_ICON ${PROJECT_SOURCE_DIR}/config/icons/icon.ico)
set(PELMORA_LAUNCHER_MANIFEST ${CMAKE_BINARY_DIR}/generated/windows/launcher.manifest)
configure_file(${PROJECT_SOURCE_DIR}/config/windows/launcher.manifest.in ${PELMORA_LAUNCHER_MANIFEST} @ONLY)
set(PELMORA_LAUNCHER_RC ${CMAKE_BINARY_DIR}/generated/windows/launcher.rc)
configure_file(${PROJECT_SOURCE_DIR}/config/windows/launcher.rc.in ${PELMORA_LAUNCHER_RC} @ONLY)
set_source_files_properties(${PELMORA_LAUNCHER_RC} PROPERTIES
  OBJECT_DEPENDS "${PELMORA_LAUNCHER_ICON};${PELMORA_LAUNCHER_MANIFEST}")
