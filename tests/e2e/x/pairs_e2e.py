#!/usr/bin/env python3
"""The real pairs binary in a real X window under Xvfb, driven as a player would: it only
clicks, types and looks at screenshots (xdotool and ImageMagick's import). The player, the
board reader and the tests X shares with Wayland are e2e_harness's.

  pairs_e2e.py [OPTIONS] startup PAIRS DECK ICON
                                              the default deck opens face down at the board's size,
                                              and the window offers its icon at every size up
                                              to 64 pixels, each the PNG drawn for that size: ICON
                                              names them all, {size} standing for the size
  pairs_e2e.py [OPTIONS] missing PAIRS        no pictures.bmp: an error box titled "pairs", then
                                              the window
  pairs_e2e.py [OPTIONS] play PAIRS DECK      a whole game to "game over!", a new game with Alt+N,
                                              the window covered and uncovered, then closed: the
                                              game must exit with 0
  pairs_e2e.py [OPTIONS] scaled PAIRS DECK SCALE
                                              at a screen scale (QT_SCALE_FACTOR): the window is
                                              the board's size times the scale, every frame line
                                              is equally wide, and a whole game ends in
                                              "game over!"
  pairs_e2e.py [OPTIONS] keys PAIRS DECK      a whole game to "game over!" from the keyboard:
                                              arrows, Home and End walk the current cell to each
                                              card, Space or Return turns it
  pairs_e2e.py [OPTIONS] colours PAIRS DECK SCHEME
                                              on a desktop colour scheme (SCHEME dark or
                                              high-contrast) installed as a desktop does, through
                                              qt6ct: the board on the scheme's button face, its
                                              frames, the keyboard mark and "game over!" standing
                                              out from it by the contrast the Web Content
                                              Accessibility Guidelines ask, through a whole game
                                              by keys
  pairs_e2e.py [OPTIONS] killed PAIRS DECK REFERENCE
                                              the X server killed under the game at each moment
                                              of a table (before the first frame, idle, in the
                                              200 ms match delay, with the error box open): the
                                              game ends as the plain Qt window REFERENCE does
                                              when its server dies, with its exit status and
                                              message, never by a signal, and leaves no core

Every outside tool runs with a time limit, and every wait has a bound: a tool that hangs or a
wait that runs out fails the test, naming the step the test was in.

Options:
  --wrap=COMMAND   start the game through COMMAND (split as a shell would), e.g. valgrind
  --slow=FACTOR    multiply every wait by FACTOR, for a game slowed down by its wrapper
"""
import os
import re
import shutil
import sys
import tempfile

# The shared player and the rows this one builds on lie in folders beside this one.
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", folder) for folder in ("common",)]
import e2e_harness as e2e  # noqa: E402
from e2e_harness import (Game, check, find_window, run_tool, step,  # noqa: E402
                         wait_for_banner, wait_for_first_paint, wait_until)
from x_display import Screen  # noqa: E402

ICON_SIZES = [16, 24, 32, 48, 64]  # the sizes the window offers; the desktop has the larger


