# What norvik-agent builds on: Boost.Asio and Boost.Beast, nlohmann-json and
# CLI11, all header-only, as the interface target norvik_agent_headers; and
# the desk layer norvik_desk.
include(GNUInstallDirs)

set(NORVIK_AGENT_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast)

add_library(norvik_agent_headers INTERFACE)
if(CMAKE_CROSSCOMPILING AND WIN32)
  # Debian has no mingw build of these libraries, but they are header-only:
  # the build machine's headers serve. Only their own folders are put on the
  # include path (a folder of links), never all of the host's /usr/include.
  set(NORVIK_HOST_INCLUDE_DIR /usr/include CACHE PATH "Folder with the host's boost/, nlohmann/ and CLI/ headers")
  set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${host_headers})
  foreach(folder boost nlohmann CLI)
    if(NOT EXISTS ${NORVIK_HOST_INCLUDE_DIR}/${folder})
      message(FATAL_ERROR "norvik-agent needs ${NORVIK_HOST_INCLUDE_DIR}/${folder} (scripts/packages/agent.txt)")
    endif()
    file(CREATE_LINK ${NORVIK_HOST_INCLUDE_DIR}/${folder} ${host_headers}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(norvik_agent_headers SYSTEM INTERFACE ${host_headers})
  # Asio on Windows: Windows 7 or later, Winsock.
  target_compile_definitions(norvik_agent_headers INTERFACE _WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN)
  target_link_libraries(norvik_agent_headers INTERFACE ws2_32 mswsock)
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

# Windows programs import the library as NorvikReader_Pub.dll, the file that
# is shipped; the import library of the DLL's own link would name the module
# (NorvikReaderDLL) instead. This one is made from the same module-definition
# file, with the file's name.
if(WIN32)
  set(module_definition ${PROJECT_BINARY_DIR}/reader/NorvikReaderDLL.def)
  set(import_library ${CMAKE_CURRENT_BINARY_DIR}/libNorvikReader_Pub_import.a)
  set(kill_at "")
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(kill_at --kill-at)
  endif()
  add_custom_command(OUTPUT ${import_library}
    COMMAND ${NORVIK_MINGW_TRIPLET}-dlltool --input-def ${module_definition} --dllname NorvikReader_Pub.dll
            --output-lib ${import_library} ${kill_at}
    DEPENDS ${module_definition} NorvikReader
    COMMENT "Import library of NorvikReader_Pub.dll")
  add_custom_target(norvik_reader_import_library DEPENDS ${import_library})
  add_library(norvik_reader_import INTERFACE)
  add_dependencies(norvik_reader_import norvik_reader_import_library)
  target_include_directories(norvik_reader_import INTERFACE ${PROJECT_SOURCE_DIR}/reader/include)
  target_link_libraries(norvik_reader_import INTERFACE ${import_library})
endif()

# The desk layer: built with the command line on Linux. The Windows agent
# builds it here without the QR symbol (libqrencode and libpng have no mingw
# build in Debian) and without the doctor (Linux device nodes).
if(NOT TARGET norvik_desk)
  set(desk ${PROJECT_SOURCE_DIR}/tools/desk)
  if(WIN32)
    add_library(norvik_desk STATIC
      ${desk}/arguments.cpp ${desk}/results.cpp ${desk}/jobs.cpp ${desk}/watch_trace.cpp
      ${desk}/login_code_report.cpp ${CMAKE_CURRENT_LIST_DIR}/qr_symbol_unavailable.cpp)
    target_include_directories(norvik_desk PUBLIC ${desk})
    # Where the card-login code comes from: the library's own lookup, whose
    # places beside the module are the agent's folder (the DLL's, as shipped).
    target_link_libraries(norvik_desk PUBLIC norvik_reader_import norvik_agent_headers norvik_reader_settings)
    # mingw's time.h offers localtime_r only on request.
    target_compile_definitions(norvik_desk PRIVATE _POSIX_THREAD_SAFE_FUNCTIONS=200112L)
    # mingw's -O3 cannot see that the password argument was checked to be four
    # characters before it is copied into its four bytes.
    target_compile_options(norvik_desk PRIVATE -Wno-stringop-overflow)
  else()
    add_subdirectory(${desk} ${CMAKE_BINARY_DIR}/tools/desk)
  endif()
endif()
