# How the build spends less processor time, one call per target:
#   norvik_unity_group(TARGET GROUP SOURCE...)
#                               compiles those sources of TARGET as one
#                               translation unit (the others on their own):
#                               for files split by concern that share heavy
#                               headers.
#   norvik_unity_build(TARGET)  compiles TARGET's sources in batches, one
#                               translation unit each: their shared headers
#                               (GoogleTest, the library's) are parsed once a
#                               batch. For test programs of many sources; their
#                               names at namespace scope must differ across
#                               files (anonymous namespaces included).
# NORVIK_UNITY_BUILD=OFF builds every source on its own (a clash shows there
# as a redefinition).
option(NORVIK_UNITY_BUILD "Compile the test programs of many sources in batches" ON)

function(norvik_unity_build target)
  if(NORVIK_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

function(norvik_unity_group target group)
  if(NORVIK_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${group})
  endif()
endfunction()

#   norvik_fast_link()          links the programs of this folder and those
#                               below with mold when it is at hand (a third of
#                               the default linker's time for the tests): for
#                               programs that are not shipped.
include(CheckLinkerFlag)
find_program(NORVIK_MOLD NAMES mold ld.mold)
if(NORVIK_MOLD AND NOT WIN32)
  check_linker_flag(CXX -fuse-ld=mold NORVIK_LINKS_WITH_MOLD)
endif()

macro(norvik_fast_link)
  if(NORVIK_LINKS_WITH_MOLD)
    add_link_options(-fuse-ld=mold)
  endif()
endmacro()
