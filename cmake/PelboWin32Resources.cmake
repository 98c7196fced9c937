# The Windows programs' resources: the brand icon, the version information
# and the application manifest, compiled by windres from a resource script
# that the build writes for each program.
enable_language(RC)
set(PELBO_RESOURCE_DIR ${CMAKE_BINARY_DIR}/resources)
file(MAKE_DIRECTORY ${PELBO_RESOURCE_DIR})

# The icon holds the logo that the window and the tray draw, made by the same
# drawing code: a tool of this build, run under the crossing emulator (Wine,
# in the build tree's own prefix, as the tests run).
add_executable(brand_icon ${PROJECT_SOURCE_DIR}/tools/brand_icon/brand_icon.cpp)
pelbo_target_settings(brand_icon)
target_link_libraries(brand_icon PRIVATE pelbo_core)
add_dependencies(brand_icon pelbo_win32_runtime)  # its DLLs beside it
set(PELBO_ICON ${PELBO_RESOURCE_DIR}/ZavirOV.ico)
add_custom_command(OUTPUT ${PELBO_ICON}
  COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all
    "WINEDLLOVERRIDES=mscoree,mshtml=$<SEMICOLON>winedbg.exe=d"
    ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:brand_icon> ZavirOV.ico
  WORKING_DIRECTORY ${PELBO_RESOURCE_DIR}
  DEPENDS brand_icon
  COMMENT "Drawing the program's icon"
  VERBATIM)
set(PELBO_MANIFEST ${PELBO_RESOURCE_DIR}/program.manifest)
configure_file(${PROJECT_SOURCE_DIR}/cmake/win32/program.manifest ${PELBO_MANIFEST} COPYONLY)

# pelbo_win32_resources(target file_name description): the resources of one
# program; file_name is the name it ships under.
function(pelbo_win32_resources target file_name description)
  set(PELBO_RC_FILE ${file_name})
  get_filename_component(PELBO_RC_INTERNAL ${file_name} NAME_WE)
  set(PELBO_RC_DESCRIPTION ${description})
  set(PELBO_RC_ICON ${PELBO_ICON})
  set(PELBO_RC_MANIFEST ${PELBO_MANIFEST})
  set(rc ${PELBO_RESOURCE_DIR}/${PELBO_RC_INTERNAL}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/win32/program.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${PELBO_ICON};${PELBO_MANIFEST}")
  target_sources(${target} PRIVATE ${rc} ${PELBO_ICON})
endfunction()
