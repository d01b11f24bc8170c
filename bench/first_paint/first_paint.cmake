# Time to first paint of the Qt tools against a bare Qt window
# (scripts/first_paint.sh runs it). Included from bench/CMakeLists.txt.
if(TARGET ReaderWorkbench AND TARGET CheckoutQrTool)
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
  add_executable(norvik_bare_window ${CMAKE_CURRENT_LIST_DIR}/bare_window.cpp)
  target_link_libraries(norvik_bare_window PRIVATE Qt6::Widgets)
  # Preloaded into each program timed, beside the launcher that looks for it.
  add_library(norvik_flush_probe MODULE ${CMAKE_CURRENT_LIST_DIR}/flush_probe.cpp)
  target_link_libraries(norvik_flush_probe PRIVATE Qt6::Gui ${CMAKE_DL_LIBS})
  add_executable(norvik_first_paint ${CMAKE_CURRENT_LIST_DIR}/first_paint.cpp)
  target_link_libraries(norvik_first_paint PRIVATE Qt6::Core)
  add_dependencies(norvik_first_paint norvik_flush_probe)
endif()
