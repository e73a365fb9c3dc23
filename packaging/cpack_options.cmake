# Read by cpack for each generator. CPack's Debian generator puts the
# project's summary line before every component's description; each of the
# three packages has a summary of its own as the first line of its
# description instead.
if(CPACK_GENERATOR STREQUAL "DEB")
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
endif()
