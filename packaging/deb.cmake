# The Debian package's control fields; CPack makes it beside the tarball.
set(VORNITH_MAINTAINER "vornith maintainers <maintainers@vornith.example>" CACHE STRING
    "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # vornith_VERSION_ARCH.deb, as apt expects
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VORNITH_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The long part; CPack puts CPACK_PACKAGE_DESCRIPTION_SUMMARY above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"vornith unpacks one kind of archive, a single file that begins with its
directory and holds the stored files behind it, into a folder of ordinary
files, and appends the files of such a folder back to the archive, edited
or not, pointing the directory at the new blocks.
.
Names taken from the archive are held inside the folder given, and a group
run never leaves an archive whose directory names a block not wholly
written.")
if(PACKAGED_LINKAGE STREQUAL "static")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "")  # a static program needs no library
  # It carries the C library and the C++ runtime instead: Built-Using names the
  # source packages of the very files the compiler links in (repack-package
  # writes the field, which CPack does not know).
  execute_process(COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/built-using ${CMAKE_CXX_COMPILER}
                  OUTPUT_VARIABLE DEB_BUILT_USING OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# Named here rather than guessed by CPack, so the package test knows the file's
# name. It is the target's architecture: a cross build's toolchain file names
# it (VORNITH_DEB_ARCHITECTURE); a native build asks dpkg.
if(VORNITH_DEB_ARCHITECTURE)
  set(DEB_ARCHITECTURE ${VORNITH_DEB_ARCHITECTURE})
elseif(CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "a cross build's toolchain file must set VORNITH_DEB_ARCHITECTURE, "
                      "the Debian name of ${CMAKE_SYSTEM_PROCESSOR}")
else()
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE DEB_ARCHITECTURE
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE dpkg_failed)
  if(dpkg_failed)
    message(FATAL_ERROR "the Debian package needs dpkg (Debian package dpkg)")
  endif()
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${DEB_ARCHITECTURE})
set(DEB_PACKAGE_NAME vornith_${PROJECT_VERSION}_${DEB_ARCHITECTURE}.deb)
