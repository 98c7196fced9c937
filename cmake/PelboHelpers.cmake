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

# pelbo_test(NAME name LABEL label SOURCES a.cpp ... [LIBS lib ...] [X11 ON]
#            [TIMEOUT seconds])
# One GoogleTest program; each test case becomes a ctest test with the label.
# With X11, its tests hold the display's lock while they run.
function(pelbo_test)
  cmake_parse_arguments(T "" "NAME;LABEL;X11;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  pelbo_target_settings(${T_NAME})
  # GCC's flow analysis of sanitizer-instrumented code at -O1 takes members of
  # libstdc++'s own types (std::regex's states, the std::function in them) as
  # maybe uninitialized where the plain build sees they are not: in the
  # sanitizer trees that warning stays off for the test programs.
  if(PELBO_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${T_NAME} PRIVATE -Wno-maybe-uninitialized)
  endif()
  target_link_libraries(${T_NAME} PRIVATE pelbo_test_support ${T_LIBS} GTest::gmock GTest::gtest_main)
  # A hung test fails after two minutes (six under a sanitizer; unless told)
  # instead of stalling the run.
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${PELBO_TEST_TIMEOUT})
  endif()
  set(extra_props TIMEOUT ${T_TIMEOUT})
  if(T_X11)
    list(APPEND extra_props RESOURCE_LOCK x_display)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} ${extra_props}
    TEST_PREFIX "${T_LABEL}."
    TEST_LIST ${T_NAME}_TESTS)
  if(PELBO_CROSS_WIN32)
    # The Windows programs run under Wine (the crossing emulator, discovery
    # too): every test also carries the label `wine`, and those that need a
    # Linux facility (PELBO_LINUX_ONLY_TESTS, regular expressions over the
    # test names) `linux_only`, which the Windows run leaves out.
    set(labels ${T_LABEL} wine)
    list(REMOVE_DUPLICATES labels)
    list(JOIN labels " " labels)
    # Tests that switch the autostart entry share the prefix's one registry
    # and take turns on it.
    set(locks "autostart_entry")
    if(T_X11)
      set(locks "x_display;autostart_entry")
    endif()
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake")
    file(WRITE "${script}" "set(linux_only [==[${PELBO_LINUX_ONLY_TESTS}]==])\n"
      "foreach(t IN LISTS ${T_NAME}_TESTS)\n"
      "  set(labels ${labels})\n"
      "  foreach(p IN LISTS linux_only)\n"
      "    if(t MATCHES \"\${p}\")\n"
      "      list(APPEND labels linux_only)\n"
      "    endif()\n"
      "  endforeach()\n"
      "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"\${labels}\")\n"
      "  if(t MATCHES \"[.](TrayIconTest|Win32Autostart)[.]\")\n"
      "    set_tests_properties(\"\${t}\" PROPERTIES RESOURCE_LOCK \"${locks}\")\n"
      "  endif()\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
endfunction()
