# The manual pages, configured so that vortane(1) shows the service word and version of this
# build. With the tests on and mandoc at hand, a test lints them and fails on any warning.
set(VORTANE_MAN_PAGES vortane.1 vortane-sim.1 sample-firmware-gen.1)
set(VORTANE_MAN_FILES)
foreach(page ${VORTANE_MAN_PAGES})
  configure_file(${CMAKE_SOURCE_DIR}/man/${page}.in ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  list(APPEND VORTANE_MAN_FILES ${CMAKE_BINARY_DIR}/man/${page})
endforeach()

if(VORTANE_TESTS)
  find_program(VORTANE_MANDOC mandoc)
  if(VORTANE_MANDOC)
    add_test(NAME man_pages_lint COMMAND ${VORTANE_MANDOC} -Tlint -W warning ${VORTANE_MAN_FILES})
  else()
    message(STATUS "mandoc not found: the manual pages are not linted")
  endif()
endif()

# The examples of the README and the manual pages, run as written on sample firmware and on the
# simulated panel.
if(VORTANE_TESTS AND TARGET vortane-sim AND TARGET sample-firmware-gen)
  find_program(VORTANE_BASH bash)
  if(VORTANE_BASH)
    add_test(NAME doc_examples COMMAND ${VORTANE_BASH} ${CMAKE_SOURCE_DIR}/scripts/doc-examples.sh ${CMAKE_BINARY_DIR})
  endif()
endif()
