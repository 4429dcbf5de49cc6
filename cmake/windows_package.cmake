# The Windows zip (cpack in build-windows, or cmake --build build-windows --target package):
# vortane.exe, the README, the notice and the manual page rendered as text (vortane.txt) at its
# top level, the tool chain's licences in licences/.
if(WIN32)
  find_program(VORTANE_MANDOC mandoc)
  if(VORTANE_MANDOC)
    set(man_text ${CMAKE_BINARY_DIR}/man/vortane.txt)
    add_custom_command(OUTPUT ${man_text}
      COMMAND ${CMAKE_COMMAND} -DMANDOC=${VORTANE_MANDOC} -DPAGE=${CMAKE_BINARY_DIR}/man/vortane.1
              -DOUTPUT=${man_text} -P ${CMAKE_SOURCE_DIR}/cmake/man_text.cmake
      DEPENDS ${CMAKE_BINARY_DIR}/man/vortane.1 ${CMAKE_SOURCE_DIR}/cmake/man_text.cmake
      COMMENT "Rendering vortane(1) as text")
    add_custom_target(vortane_man_text ALL DEPENDS ${man_text})
    install(FILES ${man_text} DESTINATION .)
  else()
    message(WARNING "mandoc not found: the zip holds no vortane.txt")
  endif()
  install(TARGETS vortane RUNTIME DESTINATION .)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/NOTICE.txt DESTINATION .)
  # The licences of the tool chain's libraries that vortane.exe holds (NOTICE.txt names them).
  foreach(licence "gcc-mingw-w64-base;gcc.txt" "mingw-w64-common;mingw-w64.txt")
    list(GET licence 0 package)
    list(GET licence 1 name)
    if(EXISTS /usr/share/doc/${package}/copyright)
      install(FILES /usr/share/doc/${package}/copyright DESTINATION licences RENAME ${name})
    else()
      message(WARNING "/usr/share/doc/${package}/copyright not found: the zip lacks licences/${name}")
    endif()
  endforeach()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME vortane)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_SYSTEM_NAME windows-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
endif()
