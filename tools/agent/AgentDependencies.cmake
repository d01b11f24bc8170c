# What norvik-agent builds on: Boost.Asio and Boost.Beast, nlohmann-json and
# CLI11, all header-only, as the interface target norvik_agent_headers; and
# the desk layer norvik_desk.
include(GNUInstallDirs)

set(NORVIK_AGENT_WARNINGS
    "$<$<COMPILE_LANGUAGE:CXX>:-Wall;-Wextra;-Wpedantic;-Wshadow;-Wconversion;-Wsign-conversion;-Wold-style-cast>")

add_library(norvik_agent_headers INTERFACE)
if(CMAKE_CROSSCOMPILING AND WIN32)
  # The build machine's headers (cmake/WindowsPrograms.cmake).
  foreach(folder boost nlohmann CLI)
    if(NOT EXISTS ${NORVIK_HOST_INCLUDE_DIR}/${folder})
      message(FATAL_ERROR "norvik-agent needs ${NORVIK_HOST_INCLUDE_DIR}/${folder} (scripts/packages/agent.txt)")
    endif()
  endforeach()
  target_link_libraries(norvik_agent_headers INTERFACE norvik_host_headers ws2_32 mswsock)
  # Asio on Windows: Windows 7 or later, Winsock.
  target_compile_definitions(norvik_agent_headers INTERFACE _WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN)
else()
  find_package(Boost 1.74 REQUIRED)
  find_package(nlohmann_json 3 REQUIRED)
  find_package(CLI11 REQUIRED)
  find_package(Threads REQUIRED)
  target_link_libraries(norvik_agent_headers INTERFACE Boost::headers nlohmann_json::nlohmann_json CLI11::CLI11
                                                       Threads::Threads)
endif()
# beast::string_view is std::string_view.
target_compile_definitions(norvik_agent_headers INTERFACE BOOST_BEAST_USE_STD_STRING_VIEW)

# The desk layer: built with the command line, or here for the agent alone.
if(NOT TARGET norvik_desk)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tools/desk ${CMAKE_BINARY_DIR}/tools/desk)
endif()
