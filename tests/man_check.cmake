# Renders each manual page with every groff warning on; any output on
# standard error fails. Skipped (return code 77) where groff is missing.
#   cmake -DPAGES="a.1;b.1" -P man_check.cmake
find_program(GROFF groff)
if(NOT GROFF)
  message("groff not found: manual pages not checked")
  cmake_language(EXIT 77)
endif()
foreach(page IN LISTS PAGES)
  execute_process(COMMAND ${GROFF} -t -man -ww -z -Tutf8 ${page}
                  RESULT_VARIABLE status ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "${page} does not render clean (status ${status}):\n${warnings}")
  endif()
endforeach()
