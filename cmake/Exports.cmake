# Reads reader/exports.list into NAMES and the matching stack sizes into BYTES.
function(norvik_read_exports list_file names_var bytes_var)
  file(STRINGS "${list_file}" lines REGEX "^[A-Za-z_]")
  set(names "")
  set(bytes "")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^([A-Za-z0-9_]+)[ \t]+([0-9]+)" _ "${line}")
    list(APPEND names "${CMAKE_MATCH_1}")
    list(APPEND bytes "${CMAKE_MATCH_2}")
  endforeach()
  set(${names_var} "${names}" PARENT_SCOPE)
  set(${bytes_var} "${bytes}" PARENT_SCOPE)
endfunction()

# A linker version script that keeps only the exports visible.
function(norvik_write_version_script list_file out_file)
  norvik_read_exports("${list_file}" names bytes)
  set(text "{\n  global:\n")
  foreach(name IN LISTS names)
    string(APPEND text "    ${name};\n")
  endforeach()
  string(APPEND text "  local: *;\n};\n")
  file(CONFIGURE OUTPUT "${out_file}" CONTENT "${text}")
endfunction()

# A module-definition file for the Windows DLL. On 32-bit Windows the exports
# are __stdcall and their symbols carry the @N decoration: each entry names the
# decorated symbol and the DLL is linked with --kill-at, which strips the
# decoration from the export names. (The "Name = Name@N" form would export the
# decorated name as well, since the dllexport attribute exports it too.)
# On 64-bit Windows there is one calling convention and the names are plain.
# The file is rewritten only when its text changes, so the DLL is relinked
# only when the list changes.
function(norvik_write_module_definition list_file out_file library_name)
  norvik_read_exports("${list_file}" names bytes)
  set(text "LIBRARY ${library_name}\nEXPORTS\n")
  foreach(name stack IN ZIP_LISTS names bytes)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      string(APPEND text "  ${name}@${stack}\n")
    else()
      string(APPEND text "  ${name}\n")
    endif()
  endforeach()
  set(old "")
  if(EXISTS "${out_file}")
    file(READ "${out_file}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${out_file}" "${text}")
  endif()
endfunction()

# A table for C and C++ code: one NORVIK_EXPORT(name) line per export.
function(norvik_write_export_table list_file out_file)
  norvik_read_exports("${list_file}" names bytes)
  set(text "")
  foreach(name IN LISTS names)
    string(APPEND text "NORVIK_EXPORT(${name})\n")
  endforeach()
  file(CONFIGURE OUTPUT "${out_file}" CONTENT "${text}")
endfunction()

# A table for the tests that call every export with buffers of the exact
# sizes: one NORVIK_EXPORT_BUFFERS(name, "sizes") line per export, the sizes
# of its pointer arguments in order, as the public header names them
# (buf9 -> 9; 0 for a buffer whose size the argument after it gives).
function(norvik_write_export_buffer_table list_file header out_file)
  norvik_read_exports("${list_file}" names bytes)
  file(READ "${header}" declarations)
  set(text "")
  foreach(name IN LISTS names)
    if(NOT declarations MATCHES "NORVIK_CALL[ \t]+${name}\\(([^)]*)\\)")
      message(FATAL_ERROR "${header} declares no export ${name}")
    endif()
    string(REPLACE "," ";" arguments "${CMAKE_MATCH_1}")
    set(sizes "")
    foreach(argument IN LISTS arguments)
      if(argument MATCHES "\\*")
        set(size 0)
        if(argument MATCHES "([0-9]+)[ \t]*$")
          set(size ${CMAKE_MATCH_1})
        endif()
        list(APPEND sizes ${size})
      endif()
    endforeach()
    string(REPLACE ";" "," sizes "${sizes}")
    string(APPEND text "NORVIK_EXPORT_BUFFERS(${name}, \"${sizes}\")\n")
  endforeach()
  file(CONFIGURE OUTPUT "${out_file}" CONTENT "${text}")
endfunction()
