# Cross build of the Linux arm64 (aarch64) program with Debian's
# g++-aarch64-linux-gnu; its tests run under qemu-aarch64 (Debian's qemu-user),
# with no binfmt registration needed on the host.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The target's C library and headers, as Debian's cross packages lay them out.
set(VORNITH_TARGET_ROOT /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${VORNITH_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The .deb's Architecture field: Debian's name for this processor.
set(VORNITH_DEB_ARCHITECTURE arm64)
# qemu-aarch64 runs the test programs, finding the target's loader and shared
# libraries below the target root (-L); the program the end-to-end tests start
# runs under it too, told the same root by QEMU_LD_PREFIX.
if(NOT VORNITH_QEMU)
  foreach(candidate /usr/bin/qemu-aarch64 /usr/bin/qemu-aarch64-static)
    if(EXISTS ${candidate})
      set(VORNITH_QEMU ${candidate})
      break()
    endif()
  endforeach()
endif()
if(VORNITH_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VORNITH_QEMU} -L ${VORNITH_TARGET_ROOT})
  set(VORNITH_EMULATOR_ENVIRONMENT QEMU_LD_PREFIX=${VORNITH_TARGET_ROOT})
endif()
