# Writes the module-definition file that Windows hosts get with the DLL:
# the exports of reader/exports.list (decorated @N on 32-bit), under the
# DLL's file name, so that import libraries made from it load that file.
#   cmake -DLIST=reader/exports.list -DOUT=FILE.def -DBITS=32|64 -P cmake/WriteHostDef.cmake
include(${CMAKE_CURRENT_LIST_DIR}/Exports.cmake)
if(BITS EQUAL 32)
  set(CMAKE_SIZEOF_VOID_P 4)
elseif(BITS EQUAL 64)
  set(CMAKE_SIZEOF_VOID_P 8)
else()
  message(FATAL_ERROR "BITS must be 32 or 64")
endif()
norvik_write_module_definition("${LIST}" "${OUT}" NorvikReader_Pub.dll)
