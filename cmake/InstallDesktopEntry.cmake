# Runs at install time: writes the desktop entry with the absolute folders of the prefix being
# installed to. `cmake --install --prefix P` chooses the prefix only now, after configuring, so the
# entry cannot be filled in earlier. Expects PAIRS_DESKTOP_TEMPLATE, PAIRS_APP_ID,
# PAIRS_INSTALL_BINDIR, PAIRS_INSTALL_DATADIR and PAIRS_INSTALL_DECKDIR, set by the install rules
# before this script.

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
# The game reads pictures.bmp from the folder it starts in: the entry starts it beside the deck.
pairs_installed_path(PAIRS_DECK_FOLDER "${PAIRS_INSTALL_DECKDIR}")

# The command is quoted only when its path needs it (a space, say); a plain path stays plain, as
# menu editors and checkers of the entry expect. Inside the quotes, \ " ` $ take a backslash, which
# the entry's string syntax doubles; a % is written %% so that it is no field code.
set(PAIRS_PROGRAM "${bin_dir}/pairs")
if(PAIRS_PROGRAM MATCHES "[^A-Za-z0-9_./+-]")
  string(REPLACE "\\" "\\\\\\\\" PAIRS_PROGRAM "${PAIRS_PROGRAM}")
  string(REGEX REPLACE "([\"`$])" "\\\\\\\\\\1" PAIRS_PROGRAM "${PAIRS_PROGRAM}")
  string(REPLACE "%" "%%" PAIRS_PROGRAM "${PAIRS_PROGRAM}")
  set(PAIRS_PROGRAM "\"${PAIRS_PROGRAM}\"")
endif()

# DESTDIR stages the files elsewhere; the entry still names the folders they will have in use.
set(entry "${data_dir}/applications/${PAIRS_APP_ID}.desktop")
message(STATUS "Installing: $ENV{DESTDIR}${entry}")
configure_file("${PAIRS_DESKTOP_TEMPLATE}" "$ENV{DESTDIR}${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
