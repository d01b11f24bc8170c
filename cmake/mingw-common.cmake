# Shared part of the mingw-w64 toolchain files: Debian's compilers. The
# including file sets NORVIK_MINGW_TRIPLET first.
#
# The Win32 thread model is the default: its C++ runtime locks with the
# system's own primitives, while the POSIX model links winpthread, which
# imports functions (GetTickCount64) that Windows XP does not have.
# NORVIK_MINGW_THREADS=posix selects the other compilers.
set(CMAKE_SYSTEM_NAME Windows)

if(NOT DEFINED NORVIK_MINGW_THREADS)
  set(NORVIK_MINGW_THREADS "$ENV{NORVIK_MINGW_THREADS}")
endif()
if(NOT NORVIK_MINGW_THREADS)
  set(NORVIK_MINGW_THREADS win32)
endif()
set(CMAKE_C_COMPILER ${NORVIK_MINGW_TRIPLET}-gcc-${NORVIK_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${NORVIK_MINGW_TRIPLET}-g++-${NORVIK_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${NORVIK_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${NORVIK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
