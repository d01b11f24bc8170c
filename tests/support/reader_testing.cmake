# norvik_reader_testing: the library's objects with the unit tests' seams
# (reader_seams.h), the one way tests reach the library's internals. The
# shipped library is linked from the same objects without the seams. Also
# included by the Windows tests (tests/windows/).
add_library(norvik_reader_testing STATIC ${CMAKE_CURRENT_LIST_DIR}/reader_seams.cpp)
target_include_directories(norvik_reader_testing PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(norvik_reader_testing PUBLIC norvik_reader_core norvik_reader_internals)
