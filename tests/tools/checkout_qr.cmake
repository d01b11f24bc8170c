# CheckoutQrTool's window, driven with QTest on the offscreen platform against
# norvik-encoder-sim in another process. Included from tests/CMakeLists.txt.
if(TARGET checkout_qr_window AND TARGET norvik-encoder-sim)
  find_package(Qt6 REQUIRED COMPONENTS Widgets PrintSupport Test)
  add_executable(checkout_qr_tool_test
    ${CMAKE_CURRENT_LIST_DIR}/checkout_qr_tool_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/subprocess.cpp ${CMAKE_CURRENT_SOURCE_DIR}/support/encoder_sim.cpp)
  set_target_properties(checkout_qr_tool_test PROPERTIES AUTOMOC ON)
  target_include_directories(checkout_qr_tool_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(checkout_qr_tool_test
    PRIVATE NORVIK_ENCODER_SIM_PATH="$<TARGET_FILE:norvik-encoder-sim>")
  target_link_libraries(checkout_qr_tool_test PRIVATE checkout_qr_window Qt6::Test)
  add_dependencies(checkout_qr_tool_test norvik-encoder-sim)

  # zbarimg (zbar-tools) scans the saved symbol, pdftoppm (poppler-utils)
  # renders the printed page.
  add_test(NAME checkout_qr_tool COMMAND checkout_qr_tool_test)
  set_tests_properties(checkout_qr_tool PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=UTC-8"
    LABELS tools
    TIMEOUT 300)
endif()

# Both tools answer --help, and the want of a display, before their window.
if(TARGET CheckoutQrTool AND TARGET ReaderWorkbench)
  add_test(NAME tools_before_window
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/before_window_test.sh $<TARGET_FILE:CheckoutQrTool>
                   $<TARGET_FILE:ReaderWorkbench>)
  set_tests_properties(tools_before_window PROPERTIES LABELS tools TIMEOUT 60)
endif()
