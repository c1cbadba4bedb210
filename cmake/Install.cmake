# What `cmake --install` puts where: the game and pairs-deck in bin, the default deck in
# share/pairs, the desktop entry that starts the game beside that deck, and the icon.
include(GNUInstallDirs)

install(TARGETS pairs pairs-deck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/assets/pictures.bmp DESTINATION ${CMAKE_INSTALL_DATADIR}/pairs)
install(FILES ${PROJECT_SOURCE_DIR}/assets/icon.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps RENAME pairs.png)

install(CODE "
  set(PAIRS_DESKTOP_TEMPLATE \"${PROJECT_SOURCE_DIR}/assets/pairs.desktop.in\")
  set(PAIRS_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(PAIRS_INSTALL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake)
