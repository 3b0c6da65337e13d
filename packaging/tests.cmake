# Package tests: cpack makes every package once, then each is checked on its own:
# what it holds, how its program is linked, and that program run as unpacked.
# A build whose packages leave out the copyright and changelog is a
# distribution's, which makes its own packages: these tests are not made.
if(NOT VORNITH_BUILD_TESTS OR NOT VORNITH_INSTALL_COPYRIGHT_CHANGELOG)
  return()
endif()

set(PACKAGE_DIR ${CMAKE_BINARY_DIR}/packages)
set(SAMPLE ${PROJECT_SOURCE_DIR}/examples/sample.arc)
if(WIN32)
  set(ARCHIVE_PACKAGE ${PACKAGE_DIR}/${PACKAGE_BASENAME}.zip)
  set(ALL_PACKAGES ${ARCHIVE_PACKAGE})
  set(PACKAGE_KIND windows)
  set(PACKAGED_LINKAGE static)  # the exe links its runtimes in; the check looks at its DLLs
else()
  set(ARCHIVE_PACKAGE ${PACKAGE_DIR}/${PACKAGE_BASENAME}.tar.gz)
  set(DEB_PACKAGE ${PACKAGE_DIR}/${DEB_PACKAGE_NAME})
  set(ALL_PACKAGES ${ARCHIVE_PACKAGE} ${DEB_PACKAGE})
  set(PACKAGE_KIND linux)
endif()

add_test(NAME packages
         COMMAND ${RUN_CHECKED} "^make-packages: .* made, each with its checksum$"
                 bash ${CMAKE_CURRENT_SOURCE_DIR}/make-packages ${CMAKE_BINARY_DIR} ${ALL_PACKAGES})
set_tests_properties(packages PROPERTIES FIXTURES_SETUP packages TIMEOUT 600)

# The end-to-end suite on the program as unpacked from the tarball or the zip.
add_test(NAME package_archive
         COMMAND ${RUN_CHECKED} ${GTEST_RAN}
                 bash ${CMAKE_CURRENT_SOURCE_DIR}/check-archive-package ${CMAKE_BINARY_DIR}
                 ${ARCHIVE_PACKAGE} ${PACKAGE_KIND} ${PACKAGED_LINKAGE} ${PROJECT_VERSION}
                 ${SAMPLE} ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(package_archive PROPERTIES FIXTURES_REQUIRED packages TIMEOUT 1500
                     ENVIRONMENT "${VORNITH_TEST_ENVIRONMENT}")

if(NOT WIN32)
  add_test(NAME package_deb
           COMMAND ${RUN_CHECKED} "^check-deb: .* its program works on the sample$"
                   bash ${CMAKE_CURRENT_SOURCE_DIR}/check-deb ${DEB_PACKAGE} ${PROJECT_VERSION}
                   ${PACKAGED_LINKAGE} ${SAMPLE} ${DEB_ARCHITECTURE} ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(package_deb PROPERTIES FIXTURES_REQUIRED packages TIMEOUT 600
                       ENVIRONMENT "${VORNITH_TEST_ENVIRONMENT}")
endif()

# The docs against the program: the native build checks them, once.
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME man_page
           COMMAND ${RUN_CHECKED} "^check-man-page: the page renders cleanly"
                   bash ${CMAKE_CURRENT_SOURCE_DIR}/check-man-page ${MANUAL_PAGE}
                   ${PROJECT_SOURCE_DIR}/README.md)
  add_test(NAME readme_session
           COMMAND ${RUN_CHECKED} "^the README's example session matches the program$"
                   bash ${CMAKE_CURRENT_SOURCE_DIR}/check-readme-session
                   ${PROJECT_SOURCE_DIR}/README.md $<TARGET_FILE:vornith> ${SAMPLE})
  add_test(NAME readme_usage
           COMMAND ${RUN_CHECKED} "^the README's usage block is the program's usage text$"
                   bash ${CMAKE_CURRENT_SOURCE_DIR}/check-readme-usage
                   ${PROJECT_SOURCE_DIR}/README.md $<TARGET_FILE:vornith>)
endif()
