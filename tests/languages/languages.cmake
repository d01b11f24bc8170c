# The language layers over the library, tested against the simulator: the
# Python package (pytest, mypy --strict) and the C# class (mcs, mono).
# Included from tests/CMakeLists.txt.

# Python and mono are not built with the sanitizers, so they cannot load the
# library of a sanitizer build (the runtime must come first); the main build
# runs these tests.
if(NORVIK_SANITIZE)
  return()
endif()

# Debian's python3, which has python3-pytest (a python3 earlier on the PATH may not).
find_program(NORVIK_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(NORVIK_MYPY mypy)
set(NORVIK_PYTHON_SOURCE ${PROJECT_SOURCE_DIR}/python)

if(TARGET norvik-encoder-sim AND NORVIK_SYSTEM_PYTHON)
  set(python_environment
    "PYTHONPATH=${NORVIK_PYTHON_SOURCE}"
    "PYTHONDONTWRITEBYTECODE=1"
    "NORVIK_READER_LIBRARY=$<TARGET_FILE:NorvikReader>"
    "NORVIK_ENCODER_SIM=$<TARGET_FILE:norvik-encoder-sim>")
  if(TARGET norvik)
    list(APPEND python_environment "NORVIK_CLI=$<TARGET_FILE:norvik>")
  endif()
  # The package's tests and the examples of docs/python.md.
  add_test(NAME python_package
           COMMAND ${NORVIK_SYSTEM_PYTHON} -m pytest -q -p no:cacheprovider ${NORVIK_PYTHON_SOURCE}/tests)
  set_tests_properties(python_package PROPERTIES TIMEOUT 300 ENVIRONMENT "${python_environment}")
endif()

if(NORVIK_MYPY)
  add_test(NAME python_mypy_strict
           COMMAND ${NORVIK_MYPY} --strict --cache-dir ${CMAKE_CURRENT_BINARY_DIR}/mypy-cache
                   ${NORVIK_PYTHON_SOURCE}/norvik ${NORVIK_PYTHON_SOURCE}/tests ${NORVIK_PYTHON_SOURCE}/norvik_build.py)
  set_tests_properties(python_mypy_strict PROPERTIES TIMEOUT 300 LABELS static_check)
endif()

# The C# class under mono: built with mcs, its tests and the example of
# docs/csharp.md against the simulator.
find_program(NORVIK_MCS mcs)
find_program(NORVIK_MONO mono)
if(TARGET norvik-encoder-sim AND NORVIK_MCS AND NORVIK_MONO)
  set(csharp_cli "")
  if(TARGET norvik)
    set(csharp_cli $<TARGET_FILE:norvik>)
  endif()
  add_test(NAME csharp_class
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/csharp_test.sh ${PROJECT_SOURCE_DIR} $<TARGET_FILE:NorvikReader>
                   $<TARGET_FILE:norvik-encoder-sim> ${csharp_cli})
  set_tests_properties(csharp_class PROPERTIES TIMEOUT 300)
endif()

# What a result means stands in one source: a sentence planted in a scratch
# build of the library shows in the command line, the agent, Python and C#.
if(TARGET norvik-encoder-sim AND TARGET norvik AND TARGET norvik-agent AND NORVIK_SYSTEM_PYTHON AND NORVIK_MCS
   AND NORVIK_MONO)
  add_test(NAME outcome_words_one_source
           COMMAND ${NORVIK_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/outcome_source_test.py)
  set_tests_properties(outcome_words_one_source PROPERTIES
    TIMEOUT 600
    ENVIRONMENT "NORVIK_SOURCE=${PROJECT_SOURCE_DIR};NORVIK_CLI=$<TARGET_FILE:norvik>;NORVIK_AGENT=$<TARGET_FILE:norvik-agent>;NORVIK_ENCODER_SIM=$<TARGET_FILE:norvik-encoder-sim>;NORVIK_READER_LIBRARY=$<TARGET_FILE:NorvikReader>")
endif()
