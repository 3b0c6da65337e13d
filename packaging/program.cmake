# The program the Linux packages carry: linked whole, C++ runtime and C library,
# so that it starts on any Linux of its architecture whatever runtime that one
# has, from the oldest kernel its C library serves (3.2; arm64 3.7). It makes no name-service calls, which a static C library cannot serve.
# build/<preset>/vornith stays the ordinary program; this one is
# build/<preset>/static/vornith.
#
# Sets PACKAGED_PROGRAM (the target to install) and PACKAGED_LINKAGE (static or
# dynamic), which the package tests check.
# VORNITH_STATIC_PROGRAM=OFF installs the ordinary program instead, for a
# distribution that links its packages against its own libraries.
if(VORNITH_SANITIZE OR VORNITH_FUZZ OR NOT VORNITH_STATIC_PROGRAM)
  # The sanitizers' runtimes cannot be linked into a static program: such a
  # build packs its program as it is.
  set(PACKAGED_PROGRAM vornith)
  set(PACKAGED_LINKAGE dynamic)
  return()
endif()

include(CheckLinkerFlag)
# A static PIE keeps address randomisation; a compiler that does not build
# position-independent code by default gets a plain static program.
check_linker_flag(CXX -static-pie VORNITH_HAS_STATIC_PIE)
add_executable(vornith_static ${PROJECT_SOURCE_DIR}/cli/main.cpp)
target_link_libraries(vornith_static PRIVATE vornith_cli vornith_platform)
target_link_options(vornith_static PRIVATE $<IF:$<BOOL:${VORNITH_HAS_STATIC_PIE}>,-static-pie,-static>)
set_target_properties(vornith_static PROPERTIES
  OUTPUT_NAME vornith
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/static)
set(PACKAGED_PROGRAM vornith_static)
set(PACKAGED_LINKAGE static)
