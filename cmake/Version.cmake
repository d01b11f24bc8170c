# The version lives in the top-level project() call. The public header
# repeats it as NORVIK_READER_VERSION_MAJOR/MINOR/PATCH for C hosts; this
# check stops the configure step when the two differ.
function(norvik_check_header_version header)
  foreach(part MAJOR MINOR PATCH)
    file(STRINGS "${header}" line REGEX "^#define NORVIK_READER_VERSION_${part} ")
    string(REGEX REPLACE "^#define NORVIK_READER_VERSION_${part} +([0-9]+).*$" "\\1" value "${line}")
    if(NOT value STREQUAL "${PROJECT_VERSION_${part}}")
      message(FATAL_ERROR "${header}: NORVIK_READER_VERSION_${part} is '${value}', "
                          "but project() says ${PROJECT_VERSION}; make them agree")
    endif()
  endforeach()
endfunction()
