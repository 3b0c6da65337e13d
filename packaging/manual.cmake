# The man page and the changelog: version and date come from the top-level
# CMakeLists.txt, as the exe's version resource does. Both are installed
# gzipped, as Debian keeps them.
configure_file(vornith.1.in ${CMAKE_CURRENT_BINARY_DIR}/vornith.1 @ONLY)
set(MANUAL_PAGE ${CMAKE_CURRENT_BINARY_DIR}/vornith.1)

# A package made here is its own upstream: its changelog is changelog.gz, in
# Debian's format, whose date is written as mail dates are.
execute_process(COMMAND date -u -R -d "${VORNITH_RELEASE_DATE} 00:00"
                OUTPUT_VARIABLE CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
set(CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog)

# -n leaves the time stamp out, so the same text always packs to the same bytes.
foreach(text ${MANUAL_PAGE} ${CHANGELOG})
  add_custom_command(OUTPUT ${text}.gz
                     COMMAND gzip -9nc ${text} > ${text}.gz
                     DEPENDS ${text}
                     VERBATIM)
endforeach()
add_custom_target(manual ALL DEPENDS ${MANUAL_PAGE}.gz ${CHANGELOG}.gz)
