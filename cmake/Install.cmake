# What `cmake --install` puts where: the game and pairs-deck, the default deck, the menu entry
# and the entry that opens photos (both start pairs-deck play), the actions that play a folder in
# Nemo, which reads actions from a system folder, the icon at every size, the AppStream description and the manual pages. By default the programs go to PREFIX/bin and the
# deck to PREFIX/share/pairs; a distribution chooses its own folders with the cache variables
# CMAKE_INSTALL_BINDIR (e.g. games) and PAIRS_INSTALL_DECKDIR (e.g. share/games/pairs).
# pairs-deck play finds the deck from its own folder, at ../share/games/pairs or ../share/pairs.
include(GNUInstallDirs)

set(PAIRS_INSTALL_DECKDIR "${CMAKE_INSTALL_DATADIR}/pairs"
    CACHE STRING "Folder of the default deck: ../share/games/pairs or ../share/pairs from the programs'")

set(icons ${PROJECT_SOURCE_DIR}/assets/icons)
set(icon_theme ${CMAKE_INSTALL_DATADIR}/icons/hicolor)

install(TARGETS pairs pairs-deck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/assets/pictures.bmp DESTINATION ${PAIRS_INSTALL_DECKDIR})

foreach(size IN LISTS PAIRS_ICON_SIZES)
  install(FILES ${icons}/${size}x${size}/pairs.png DESTINATION ${icon_theme}/${size}x${size}/apps
          RENAME ${PAIRS_APP_ID}.png)
endforeach()
install(FILES ${icons}/pairs.svg DESTINATION ${icon_theme}/scalable/apps
        RENAME ${PAIRS_APP_ID}.svg)

# The AppStream file names the photo types this build reads, as the photos entry does.
set(PAIRS_MEDIATYPES "")
foreach(type IN LISTS PAIRS_PHOTO_MIME_TYPES)
  string(APPEND PAIRS_MEDIATYPES "    <mediatype>${type}</mediatype>\n")
endforeach()
string(STRIP "${PAIRS_MEDIATYPES}" PAIRS_MEDIATYPES)
set(PAIRS_MEDIATYPES "    ${PAIRS_MEDIATYPES}")
configure_file(${PROJECT_SOURCE_DIR}/assets/${PAIRS_APP_ID}.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/${PAIRS_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${PAIRS_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/man/pairs.6 ${PROJECT_SOURCE_DIR}/man/pairs-deck.6
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

install(CODE "
  set(PAIRS_DESKTOP_TEMPLATE \"${PROJECT_SOURCE_DIR}/assets/pairs.desktop.in\")
  set(PAIRS_PHOTOS_TEMPLATE \"${PROJECT_SOURCE_DIR}/assets/pairs-photos.desktop.in\")
  set(PAIRS_NEMO_ACTION_TEMPLATE \"${PROJECT_SOURCE_DIR}/assets/pairs-folder.nemo_action.in\")
  set(PAIRS_APP_ID \"${PAIRS_APP_ID}\")
  set(PAIRS_PHOTOS_ENTRY_ID \"${PAIRS_PHOTOS_ENTRY_ID}\")
  set(PAIRS_PHOTO_MIME_TYPES \"${PAIRS_PHOTO_MIME_TYPES}\")
  set(PAIRS_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(PAIRS_INSTALL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake)
