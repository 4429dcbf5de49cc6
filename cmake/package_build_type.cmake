# Read by cpack before it builds a package (CPACK_PROJECT_CONFIG_FILE): the Debian package comes
# from a Release build only, whatever a plain build's default is.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_VORTANE_BUILD_TYPE STREQUAL "Release")
  message(FATAL_ERROR "the Debian package is built from a Release build (this one is "
          "'${CPACK_VORTANE_BUILD_TYPE}'): configure one with -DCMAKE_BUILD_TYPE=Release")
endif()
