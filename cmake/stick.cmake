# The update stick for the panel build: cmake --build --preset panel --target stick leaves
# vortane-stick.img beside the program (scripts/make-stick.sh; apt fetches Debian's kernel
# and busybox). Not part of the default build.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  add_custom_target(stick
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/make-stick.sh --program $<TARGET_FILE:vortane>
            --out ${CMAKE_BINARY_DIR}/vortane-stick.img
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    USES_TERMINAL VERBATIM)
  add_dependencies(stick vortane)
endif()
