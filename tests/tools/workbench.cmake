# ReaderWorkbench's window, driven with QTest on the offscreen platform
# against norvik-encoder-sim running as a separate process. Included from
# tests/CMakeLists.txt.
if(TARGET workbench_window AND TARGET norvik-encoder-sim)
  add_executable(workbench_test ${CMAKE_CURRENT_LIST_DIR}/workbench_test.cpp)
  set_target_properties(workbench_test PROPERTIES AUTOMOC ON)
  target_include_directories(workbench_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(workbench_test PRIVATE
    NORVIK_ENCODER_SIM_PATH="$<TARGET_FILE:norvik-encoder-sim>")
  if(TARGET norvik_subprocess)
    target_link_libraries(workbench_test PRIVATE norvik_subprocess)
  else()
    target_sources(workbench_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/subprocess.cpp
                                         ${CMAKE_CURRENT_SOURCE_DIR}/support/encoder_sim.cpp)
  endif()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
  target_link_libraries(workbench_test PRIVATE workbench_window norvik_tool_common Qt6::Test PkgConfig::XCB)
  add_dependencies(workbench_test norvik-encoder-sim)

  add_test(NAME workbench_test COMMAND workbench_test)
  set_tests_properties(workbench_test PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    LABELS tools
    TIMEOUT 300)

  # The clock question's caption as the X11 window manager sees it, on a
  # virtual display (xvfb).
  find_program(XVFB_RUN xvfb-run)
  if(XVFB_RUN)
    add_test(NAME workbench_question_on_x11
             COMMAND ${XVFB_RUN} -a $<TARGET_FILE:workbench_test> clockQuestionLeavesTheWindowWorking)
    # The X11 client libraries keep some allocations until the process
    # ends, which a sanitizer build would report as leaks.
    set_tests_properties(workbench_question_on_x11 PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=xcb;ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"
      LABELS tools
      TIMEOUT 120)
  endif()
endif()
