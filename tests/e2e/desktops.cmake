# The game on the desktops most players run, each started headless by the test: GNOME on Wayland
# (gnome-shell) and on X11 (mutter on an Xvfb), Plasma on X11 (KWin on an Xvfb). Each plays the
# whole games of the other displays; GNOME on Wayland also at the output scales 1.25 and 1.5.
# A toolkit older than 6.5 does not draw at a fractional scale: it draws at 2 and the compositor
# shrinks the picture. There those rows are the toolkit's known limit, named so: each checks that
# the window keeps its size and that its frame lines come out blurred, and fails once they are
# sharp. A newer toolkit draws sharp at 1.5 on GNOME, but the title bar and borders it draws
# itself there (GNOME draws none) leave the client area's last screen column unpainted: that row
# is the toolkit's known limit too, a whole game that fails once the column is painted.
# gnome-shell takes a core during a game: its rows run one at a time.
set(PAIRS_DESKTOPS_E2E ${CMAKE_CURRENT_SOURCE_DIR}/e2e/pairs_desktops_e2e.py)
set(PAIRS_DESKTOP_PROGRAMS gnome-wayland gnome-shell mutter-x11 mutter kwin-x11 kwin_x11)
while(PAIRS_DESKTOP_PROGRAMS)
  list(POP_FRONT PAIRS_DESKTOP_PROGRAMS desktop program)
  string(REPLACE "-" "_" row ${desktop})
  find_program(PAIRS_DESKTOP_${row} ${program})
  if(NOT PAIRS_DESKTOP_${row})
    pairs_test_layer_off("No ${program}: the end-to-end tests on ${desktop} are off")
    continue()
  endif()
  set(command Python3::Interpreter ${PAIRS_DESKTOPS_E2E} ${desktop})
  set(window_kept_by_the_display minimized_and_restored)
  if(desktop MATCHES "x11$")
    set(window_kept_by_the_display covered_and_uncovered)
  endif()
  add_test(NAME e2e_${row}_a_whole_game_then_a_new_one_${window_kept_by_the_display}
           COMMAND ${command} play $<TARGET_FILE:pairs> ${PAIRS_DECK})
  add_test(NAME e2e_${row}_a_whole_game_from_the_keyboard
           COMMAND ${command} keys $<TARGET_FILE:pairs> ${PAIRS_DECK})
  set(tests e2e_${row}_a_whole_game_then_a_new_one_${window_kept_by_the_display}
            e2e_${row}_a_whole_game_from_the_keyboard)
  if(desktop MATCHES "wayland$")
    foreach(output_scale 1.25 1.5)
      set(known_limit e2e_${row}_known_limit_of_qt_${Qt6_VERSION}_at_output_scale_${output_scale})
      if(Qt6_VERSION VERSION_LESS 6.5)
        set(name ${known_limit}_blurred)
        add_test(NAME ${name} COMMAND ${command} scaled-down $<TARGET_FILE:pairs> ${PAIRS_DECK}
                                      ${output_scale})
      elseif(desktop STREQUAL "gnome-wayland" AND output_scale STREQUAL "1.5")
        set(name ${known_limit}_see_through_edge)
        add_test(NAME ${name} COMMAND ${command} see-through-edge $<TARGET_FILE:pairs>
                                      ${PAIRS_DECK} ${output_scale})
      else()
        set(name e2e_${row}_a_whole_game_on_an_output_of_scale_${output_scale})
        add_test(NAME ${name} COMMAND ${command} scaled $<TARGET_FILE:pairs> ${PAIRS_DECK} 1
                                      ${output_scale})
      endif()
      list(APPEND tests ${name})
    endforeach()
  endif()
  set_tests_properties(${tests} PROPERTIES LABELS e2e TIMEOUT 600)
  if(desktop STREQUAL "gnome-wayland")
    set_tests_properties(${tests} PROPERTIES RESOURCE_LOCK gnome-shell)
  endif()
endwhile()
