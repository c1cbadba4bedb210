#!/usr/bin/env python3
"""The real pairs binary on the desktops most players run: GNOME (gnome-shell on Wayland, mutter
on X11) and Plasma (KWin on Wayland and on X11), each started headless with a session bus of
the test's own.
The shared player plays there as under Xvfb and sway: the board read from screenshots, the whole
games, the frame lines checked, and, on Wayland, the window's client area checked for the
desktop's magenta showing through.

  pairs_desktops_e2e.py [OPTIONS] DESKTOP play PAIRS DECK
                       the first frame, a whole game to "game over!", a new game with Alt+N, the
                       window hidden and shown again, then closed: the game must exit with 0
  pairs_desktops_e2e.py [OPTIONS] DESKTOP keys PAIRS DECK
                       a whole game to "game over!" from the keyboard
  pairs_desktops_e2e.py [OPTIONS] DESKTOP scaled PAIRS DECK 1 OUTPUT_SCALE
                       a whole game on an output of the given scale (Wayland desktops only)
  pairs_desktops_e2e.py [OPTIONS] DESKTOP scaled-down PAIRS DECK OUTPUT_SCALE
                       the known limit of a toolkit that does not draw at fractional scales (Qt
                       6.4): at a fractional output scale the window keeps its size in the
                       desktop's units, but its frame lines are not one sharp width, since the
                       toolkit draws at the next whole scale and the compositor shrinks the
                       picture; the test fails the day the lines come out sharp
  pairs_desktops_e2e.py [OPTIONS] gnome-wayland see-through-edge PAIRS DECK OUTPUT_SCALE
                       the known limit of a toolkit that, at a fractional output scale, leaves
                       the last screen column of the client area unpainted, beside its own
                       decoration's right border, and its last row to its bottom border (Qt 6.8
                       at 1.5): the board sharp but for those, the column showing the desktop
                       through beside every row of the board above its last, and a whole game
                       by clicks; the test fails the day the column is painted

DESKTOP is one of gnome-wayland, mutter-x11, kwin-x11, or kwin-wayland or kwin-xwayland (KWin on
Wayland, the game a Wayland client or an X client of its Xwayland) followed by FAKE_INPUT, the
tests' client of KWin's fake-input protocol. Options as for pairs_e2e.py. Run as root, gnome-shell,
KWin on Wayland and every client on their displays run as "nobody".
"""
import functools
import os
import sys

# The shared player and the rows this one builds on lie in folders beside this one.
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", folder) for folder in ("common", "x", "wayland")]
import e2e_harness as e2e  # noqa: E402
from desktop_displays import DESKTOPS, GnomeWayland, KWinWayland, crop  # noqa: E402
from e2e_harness import CELL, check, step, wait_until  # noqa: E402
from wayland_display import see_through_pixels  # noqa: E402


def test_scaled_down(screen, pairs, deck):
    """The first frame at a fractional output scale from a toolkit that draws at whole scales
    only: the window keeps its size in the desktop's units, the board is there, and its frame
    lines are not one sharp width with nothing grey beside them."""
    game = e2e.Game(screen, pairs, deck, 5, 8)
    try:
        game.attach()
        step("the first frame")
        picture = wait_until(lambda: (lambda p: p if e2e.frame_widths(game, p) else None)(
            game.shot()), "the first frame")
        widths = e2e.frame_widths(game, picture)
        blurred = e2e.blurred_pixels(game, picture)
        check(widths != {game.frame_band()} or blurred,
              "the frame lines are all %d screen pixels wide and sharp: the toolkit draws at "
              "the output's scale now, and this row can play the whole games" %
              game.frame_band())
        print("scaled down: at output scale %s the window is %d x %d screen pixels, as the "
              "desktop's units ask, but its frame lines are %s pixels wide with %d grey pixels "
              "beside them" % (screen.output_scale, game.device(game.cols * CELL),
                               game.device(game.rows * CELL), sorted(widths), blurred))
    finally:
        game.close()


