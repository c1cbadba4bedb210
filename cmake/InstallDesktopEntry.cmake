# Runs at install time: writes the desktop entries and the file managers' folder actions with the
# absolute folders of the prefix being installed to. `cmake --install --prefix P` chooses the
# prefix only now, after configuring, so the entry cannot be filled in earlier. Expects
# PAIRS_DESKTOP_TEMPLATE, PAIRS_PHOTOS_TEMPLATE, PAIRS_NEMO_ACTION_TEMPLATE, PAIRS_APP_ID, PAIRS_PHOTOS_ENTRY_ID, PAIRS_PHOTO_MIME_TYPES,
# PAIRS_INSTALL_BINDIR and PAIRS_INSTALL_DATADIR, set by the install rules before this script.

# A relative prefix (`--prefix rel`) counts from the folder cmake --install runs in, as it does
# for the files installed; the entry needs it absolute.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)

function(pairs_installed_path Result Dir)
  if(IS_ABSOLUTE "${Dir}")
    set(${Result} "${Dir}" PARENT_SCOPE)
  else()
    set(${Result} "${prefix}/${Dir}" PARENT_SCOPE)
  endif()
endfunction()

pairs_installed_path(bin_dir "${PAIRS_INSTALL_BINDIR}")
pairs_installed_path(data_dir "${PAIRS_INSTALL_DATADIR}")

# The command is quoted only when its path needs it (a space, say); a plain path stays plain, as
# menu editors and checkers of the entry expect. Inside the quotes, \ " ` $ take a backslash, which
# the entry's string syntax doubles; a % is written %% so that it is no field code.
# Both entries start pairs-deck play, which makes the deck and starts the game in its folder.
set(PAIRS_DECK_PROGRAM "${bin_dir}/pairs-deck")
if(PAIRS_DECK_PROGRAM MATCHES "[^A-Za-z0-9_./+-]")
  string(REPLACE "\\" "\\\\\\\\" PAIRS_DECK_PROGRAM "${PAIRS_DECK_PROGRAM}")
  string(REGEX REPLACE "([\"`$])" "\\\\\\\\\\1" PAIRS_DECK_PROGRAM "${PAIRS_DECK_PROGRAM}")
  string(REPLACE "%" "%%" PAIRS_DECK_PROGRAM "${PAIRS_DECK_PROGRAM}")
  set(PAIRS_DECK_PROGRAM "\"${PAIRS_DECK_PROGRAM}\"")
endif()

string(JOIN ";" PAIRS_PHOTO_MIME_LIST ${PAIRS_PHOTO_MIME_TYPES})
set(PAIRS_PHOTO_MIME_LIST "${PAIRS_PHOTO_MIME_LIST};")

# DESTDIR stages the files elsewhere; the entry still names the folders they will have in use.
function(pairs_install_entry Template File)
  set(entry "${data_dir}/${File}")
  message(STATUS "Installing: $ENV{DESTDIR}${entry}")
  configure_file("${Template}" "$ENV{DESTDIR}${entry}" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

# The menu's entry, and the one, kept out of the menu, that a file manager offers to open photos
# with. A folder is played through Nemo's (Cinnamon's) action, which names no type of file: it is
# no application and claims no folders, so it makes Pairs no opener of folders.
pairs_install_entry("${PAIRS_DESKTOP_TEMPLATE}" "applications/${PAIRS_APP_ID}.desktop")
pairs_install_entry("${PAIRS_PHOTOS_TEMPLATE}" "applications/${PAIRS_PHOTOS_ENTRY_ID}.desktop")
pairs_install_entry("${PAIRS_NEMO_ACTION_TEMPLATE}" "nemo/actions/${PAIRS_APP_ID}.nemo_action")
