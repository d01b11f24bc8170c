# The unit tests over the library's internals and exports through the
# in-process fake: one list for the native build and the Windows build.
set(NORVIK_UNIT_TEST_SOURCES
  link_test.cpp
  reply_check_test.cpp
  card_time_test.cpp
  maintenance_test.cpp
  card_access_test.cpp
  checkout_test.cpp
  card_reads_test.cpp
  issue_clear_test.cpp
  records_test.cpp
  fitness_test.cpp
  password_validity_test.cpp
  text_twins_test.cpp
  null_buffer_test.cpp
  trace_test.cpp
  late_reply_test.cpp
  settings_test.cpp
)
list(TRANSFORM NORVIK_UNIT_TEST_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)

# TARGET gets the table of every export, generated from the export list (the
# null-buffer test walks it).
function(norvik_add_export_table target)
  norvik_write_export_table(${PROJECT_SOURCE_DIR}/reader/exports.list
                            ${CMAKE_CURRENT_BINARY_DIR}/generated/exports_table.inc)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
endfunction()
