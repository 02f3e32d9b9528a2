# Installation (make install, PREFIX=, DESTDIR=) and the Debian package
# (make deb). Every rule belongs to the component "quill", so a test can
# install into a temporary tree with a manifest of its own.
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME quill)
option(QUILL_DEBIAN_LAYOUT "Install as a Debian package lays out its files" OFF)

# What an installation needs built (not the tests).
add_custom_target(quill_installables DEPENDS quill quill-vga quill_documents)

install(TARGETS quill quill-vga RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# bash-completion loads a command's completion from the file of its name:
# the one script, which registers both programs, under each.
foreach(program quill quill-vga)
  install(FILES ${QUILL_COMPLETION}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(NOT QUILL_DEBIAN_LAYOUT)
  install(FILES ${QUILL_MANUAL} ${QUILL_VGA_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  # Debian wants the pages and the changelog compressed and the licence as
  # share/doc/quill/copyright.
  set(QUILL_CHANGELOG ${CMAKE_BINARY_DIR}/changelog)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${QUILL_CHANGELOG} @ONLY)
  add_custom_command(OUTPUT ${QUILL_MANUAL}.gz ${QUILL_VGA_MANUAL}.gz ${QUILL_CHANGELOG}.gz
    COMMAND gzip -9nf -k ${QUILL_MANUAL} ${QUILL_VGA_MANUAL} ${QUILL_CHANGELOG}
    DEPENDS ${QUILL_MANUAL} ${QUILL_VGA_MANUAL} ${QUILL_CHANGELOG}
    COMMENT "Compressing the manual pages and the changelog")
  add_custom_target(quill_debian_documents ALL DEPENDS ${QUILL_MANUAL}.gz ${QUILL_VGA_MANUAL}.gz ${QUILL_CHANGELOG}.gz)
  add_dependencies(quill_installables quill_debian_documents)
  install(FILES ${QUILL_MANUAL}.gz ${QUILL_VGA_MANUAL}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${QUILL_CHANGELOG}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
endif()

add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -P ${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake
  COMMENT "Removing the files of the last installation")

# The Debian package: quill_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quill)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quill developers <quill-developers@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen editor of descript.ion file descriptions")
# The long description, in lines as dpkg shows them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Quill edits the descript.ion files in which the 4DOS shell and the file"
  "managers after it (FAR, far2l, Total Commander, Double Commander) keep one"
  "description per file."
  "."
  "Started in a directory, it lists every file and subdirectory with its size,"
  "time and date and the description that descript.ion holds for it, and lets"
  "you edit the descriptions in place with the keyboard and the mouse, in any"
  "terminal of at least 80x25. A save replaces the file atomically, keeps the"
  "lines that other programs wrote, and marks the file hidden as Samba does.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# quill-vga's font.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS console-data)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
