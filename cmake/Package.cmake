# Installing the GTK program, and its Debian package (./dev.sh package).

include(GNUInstallDirs)
# The program lives in its own folder with its web process extension beside it, where it
# looks for it; the command in the usual place is a link to it.
set(_private lib/zelvo-configurateur)
install(TARGETS Project1 RUNTIME DESTINATION ${_private})
install(TARGETS zelvo_text_channel LIBRARY DESTINATION ${_private}/web-extensions)
install(CODE "
  set(_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${_bin}\")
  file(CREATE_LINK ../${_private}/Project1 \"\${_bin}/Project1\" SYMBOLIC)
")
install(FILES src/gtk/zelvo-configurateur.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size ${ZELVO_ICON_SIZES})
  install(FILES ${ZELVO_ICON_DIR}/zelvo-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME zelvo-configurateur.png)
endforeach()
install(FILES ${ZELVO_ICON_SVG}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME zelvo-configurateur.svg)

# What Debian asks of every package: its copyright and its change log.
set(_doc ${CMAKE_INSTALL_DATADIR}/doc/zelvo-configurateur)
install(FILES packaging/copyright DESTINATION ${_doc})
set(_changelog ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packaging
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
set(_manual ${CMAKE_CURRENT_BINARY_DIR}/packaging/Project1.1.gz)
add_custom_command(OUTPUT ${_manual}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packaging
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/Project1.1 > ${_manual}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/Project1.1)
add_custom_target(package_documents ALL DEPENDS ${_changelog} ${_manual})
install(FILES ${_changelog} DESTINATION ${_doc})
install(FILES ${_manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelvo-configurateur)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zelvo <support@zelvo.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The engine's web process runs in a sandbox made by these helpers.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bubblewrap, xdg-dbus-proxy")
# CPack indents every line after the first; "." stands for an empty line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "configurateur web du module Zelvo / Zelvo web configurator
Fenêtre que le module Zelvo ouvre sur le configurateur web : elle remplit
le formulaire de connexion avec les réglages du module, puis écrit les
données de la page d'export dans le fichier que le module relit.
.
The window that the Zelvo module opens on its web configurator: it fills
the login form from the module's settings, then writes the export page's
data to the file that the module reads back.")
include(CPack)
