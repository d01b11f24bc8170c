# Time to first paint of the Qt tools against a bare Qt window
# (scripts/first_paint.sh runs it). Included from bench/CMakeLists.txt.
if(TARGET ReaderWorkbench AND TARGET CheckoutQrTool)
  find_package(Qt6 REQUIRED COMPONENTS Core Widgets)
  add_executable(norvik_bare_window ${CMAKE_CURRENT_LIST_DIR}/bare_window.cpp)
  target_link_libraries(norvik_bare_window PRIVATE Qt6::Widgets)
  add_executable(norvik_first_paint ${CMAKE_CURRENT_LIST_DIR}/first_paint.cpp)
  target_link_libraries(norvik_first_paint PRIVATE Qt6::Core)
endif()
