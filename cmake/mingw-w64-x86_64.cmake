# Cross build of the Windows x86-64 console exe with mingw-w64; its tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# The -posix thread model: GoogleTest needs std::mutex.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Wine's loader for 64-bit exes, wherever this release of Wine keeps it: older
# ones have wine64 beside a 32-bit wine, newer ones a single wine for both.
# The first that exists is taken; VORNITH_WINE names another.
if(NOT VORNITH_WINE)
  foreach(candidate /usr/lib/wine/wine64 /usr/lib/wine/wine /usr/bin/wine64 /usr/bin/wine)
    if(EXISTS ${candidate})
      set(VORNITH_WINE ${candidate})
      break()
    endif()
  endforeach()
endif()
if(VORNITH_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VORNITH_WINE})
endif()