def icon_sizes(screen, window):
    """The square sizes the window offers its icon in, from its _NET_WM_ICON property."""
    text = screen.run("xprop", "-id", window, "_NET_WM_ICON")
    return sorted({int(w) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", text) if w == h})


def offered_icon(screen, window):
    """The window's icon from its _NET_WM_ICON property: size -> its ARGB words, row by row."""
    text = screen.run("xprop", "-id", window, "-notype", "32c", "_NET_WM_ICON")
    words = [int(word) for word in text.partition("=")[2].replace(",", " ").split()]
    pictures = {}
    while len(words) >= 2:
        width, height = words[0], words[1]
        pictures[width] = words[2:2 + width * height]
        words = words[2 + width * height:]
    return pictures


def drawn_icon(icon, size):
    """The icon drawn for size, as (red, green, blue, alpha) per pixel, row by row."""
    data = run_tool(["convert", icon.format(size=size), "-depth", "8", "rgba:-"]).stdout
    return [tuple(data[i:i + 4]) for i in range(0, len(data), 4)]


def icon_differences(offered, drawn):
    """How many pixels of an offered icon picture differ from the drawn one. Each colour may be off
    by what premultiplying it by its alpha and back loses; a transparent pixel has no colour."""
    if len(offered) != len(drawn):
        return max(len(offered), len(drawn))
    differences = 0
    for word, (red, green, blue, alpha) in zip(offered, drawn):
        slack = 255 // (2 * alpha) + 1 if alpha else 255
        if word >> 24 != alpha or any(abs((word >> shift & 0xFF) - colour) > slack
                                      for shift, colour in ((16, red), (8, green), (0, blue))):
            differences += 1
    return differences


def test_startup(screen, pairs, deck, icon):
    game = Game(screen, pairs, deck, 5, 8)
    try:
        game.attach()
        game.assert_board_face_down(wait_for_first_paint(game))
        # Window managers pick the icon's size for a title bar, a task bar or a switcher.
        wait_until(lambda: icon_sizes(screen, game.window) == ICON_SIZES,
                   "the window's icon at sizes %s" % ICON_SIZES)
        # The pictures themselves, not just their sizes: a colour in the wrong byte, or pixels
        # handed on premultiplied, would show as a different icon.
        offered = offered_icon(screen, game.window)
        for size in ICON_SIZES:
            wrong = icon_differences(offered[size], drawn_icon(icon, size))
            check(wrong == 0, "%d pixels of the %d-pixel icon differ from the drawn one"
                  % (wrong, size))
        print("startup: a %dx%d board of face-down cards under a %d-pixel menu bar, the icon "
              "at %d sizes" % (game.rows, game.cols, game.menu_height, len(ICON_SIZES)))
    finally:
        game.close()


def test_missing(screen, pairs):
    game = Game(screen, pairs, None, 0, 0)
    try:
        box = find_window(screen, game.process.pid, "pairs")
        check(screen.run("xdotool", "getwindowname", box).strip() == "pairs", "box title")
        check(icon_sizes(screen, box) == ICON_SIZES, "the error box carries no icon")
        check(not screen.windows(game.process.pid, "Form1"),
              "the window opened before the error box was answered")
        screen.keys(box, "Return")
        window = find_window(screen, game.process.pid, "Form1")
        _, _, width, height = screen.geometry(window)
        check((width, height) == (870, 500), "window is %dx%d, not 870x500" % (width, height))
        print("missing: error box titled pairs, then the window at 870x500")
    finally:
        game.close()


# The colour schemes: qt6ct's own dark one, and a high-contrast one of the kind low-vision players
# set (black, with white and yellow text), written as qt6ct writes its schemes; each with the
# button face the board must take and the ink it must draw in.
HIGH_CONTRAST = ("#ffffffff, #ff000000, #ffffffff, #ffc0c0c0, #ff808080, #ffa0a0a0, #ffffffff, "
                 "#ffffffff, #ffffff00, #ff000000, #ff000000, #ff000000, #ff00ffff, #ff000000, "
                 "#ffffff00, #ffff00ff, #ff101010, #ff000000, #ff000000, #ffffffff, #ffc0c0c0")
SCHEMES = {
    "dark": ("/usr/share/qt6ct/colors/darker.conf", None, (0x42, 0x42, 0x45), (255, 255, 255)),
    "high-contrast": (None, HIGH_CONTRAST, (0, 0, 0), (255, 255, 0)),
}


def contrast(a, b):
    """The contrast ratio of two colours, as the Web Content Accessibility Guidelines have it."""
    def luminance(colour):
        linear = [c / 255 / 12.92 if c / 255 <= 0.04045 else ((c / 255 + 0.055) / 1.055) ** 2.4
                  for c in colour]
        return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]
    lighter, darker = sorted((luminance(a), luminance(b)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


def install_scheme(folder, name):
    """A configuration folder (XDG_CONFIG_HOME) in which qt6ct sets the scheme name."""
    path, colours, _, _ = SCHEMES[name]
    os.makedirs(os.path.join(folder, "qt6ct", "colors"))
    if colours:
        path = os.path.join(folder, "qt6ct", "colors", name + ".conf")
        with open(path, "w") as file:
            file.write("[ColorScheme]\n" + "".join(
                "%s_colors=%s\n" % (group, colours) for group in ("active", "disabled",
                                                                 "inactive")))
    check(os.path.exists(path), "no colour scheme %s: install qt6ct" % path)
    with open(os.path.join(folder, "qt6ct", "qt6ct.conf"), "w") as file:
        file.write("[Appearance]\ncolor_scheme_path=%s\ncustom_palette=true\n" % path)


def test_colours(screen, pairs, deck, scheme):
    """The first frame on the scheme's button face with every frame in the board's ink; the
    mark on the first card; a whole game by keys to "game over!" in that ink."""
    _, _, face, ink = SCHEMES[scheme]
    config = tempfile.mkdtemp(prefix="pairs-e2e-config-")
    try:
        install_scheme(config, scheme)
        game = Game(screen, pairs, deck, 5, 8, env={"QT_QPA_PLATFORMTHEME": "qt6ct",
                                                  "XDG_CONFIG_HOME": config}, ink=ink, face=face)
        try:
            game.attach()
            picture = wait_for_first_paint(game)
            check(game.background(picture) == face, "the background is %s, not the scheme's %s"
                  % (game.background(picture), face))
            game.assert_board_face_down(picture)
            check(contrast(ink, face) >= 4.5, "ink %s on %s" % (ink, face))
            step("the mark shown")
            way = e2e.Keys(5, 8)
            game.key("Right")
            way.cursor.press("Right")
            marked = wait_until(lambda: (lambda p: p if game.client_pixel(p, 1, 50) == ink
                                         else None)(game.shot()), "the mark on cell 1,1")
            outer, inner = (game.client_pixel(marked, x, 50) for x in (2, 3))
            check(outer == ink and contrast(outer, face) >= 3,
                  "the mark's outer ring is %s on %s" % (outer, face))
            check(contrast(inner, outer) >= 9, "the mark's rings are %s and %s" % (outer, inner))
            step("a whole game by keys")
            turned = e2e.Player(game, way).play_to_the_end()
            wait_for_banner(game)
            print("colours: on the %s scheme, frames, mark and \"game over!\" in %s on %s "
                  "(%.1f:1), the mark's inner ring %s; all pairs found in %d cards turned" %
                  (scheme, ink, face, contrast(ink, face), inner, turned))
        finally:
            game.close()
    finally:
        shutil.rmtree(config, ignore_errors=True)


def main(argv):
    args = e2e.parse_options(argv[1:])
    if args is None:
        return 2
    # A scaled window stands at its position times the scale too.
    size = "2560x1600" if args[:1] == ["scaled"] else "1280x1024"

    def own_tests(rest):
        return {
            "startup": lambda make: e2e.on_own_screen(make, test_startup, *rest[:3]),
            "missing": lambda make: e2e.on_own_screen(make, test_missing, rest[0]),
            "colours": lambda make: e2e.on_own_screen(make, test_colours, *rest[:3]),
        }
    return e2e.main(args, __doc__, lambda: Screen(size), own_tests)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