def grey_off_the_edges(game, picture):
    """How many pixels the lines through the board's rows and columns cross that are neither
    black nor the background, the client area's last screen column and row left out."""
    background = game.background(picture)
    right, bottom = picture.width - 1, picture.height - 1
    return sum(1 for line in e2e.frame_crossings(game) for x, y in line
               if x != right and y != bottom and picture.at(x, y) not in (e2e.BLACK, background))


def test_see_through_edge(screen, pairs, deck):
    """At a fractional output scale where the toolkit rounds its own decoration's margins to
    screen pixels each on its own (Qt 6.8 at 1.5: 11 logical pixels are 16.5 screen pixels,
    taken as 17 on either side of a buffer sized for the window as a whole), its buffer holds
    one screen column and one row fewer than the client area needs: the client area's last row
    shows the decoration's bottom border, and its last column, which neither the client area
    nor the decoration's right border paints, shows the desktop through. The first frame keeps
    the window's size and is sharp but for those, the column see-through beside every row of the
    board above its last; then a whole game by clicks, with no see-through pixel anywhere else."""
    game = e2e.Game(screen, pairs, deck, 5, 8)
    try:
        game.attach()
        picture = e2e.wait_for_first_paint(game)
        band = e2e.check_frame_lines(game, picture)
        last = []

        def sharp():
            last[:] = [game.shot()]
            return last[0] if not grey_off_the_edges(game, last[0]) else None
        picture = wait_until(sharp, "frame lines with no grey beside them", explain=lambda: (
            "%d grey pixels along the frame lines (screenshot: %s)" % (
                grey_off_the_edges(game, last[0]), e2e.keep_picture(last[0], "blurred"))))
        # The board's rows in the last column, but the last row, which is the decoration's.
        rows = game.device(game.rows * CELL) - 1
        edge = see_through_pixels(crop(picture, picture.width - 1, game.menu_height, 1, rows))
        check(edge == rows,
              "the client area's last screen column shows the desktop through in %d of the "
              "board's %d rows above its last, not in all: the toolkit paints it now, and this "
              "row can be the whole game on an output of scale %s" % (edge, rows,
                                                                       screen.output_scale))
        step("a whole game by clicks")
        turned = e2e.Player(game, e2e.Clicks()).play_to_the_end()
        e2e.wait_for_banner(game)
        print("see-through edge: at output scale %s the window is %d x %d screen pixels, frames "
              "%d wide, sharp but for its last screen column, which shows the desktop through, "
              "and its last row; all %d pairs found in %d cards turned; \"game over!\" shown" %
              (screen.output_scale, game.device(game.cols * CELL), rows + 1, band,
               game.rows * game.cols // 2, turned))
    finally:
        game.close()


def main(argv):
    args = e2e.parse_options(argv[1:])
    if not args or args[0] not in DESKTOPS:
        print(__doc__)
        return 2
    desktop, args = DESKTOPS[args[0]], args[1:]
    if issubclass(desktop, KWinWayland):
        if not args:
            print(__doc__)
            return 2
        fake_input, args = args[0], args[1:]
        desktop = functools.partial(desktop, fake_input)
    test = args[:1]
    output_scale = 1
    if test == ["scaled"]:
        output_scale = float(args[4])
    elif test in (["scaled-down"], ["see-through-edge"]):
        output_scale = float(args[3])

    def own_tests(rest):
        tests = {"scaled-down": lambda make: e2e.on_own_screen(make, test_scaled_down,
                                                               *rest[:2])}
        if desktop is GnomeWayland:
            tests["see-through-edge"] = lambda make: e2e.on_own_screen(
                lambda: GnomeWayland(output_scale, unpainted_edge=True), test_see_through_edge,
                *rest[:2])
        return tests
    return e2e.main(args, __doc__, lambda: desktop(output_scale), own_tests)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
