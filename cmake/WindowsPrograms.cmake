# What the Windows programs (norvik.exe, norvik-agent.exe, the test programs)
# build on when cross-built with mingw-w64:
#
#   norvik_reader_import  the import library of NorvikReader_Pub.dll, the file
#                         that is shipped; the import library of the DLL's own
#                         link would name the module (NorvikReaderDLL)
#                         instead. It is made from the module-definition file
#                         alone, so the programs can be built without the DLL
#                         and run beside the one that is shipped.
#   norvik_host_headers   nlohmann-json, CLI11 and Boost: header-only, and
#                         Debian has no mingw build of them, so the build
#                         machine's headers serve. Only their own folders go
#                         on the include path (a folder of links), never all
#                         of the host's /usr/include.

set(module_definition ${PROJECT_BINARY_DIR}/reader/NorvikReaderDLL.def)
set(import_library ${PROJECT_BINARY_DIR}/libNorvikReader_Pub_import.a)
set(kill_at "")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(kill_at --kill-at)
endif()
add_custom_command(OUTPUT ${import_library}
  COMMAND ${NORVIK_MINGW_TRIPLET}-dlltool --input-def ${module_definition} --dllname NorvikReader_Pub.dll
          --output-lib ${import_library} ${kill_at}
  DEPENDS ${module_definition}
  COMMENT "Import library of NorvikReader_Pub.dll")
add_custom_target(norvik_reader_import_library DEPENDS ${import_library})
add_library(norvik_reader_import INTERFACE)
add_dependencies(norvik_reader_import norvik_reader_import_library)
target_include_directories(norvik_reader_import INTERFACE ${PROJECT_SOURCE_DIR}/reader/include)
target_link_libraries(norvik_reader_import INTERFACE ${import_library})

set(NORVIK_HOST_INCLUDE_DIR /usr/include CACHE PATH "Folder with the host's boost/, nlohmann/ and CLI/ headers")
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
add_library(norvik_host_headers INTERFACE)
foreach(folder boost nlohmann CLI)
  if(EXISTS ${NORVIK_HOST_INCLUDE_DIR}/${folder})
    file(CREATE_LINK ${NORVIK_HOST_INCLUDE_DIR}/${folder} ${host_headers}/${folder} SYMBOLIC)
  endif()
endforeach()
target_include_directories(norvik_host_headers SYSTEM INTERFACE ${host_headers})
