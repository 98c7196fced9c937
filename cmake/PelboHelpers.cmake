# Shared compile settings for every target of the project.
function(pelbo_target_settings target)
  # Designated initializers that leave members at their defaults are the
  # point of them; -Wextra would flag every one.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  # GCC 12 reports a false -Wrestrict inside libstdc++ string code (bug 105329).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(PELBO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# pelbo_test(NAME name LABEL label SOURCES a.cpp ... [LIBS lib ...] [X11 ON])
# One GoogleTest program; each test case becomes a ctest test with the label.
# With X11, its tests hold the display's lock while they run.
function(pelbo_test)
  cmake_parse_arguments(T "" "NAME;LABEL;X11" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  pelbo_target_settings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE pelbo_test_support ${T_LIBS} GTest::gmock GTest::gtest_main)
  # A hung test fails after two minutes instead of stalling the run.
  set(extra_props TIMEOUT 120)
  if(T_X11)
    list(APPEND extra_props RESOURCE_LOCK x_display)
  endif()
  set(labels ${T_LABEL})
  if(PELBO_CROSS_WIN32)
    # Windows programs run under Wine (the crossing emulator), discovery too.
    list(APPEND labels wine)
    list(REMOVE_DUPLICATES labels)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" ${extra_props}
    TEST_PREFIX "${T_LABEL}."
    TEST_LIST ${T_NAME}_TESTS)
  if(PELBO_CROSS_WIN32 AND PELBO_LINUX_ONLY_TESTS)
    # Tests that need a Linux facility get the label the Windows run leaves out.
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_linux_only.cmake")
    file(WRITE "${script}" "foreach(t IN LISTS ${T_NAME}_TESTS)\n"
      "  foreach(p IN ITEMS ${PELBO_LINUX_ONLY_TESTS})\n"
      "    if(t MATCHES \"\${p}\")\n"
      "      set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${labels};linux_only\")\n"
      "    endif()\n"
      "  endforeach()\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
endfunction()
