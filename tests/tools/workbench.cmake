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
    target_sources(workbench_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/subprocess.cpp)
  endif()
  target_link_libraries(workbench_test PRIVATE workbench_window norvik_tool_common Qt6::Test)
  add_dependencies(workbench_test norvik-encoder-sim)

  add_test(NAME workbench_test COMMAND workbench_test)
  set_tests_properties(workbench_test PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    LABELS tools
    TIMEOUT 300)
endif()
