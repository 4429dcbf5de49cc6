# What `cmake --install` puts in place, and the Debian package CPack builds from it.
include(GNUInstallDirs)

install(TARGETS vortane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(tool vortane-sim sample-firmware-gen)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
install(FILES ${VORTANE_MAN_FILES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

configure_file(${CMAKE_SOURCE_DIR}/completions/vortane.in ${CMAKE_BINARY_DIR}/completions/vortane @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/completions/vortane DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vortane)
set(CPACK_PACKAGE_VENDOR "Holmgrenn + Vestal Anlagen-Regeltechnik")
set(CPACK_PACKAGE_CONTACT "VORTANE maintainers <vortane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "flash utility for the TK310/410 panels and the TKC310 panel PC")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "flash utility for the TK310/410 panels and the TKC310 panel PC
 vortane reads, checks, erases, saves and updates the LPC firmware flash of the
 panels (SST49LF016C, SST49LF080A, SST49LF004B): the XpressROM BIOS, the boot
 logo and the Quorix image. Every action also runs on a flash image file.
 .
 The package also holds vortane-sim, which runs the program on a simulated
 panel, and sample-firmware-gen, which writes sample firmware for it.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
include(CPack)
