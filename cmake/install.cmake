# What `cmake --install` puts in place, and the Debian package CPack builds from it.
include(GNUInstallDirs)

install(TARGETS vortane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(tool vortane-sim sample-firmware-gen)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The manual pages and the changelog go in compressed, as Debian has them (gzip -9n: no name or
# time in the file, so the same bytes every build).
find_program(VORTANE_GZIP gzip REQUIRED)
set(compressed)
foreach(page ${VORTANE_MAN_FILES})
  add_custom_command(OUTPUT ${page}.gz COMMAND ${VORTANE_GZIP} -9nkf ${page} DEPENDS ${page} VERBATIM)
  list(APPEND compressed ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog)
add_custom_command(OUTPUT ${changelog}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/changelog ${changelog}
  COMMAND ${VORTANE_GZIP} -9nf ${changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(vortane_compressed_docs ALL DEPENDS ${compressed} ${changelog}.gz)

# A completion for each program, under the program's name, where bash-completion looks.
configure_file(${CMAKE_SOURCE_DIR}/completions/vortane.in ${CMAKE_BINARY_DIR}/completions/vortane @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/completions/vortane DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
foreach(tool vortane-sim sample-firmware-gen)
  if(TARGET ${tool})
    configure_file(${CMAKE_SOURCE_DIR}/completions/${tool} ${CMAKE_BINARY_DIR}/completions/${tool} COPYONLY)
    install(FILES ${CMAKE_BINARY_DIR}/completions/${tool} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  endif()
endforeach()
if(VORTANE_TESTS AND TARGET vortane-sim AND EXISTS /usr/share/bash-completion/bash_completion)
  find_program(VORTANE_BASH bash)
  add_test(NAME bash_completion COMMAND ${VORTANE_BASH} ${CMAKE_SOURCE_DIR}/tests/completion/completion_test.sh
           ${CMAKE_BINARY_DIR}/completions ${VORTANE_SERVICE_WORD})
endif()
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright ${changelog}.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vortane)
set(CPACK_PACKAGE_VENDOR "Holmgrenn + Vestal Anlagen-Regeltechnik")
set(CPACK_PACKAGE_CONTACT "VORTANE developers <vortane@holmgrenn-vestal.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "flash utility for the TK310/410 panels and the TKC310 panel PC")
# The long description without the summary, which CPack puts first; CPack indents each line
# by one space and turns an empty line into " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "vortane reads, checks, erases, saves and updates the LPC firmware flash of the
panels (SST49LF016C, SST49LF080A, SST49LF004B): the XpressROM BIOS, the boot
logo and the Quorix image. Every action also runs on a flash image file.

The package also holds vortane-sim, which runs the program on a simulated
panel, and sample-firmware-gen, which writes sample firmware for it.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
# The package is built from a Release build only; cpack refuses any other (cmake/package_build_type.cmake).
set(CPACK_VORTANE_BUILD_TYPE "${CMAKE_BUILD_TYPE}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/package_build_type.cmake)
include(CPack)
