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

# The language packages carry the version as a line of text (the Python
# package's __version__, the JavaScript client's VERSION): `regex` has one
# group that captures it. The check stops the configure step when it differs.
function(norvik_check_text_version file regex)
  file(STRINGS "${file}" line REGEX "${regex}")
  string(REGEX REPLACE ".*${regex}.*" "\\1" value "${line}")
  if(NOT value STREQUAL "${PROJECT_VERSION}")
    message(FATAL_ERROR "${file}: the version is '${value}', but project() says ${PROJECT_VERSION}; make them agree")
  endif()
endfunction()
