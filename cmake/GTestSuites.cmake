# Registers a GoogleTest program with CTest as one test per suite: a CTest
# run starts a few dozen processes instead of one per case, and a failure
# still names its suite (and, in the output, its case). The suites are listed
# from the program after every build, as gtest_discover_tests does with cases.
set(NORVIK_GTEST_SUITE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/gtest_suite_tests.cmake)

function(norvik_add_gtest_suites target)
  cmake_parse_arguments(arg "" "TIMEOUT" "" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${target}> -D PREFIX=${target}
            -D TIMEOUT=${arg_TIMEOUT} -D OUTPUT=${suites_file}
            -P ${NORVIK_GTEST_SUITE_SCRIPT}
    BYPRODUCTS ${suites_file}
    VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS \"${suites_file}\")\n"
    "  include(\"${suites_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
