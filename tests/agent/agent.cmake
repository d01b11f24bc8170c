# norvik-agent's tests, included from tests/CMakeLists.txt.
add_executable(agent_access_test agent/agent_access_test.cpp)
target_link_libraries(agent_access_test PRIVATE norvik_agent_core GTest::gtest_main)
norvik_add_gtest_suites(agent_access_test)

add_executable(agent_metrics_test agent/agent_metrics_test.cpp)
target_link_libraries(agent_metrics_test PRIVATE norvik_agent_core GTest::gtest_main)
target_include_directories(agent_metrics_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
norvik_add_gtest_suites(agent_metrics_test)

add_executable(agent_desk_jobs_test agent/agent_desk_jobs_test.cpp)
target_link_libraries(agent_desk_jobs_test PRIVATE norvik_agent_core GTest::gtest_main)
norvik_add_gtest_suites(agent_desk_jobs_test)

add_executable(agent_server_test agent/agent_server_test.cpp)
target_link_libraries(agent_server_test PRIVATE norvik_agent_core GTest::gtest_main)
target_include_directories(agent_server_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
norvik_add_gtest_suites(agent_server_test)

find_package(Python3 COMPONENTS Interpreter)
if(TARGET norvik-encoder-sim AND Python3_Interpreter_FOUND)
  add_test(NAME agent_http COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/agent/agent_http_test.py)
  set_tests_properties(agent_http PROPERTIES
    TIMEOUT 300
    ENVIRONMENT "NORVIK_AGENT=$<TARGET_FILE:norvik-agent>;NORVIK_ENCODER_SIM=$<TARGET_FILE:norvik-encoder-sim>")
  # enable and disable as installed: the runtime and desk components are
  # installed from this build into a prefix of the test's own.
  add_test(NAME agent_service COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/agent/agent_service_test.py)
  set_tests_properties(agent_service PROPERTIES
    TIMEOUT 300
    ENVIRONMENT "NORVIK_BUILD_DIR=${CMAKE_BINARY_DIR}")
  add_test(NAME agent_abuse COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/agent/agent_abuse_test.py)
  set_tests_properties(agent_abuse PROPERTIES
    TIMEOUT 300
    ENVIRONMENT "NORVIK_AGENT=$<TARGET_FILE:norvik-agent>;NORVIK_ENCODER_SIM=$<TARGET_FILE:norvik-encoder-sim>")
  # Prometheus and node_exporter on loopback ports of its own, promtool on
  # the agent's metrics and data/monitoring/ (scripts/packages/monitoring.txt).
  add_test(NAME agent_monitoring COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/agent/agent_monitoring_test.py)
  set_tests_properties(agent_monitoring PROPERTIES
    TIMEOUT 300
    ENVIRONMENT "NORVIK_AGENT=$<TARGET_FILE:norvik-agent>;NORVIK_ENCODER_SIM=$<TARGET_FILE:norvik-encoder-sim>")
endif()
