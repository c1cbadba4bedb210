#!/usr/bin/env python3
"""The real pairs binary natively on Wayland, with no X server: a headless sway of our own, run as
an unprivileged user, the pointer and the keyboard driven through the virtual-pointer and
virtual-keyboard protocols by POINTER (our client), screenshots taken with grim, window places read from swaymsg. The
desktop is pure magenta, a colour the game never draws: every screenshot of the window must hold
no magenta pixel, since any would be the desktop seen through the window.

  pairs_wayland_e2e.py [OPTIONS] POINTER play PAIRS DECK
                       the first frame, a whole game to "game over!", a new game with Alt+N, the
                       window covered by another window, hidden on another workspace and shown
                       again, then closed: the game must exit with 0
  pairs_wayland_e2e.py [OPTIONS] POINTER scaled PAIRS DECK QT_SCALE OUTPUT_SCALE
                       a whole game at the game's own scale (QT_SCALE_FACTOR) on an output of the
                       given scale; a fractional output scale is skipped (status 77) where the
                       compositor hands windows whole scales only
  pairs_wayland_e2e.py [OPTIONS] POINTER rescaled PAIRS DECK
                       the output's scale changed under the window during a game, to 2 and back
                       (through 1.5 where the compositor scales by fractions): the board stays at
                       its logical size and clicks land on the cells drawn
  pairs_wayland_e2e.py [OPTIONS] POINTER keys PAIRS DECK
                       a whole game to "game over!" from the keyboard: arrows, Home and End walk
                       the current cell to each card, Space or Return turns it
  pairs_wayland_e2e.py [OPTIONS] POINTER killed PAIRS DECK REFERENCE
                       the compositor killed under the game at every moment of the X table

The player, the board reader and the tests Wayland shares with X are e2e_harness's. Options as
for pairs_e2e.py. Run as root, the compositor and every client run as "nobody".
"""
import os
import sys

# The shared player and the rows this one builds on lie in folders beside this one.
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", folder) for folder in ("common",)]
import e2e_harness as e2e  # noqa: E402
from e2e_harness import CELL, step, wait_until  # noqa: E402
from wayland_display import Compositor, sway_version  # noqa: E402

SKIPPED = 77  # the status ctest counts as a skipped test


def fractional_scales():
    """Whether the compositor hands windows fractional scales (sway 1.8 and later): then the
    output's scale 1.5 reaches the game as a ratio of 1.5, not 2 scaled down."""
    return sway_version() >= (1, 8)


def rescale_under(game, player, scale):
    """Changes the output's scale under the window mid-game: the window keeps its logical size,
    the board shows what the turn rules say, and the next turns' clicks land on the cells
    drawn."""
    step("the output's scale changed to %s" % scale)
    game.screen.set_output_scale(scale)
    game.screen.centre(game.window)
    wait_until(lambda: game.screen.geometry(game.window)[2] == game.device(game.cols * CELL),
               "the window at %d screen pixels wide" % game.device(game.cols * CELL))
    game.attach()
    picture = e2e.wait_for_board(game, player.model, "the board redrawn at scale %s" % scale)
    e2e.check_frame_lines(game, picture)
    player.forget_faces()
    for _ in range(3):
        if not player.done():
            player.turn()
    print("rescaled: at output scale %s the board kept its logical size, %d clicks so far" %
          (scale, player.turned))


def test_rescaled(screen, pairs, deck):
    game = e2e.Game(screen, pairs, deck, 5, 8)
    try:
        game.attach()
        e2e.wait_for_first_paint(game)
        step("turns before the change")
        player = e2e.Player(game)
        # Leave two different cards up, so the new scale must draw faces as well as backs.
        while len(player.model.open) < 2 and player.turned < 12:
            player.turn()
        for scale in [2, 1.5, 1] if fractional_scales() else [2, 1]:
            rescale_under(game, player, scale)
        step("the game to its end")
        player.play_to_the_end()
        e2e.wait_for_banner(game)
        print("rescaled: all pairs found in %d clicks; \"game over!\" shown" % player.turned)
    finally:
        game.close()


def main(argv):
    args = e2e.parse_options(argv[1:])
    if not args:
        print(__doc__)
        return 2
    pointer, args = args[0], args[1:]
    output_scale = float(args[4]) if args[:1] == ["scaled"] else 1
    if output_scale != int(output_scale) and not fractional_scales():
        print("skipped: sway %d.%d gives windows whole scales only, not the output's %s" %
              (sway_version() + (output_scale,)))
        return SKIPPED

    def own_tests(rest):
        return {"rescaled": lambda make: e2e.on_own_screen(make, test_rescaled, *rest[:2])}
    return e2e.main(args, __doc__, lambda: Compositor(pointer, output_scale), own_tests)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
