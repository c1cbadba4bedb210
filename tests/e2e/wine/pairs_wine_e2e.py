#!/usr/bin/env python3
"""The game built for Windows (pairs.exe) under wine, in a real X window under Xvfb, driven as a
player would, as on X: clicks and keys by xdotool, the board read from screenshots against the
turn rules. Each display has a wine prefix of its own (its own HOME and Windows user folders).
Wine ends with status 0 even when it could not run a program at all, so every test checks what
the program did: its window, its board, its boxes, its files.

  pairs_wine_e2e.py [OPTIONS] play PAIRS DECK DLLS
                                 a whole game by clicks to "game over!", a new game with Alt+N,
                                 the window covered and uncovered, then closed: status 0
  pairs_wine_e2e.py [OPTIONS] keys PAIRS DECK DLLS
                                 a whole game from the keyboard
  pairs_wine_e2e.py [OPTIONS] errors PAIRS DLLS
                                 with no deck and with a broken one: the error box titled
                                 "pairs" with the game's text, then the window at its designed
                                 size; closed, status 0
  pairs_wine_e2e.py [OPTIONS] deck PAIRS_DECK DLLS
                                 pairs-deck.exe make on PNG and JPEG photos the test writes, check
                                 on the deck made, and make's refusals with Linux's texts, each
                                 writing nothing
  pairs_wine_e2e.py [OPTIONS] photos PAIRS_DECK DLLS
                                 pairs-deck.exe play on photos: the deck in %LOCALAPPDATA%\pairs,
                                 and the game started there on it, played to the end by clicks
  pairs_wine_e2e.py [OPTIONS] opened PAIRS_DECK DLLS
                                 pairs-deck.exe play started on one photo as Explorer starts a
                                 program, with a console of its own: the refusal in a box titled
                                 "pairs-deck", and nothing left in %LOCALAPPDATA%
  pairs_wine_e2e.py [OPTIONS] installer SETUP
                                 the installer run silently: the game, its deck, the Start-menu
                                 entry and the uninstall entry are there, and the game the
                                 entry starts shows the board, Explorer's Open With lists offer
                                 pairs-deck for photos; the silent uninstaller leaves nothing of
                                 it behind and other programs' keys as they were

DLLS names the folders of the game's DLLs, separated by ":" (not needed for the installed game,
which carries its own). Options as for pairs_e2e.py.
"""
import os
import re
import subprocess
import sys
import tempfile
import types

# The shared player, the X rows it builds on and wine's own helpers lie in folders beside this one.
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, *folder) for folder in (("..", "common"), ("..", "x"), ("..", "..", "windows"))]
import e2e_harness as e2e  # noqa: E402
import x_display  # noqa: E402
import wine  # noqa: E402
from e2e_harness import (Game, check, find_window, run_tool, step,  # noqa: E402
                         wait_for_first_paint, wait_until)

# The game's texts for a deck it cannot use (the box adds the full stop).
MISSING = "Cannot open file \"%s\". No such file or directory."
BROKEN = "Bitmap image is not valid."


# Photos of one colour each, as PNG and as JPEG: their cards are told apart by colour.
PHOTO_COLOURS = [(200, 40, 40), (40, 160, 60), (50, 70, 210), (230, 200, 30)]
# How far a JPEG's flat colour, and the card drawn from it, may stray from the colour written.
JPEG_STRAY = 12


class Screen(x_display.Screen):
    """An Xvfb server of our own, and wine's programs shown on it."""

    # Wine keeps a copy of each window's pixels and shows it again when the window is
    # uncovered, as a compositor does; a repaint asked of the game paints the board afresh.
    boards_after_a_repaint = ["a new face-down board", "the empty board"]
    # Wine has no Times New Roman: its stand-in draws "game over!" in thinner strokes than
    # Linux's Liberation Serif, 80 to 90 of the points looked at black where X shows well over
    # 100 (a board with no banner shows none).
    banner_points = 40

    def __init__(self, dlls=()):
        super().__init__()
        self.prefix = wine.Prefix(dlls, self.env)

    def start(self, args, folder, env, stderr=None):
        """Starts the Windows program args names under wine, on this display, in folder."""
        return subprocess.Popen(self.prefix.command(*args), cwd=folder,
                                env=dict(self.prefix.env, **env), stderr=stderr,
                                stdin=subprocess.DEVNULL)

    def windows(self, pid, name, visible=True):
        """The windows named name: wine's own process ids stand between the program and its
        windows, and the display is this test's alone."""
        shown = ["--onlyvisible"] if visible else []
        return run_tool(["xdotool", "search", "--all"] + shown + ["--name", "^%s$" % name],
                        self.env, check_status=False, text=True).stdout.split()

    def close(self):
        self.prefix.close()
        super().close()


def test_errors(screen, pairs):
    """With no deck, then with a broken one: the error box, then the window at its size."""
    seen = []
    decks = (("no deck", None, None), ("a deck that is no bitmap", b"GIF89a" + bytes(100), BROKEN))
    for what, deck, text in decks:
        step("the game with " + what)

        def lay_the_deck(folder, deck=deck):
            if deck:
                with open(os.path.join(folder, "pictures.bmp"), "wb") as strip:
                    strip.write(deck)
        game = Game(screen, pairs, None, 0, 0, before_start=lay_the_deck)
        try:
            box = find_window(screen, game.process.pid, "pairs")
            check(not screen.windows(game.process.pid, "Form1"),
                  "the window opened before the error box was answered")
            expected = text or MISSING % (wine.windows_path(game.folder) + "\\pictures.bmp")
            box_says(screen, box, expected)
            screen.keys(box, "Return")
            window = find_window(screen, game.process.pid, "Form1")
            _, _, width, height = screen.geometry(window)
            check((width, height) == (870, 500), "window is %dx%d, not 870x500" % (width, height))
            step("the window closed after " + what)
            game.window = window
            game.quit()
            seen.append("%s: the box, then the window of %d x %d, status 0" % (what, width, height))
        finally:
            game.close()
    print("errors: " + "; ".join(seen))


def write_photos(folder, colours):
    """One 64-pixel photo of each colour in folder, PNG and JPEG by turns; their names."""
    names = []
    for k, colour in enumerate(colours):
        if k % 2 == 0:
            name = "photo%02d.png" % k
            with open(os.path.join(folder, name), "wb") as photo:
                photo.write(e2e.png(64, 64, colour))
        else:
            name = "photo%02d.jpg" % k
            run_tool(["convert", "-size", "64x64", "xc:rgb(%d,%d,%d)" % colour, "-quality", "95",
                      os.path.join(folder, name)])
        names.append(name)
    return names


def set_user_variable(prefix, name, value):
    """Sets an environment variable of the prefix's user, as Windows keeps them: wine hands the
    toolkit's own variables (QT_...) of this machine on to no Windows program."""
    run_tool(prefix.command("reg", "add", "HKCU\\Environment", "/v", name, "/d", value, "/f"),
             prefix.env)
    prefix.wait()


class DeckRun:
    """pairs-deck.exe run to its end under wine in folder, its streams read. They go to files,
    not pipes: the game play starts runs on with them after the tool has ended."""

    def __init__(self, screen, deck_tool, folder, args):
        streams = [tempfile.TemporaryFile(dir=screen.prefix.home) for _ in range(2)]
        process = subprocess.Popen(screen.prefix.command(os.path.abspath(deck_tool), *args),
                                   env=screen.prefix.env, cwd=folder, stdin=subprocess.DEVNULL,
                                   stdout=streams[0], stderr=streams[1])
        self.status = e2e.wait_for_exit(process, "pairs-deck " + args[0], timeout=120)
        self.out, self.err = [self.read(stream) for stream in streams]

    @staticmethod
    def read(stream):
        with stream:
            stream.seek(0)
            return stream.read().decode(errors="replace").replace("\r\n", "\n")


def board_of(description):
    """The rows and columns a deck's description names ("... -> 2 rows x 4 columns, ...")."""
    found = re.search(r"-> (\d+) rows x (\d+) columns", description)
    check(found, "no board in %r" % description)
    return int(found.group(1)), int(found.group(2))


def test_deck(screen, deck_tool):
    """make and check on photos the test wrote; make's refusals say Linux's words. As from a
    command prompt, with no window: its refusals go to the error stream, not to a box."""
    set_user_variable(screen.prefix, "QT_QPA_PLATFORM", "offscreen")
    folder = tempfile.mkdtemp(dir=screen.prefix.home)
    names = write_photos(folder, PHOTO_COLOURS)
    # A name no Windows code page but Unicode spells: it reaches the tool whole only through the
    # command line's wide characters. Wine reads this machine's arguments in its locale's.
    screen.prefix.env["LC_ALL"] = "C.UTF-8"
    os.rename(os.path.join(folder, names[0]), os.path.join(folder, "фото.png"))
    names[0] = "фото.png"
    step("make on PNG and JPEG photos")
    made = DeckRun(screen, deck_tool, folder, ["make", "-o", "deck.bmp"] + names)
    check(made.status == 0 and made.err == "", "make ended with %d: %r" % (made.status, made.err))
    check(made.out.startswith("deck.bmp: 4 pictures of 100x100 -> "), "make said %r" % made.out)
    # A bitmap four cards wide; check below reads it as the game does.
    with open(os.path.join(folder, "deck.bmp"), "rb") as deck:
        header = deck.read(26)
    check(header[:2] == b"BM" and int.from_bytes(header[18:22], "little") == 400,
          "deck.bmp is no strip of 4 pictures: %r" % header)
    step("check on the deck made")
    checked = DeckRun(screen, deck_tool, folder, ["check", "deck.bmp"])
    check(checked.status == 0 and checked.out == made.out,
          "check ended with %d and said %r, %r" % (checked.status, checked.out, checked.err))

    with open(os.path.join(folder, "notes.png"), "wb"):
        pass
    many = write_photos(folder, [(k * 12, 255 - k * 12, 128) for k in range(17)])
    refusals = (
        ("17 photos", many, 1,
         "A strip of 17 pictures gives 5 rows of 7 cards, an odd number: add 3 pictures for 5 rows "
         "x 8 columns, or remove 3 for 4 rows x 7 columns.\n"),
        ("an empty file named as a picture", names[:1] + ["notes.png"], 1,
         "Cannot read image \"notes.png\": "),
        ("a missing picture", names[:1] + ["missing.png"], 1,
         "Cannot read image \"missing.png\": "),
        ("no picture", [], 2, "pairs-deck: make needs at least one image\n"),
    )
    for what, photos, status, said in refusals:
        step("make refusing " + what)
        refused = DeckRun(screen, deck_tool, folder, ["make", "-o", "refused.bmp"] + photos)
        check(refused.status == status and refused.out == "" and refused.err.startswith(said),
              "%s: status %d, output %r, errors %r" % (what, refused.status, refused.out,
                                                      refused.err))
        check(not os.path.exists(os.path.join(folder, "refused.bmp")),
              what + ": refused.bmp was written")
    print("deck: make wrote a strip of 4 from 2 PNG and 2 JPEG photos, check agreed; make refused "
          + ", ".join(what for what, _, _, _ in refusals) + " with Linux's texts, writing nothing")


def near(colour, wanted, stray):
    return all(abs(a - b) <= stray for a, b in zip(colour, wanted))


def test_photos(screen, deck_tool):
    """play on photos: the user's deck made in the prefix's own %LOCALAPPDATA%\\pairs, and the
    game started there on it, its cards the photos' colours, played to the end."""
    folder = tempfile.mkdtemp(dir=screen.prefix.home)
    names = write_photos(folder, PHOTO_COLOURS)
    user_deck = os.path.join(screen.prefix.local_app_data(), "pairs", "pictures.bmp")
    step("play on the photos")
    played = DeckRun(screen, deck_tool, folder, ["play"] + names)
    check(played.status == 0, "play ended with %d: %r" % (played.status, played.err))
    check(os.path.isfile(user_deck), "no deck in %s; play said %r" % (user_deck, played.out))
    rows, cols = board_of(played.out)
    # The game runs on once play has ended: its windows are found by name on this display alone.
    game = StartedGame(screen, types.SimpleNamespace(pid=None), rows, cols)
    try:
        game.attach()
        game.assert_board_face_down(wait_for_first_paint(game))
        step("a whole game on the photos' cards")
        player = e2e.Player(game)
        player.play_to_the_end()
        faces = [face for face in player.face_of.values()]
        for face in faces:
            check(any(near(face[0], colour, JPEG_STRAY) for colour in PHOTO_COLOURS),
                  "a card shows %s, no photo's colour" % (face[0],))
        check(len({face[0] for face in faces}) == len(PHOTO_COLOURS),
              "the cards showed %d faces, not the %d photos'" % (len(set(faces)), len(names)))
        step("the game closed")
        screen.close_window(game.window)
        wait_until(lambda: not screen.windows(None, "Form1", visible=False), "the game to end")
    finally:
        screen.prefix.wait()
    print("photos: play made %s from 2 PNG and 2 JPEG photos and started the game on it: %d rows "
          "x %d columns face down, played to the end with the photos' colours" %
          (windows_folder(screen.prefix, user_deck), rows, cols))


def test_opened(screen, deck_tool):
    """One photo opened with pairs-deck as Explorer opens it, in a new console: the refusal shows
    in a box, since no one reads that console, and the deck's folder is made and removed again."""
    folder = tempfile.mkdtemp(dir=screen.prefix.home)
    photo = os.path.join(folder, write_photos(folder, PHOTO_COLOURS[:1])[0])
    step("play on one photo, started with a console of its own")
    process = subprocess.Popen(
        screen.prefix.command("start", "/unix", os.path.abspath(deck_tool), "play", "--",
                              wine.windows_path(photo)),
        env=screen.prefix.env, stdin=subprocess.DEVNULL)
    try:
        box = find_window(screen, None, "pairs-deck")
        box_says(screen, box, "A deck needs at least 2 photos, and only 1 was found. Select 2 or "
                 "more photos, or a folder's photos, and open them with Pairs.")
        screen.keys(box, "Return")
        wait_until(lambda: not screen.windows(None, "pairs-deck"), "the box to close")
        screen.prefix.wait()
    finally:
        e2e.end_process(process)
    left = os.path.join(screen.prefix.local_app_data(), "pairs")
    check(not os.path.exists(left), "play left %s behind" % left)
    print("opened: one photo opened as from Explorer showed the refusal in a box titled "
          "\"pairs-deck\" and left nothing in %LOCALAPPDATA%")


def box_says(screen, box, expected):
    """Waits until the message box is read to say expected, from the toolkit's copy of it: Ctrl+C
    in a message box puts its title and text on the clipboard, which wine hands on to X's, read
    here with xclip. The clipboard may still hold an earlier box's text for a moment."""
    said = [""]

    def copied():
        screen.keys(box, "ctrl+c")
        said[0] = run_tool(["xclip", "-selection", "clipboard", "-o"], screen.env,
                           check_status=False, text=True).stdout
        return expected in said[0]
    wait_until(copied, "the box to say " + expected, explain=lambda: "it says %r" % said[0])


def test_installer(screen, setup):
    """The installer and the uninstaller run silently, each checked by what it left."""
    prefix = screen.prefix
    installed = os.path.join(prefix.local_app_data(), "Programs", "Pairs")
    start_menu = os.path.join(os.path.dirname(prefix.local_app_data()), "Roaming", "Microsoft",
                              "Windows", "Start Menu", "Programs", "Pairs.lnk")
    step("other programs' keys for photos, before the install")
    for key, value in OTHERS_KEYS:
        run_tool(prefix.command("reg", "add", key, *(["/ve", "/d", value] if value else []),
                                "/f"), prefix.env)
    check(not registry_key_exists(prefix, CLASSES + "\\.gif"), "the prefix has a .gif key")

    step("the silent install")
    run_tool(prefix.command(os.path.abspath(setup), "/S"), prefix.env, timeout=120)
    prefix.wait()
    for name in ("pairs.exe", "pairs-deck.exe", "pictures.bmp", "Qt6Widgets.dll",
                 "platforms/qwindows.dll", "imageformats/qjpeg.dll",
                 "THIRD-PARTY.txt", "uninstall.exe"):
        check(os.path.isfile(os.path.join(installed, name)), name + " was not installed")
    check(os.path.isfile(start_menu), "no Start-menu entry")
    key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\pairs"
    uninstall = registry_value(prefix, key, "QuietUninstallString")
    check(uninstall == '"%s\\uninstall.exe" /S' % windows_folder(prefix, installed),
          "the uninstall entry says %r" % uninstall)
    check_open_with(prefix, windows_folder(prefix, installed))

    step("the game the Start-menu entry starts")
    # The entry's target, in its working folder, as the Start menu starts it.
    game = StartedGame(screen, subprocess.Popen(
        prefix.command("start", "/wait", "/unix", start_menu), env=prefix.env,
        stdin=subprocess.DEVNULL))
    try:
        game.attach()
        game.assert_board_face_down(wait_for_first_paint(game))
        game.quit()
    finally:
        e2e.end_process(game.process)
    # Until the game's process is gone its files are in use, and no uninstaller may remove them.
    prefix.wait()

    step("the silent uninstall")
    run_tool(prefix.command(os.path.join(installed, "uninstall.exe"), "/S"), prefix.env,
             timeout=120)
    # The uninstaller copies itself away and returns before its copy has done the work.
    prefix.wait()
    check(not os.path.exists(installed), "the install folder is still there: %s" %
          (os.listdir(installed) if os.path.isdir(installed) else installed))
    check(not os.path.exists(start_menu), "the Start-menu entry is still there")
    check(registry_value(prefix, key, "DisplayName") is None, "the uninstall entry is still there")
    for gone in (APPLICATION, CLASSES + "\\.jpg\\OpenWithList\\pairs-deck.exe",
                 CLASSES + "\\.gif"):
        check(not registry_key_exists(prefix, gone), gone + " is still there")
    for key, value in OTHERS_KEYS:
        check(registry_key_exists(prefix, key) and registry_default(prefix, key) == value,
              "another program's %s lost its value %r: %r" % (key, value,
                                                              registry_default(prefix, key)))
    print("installer: installed to %s with the Start-menu and uninstall entries; the entry's game "
          "showed the board and ended with 0; Open With offered pairs-deck on photos, never as "
          "their default; the uninstaller left nothing and kept other programs' keys" %
          windows_folder(prefix, installed))


CLASSES = "HKCU\\Software\\Classes"
APPLICATION = CLASSES + "\\Applications\\pairs-deck.exe"
# Keys other programs have under the photo types, with their default values ("" for none): the
# installer adds beside them and the uninstaller leaves them as they were.
OTHERS_KEYS = (
    (CLASSES + "\\.png", "Viewer.Picture"),
    (CLASSES + "\\.jpg\\OpenWithList\\viewer.exe", ""),
    (CLASSES + "\\Applications\\viewer.exe\\shell\\open\\command", "viewer.exe \"%1\""),
)


def check_open_with(prefix, installed):
    """pairs-deck in the open-with lists of the photo types, playing the photos chosen, and the
    default programs of the types untouched."""
    command = registry_default(prefix, APPLICATION + "\\shell\\open\\command")
    check(command == '"%s\\pairs-deck.exe" play -- "%%1"' % installed,
          "Open With runs %r" % command)
    for photo_type in (".jpg", ".jpeg", ".png", ".bmp", ".gif"):
        check(registry_value(prefix, APPLICATION + "\\SupportedTypes", photo_type) is not None,
              photo_type + " is not among pairs-deck's types")
        check(registry_key_exists(
            prefix, "%s\\%s\\OpenWithList\\pairs-deck.exe" % (CLASSES, photo_type)),
            photo_type + " does not offer pairs-deck")
    check(registry_default(prefix, CLASSES + "\\.png") == "Viewer.Picture",
          "the installer changed .png's default program")
    check(registry_default(prefix, CLASSES + "\\.gif") == "",
          "the installer made itself .gif's default program")


def registry_key_exists(prefix, key):
    return run_tool(prefix.command("reg", "query", key), prefix.env,
                    check_status=False).returncode == 0


def registry_default(prefix, key):
    """The default value of the key: "" when it has none ("(value not set)", reg says), None
    when the key is missing."""
    result = run_tool(prefix.command("reg", "query", key, "/ve"), prefix.env,
                      check_status=False, text=True)
    if result.returncode != 0 and not registry_key_exists(prefix, key):
        return None
    for line in result.stdout.splitlines():
        fields = line.strip().split(None, 2)
        if len(fields) == 3 and fields[0] == "(Default)":
            return "" if fields[2] == "(value not set)" else fields[2]
    return ""


class StartedGame(Game):
    """The game as something else started it (wine's start, or pairs-deck), on the default deck
    unless told its board."""

    def __init__(self, screen, process, rows=5, cols=8):
        self.screen, self.process = screen, process
        self.rows, self.cols, self.scale = rows, cols, 1
        self.ink, self.face = e2e.BLACK, None


def windows_folder(prefix, folder):
    """The prefix's folder as its Windows programs name it, on drive C:."""
    inside = os.path.relpath(folder, os.path.join(prefix.path, "drive_c"))
    return "C:\\" + inside.replace("/", "\\")


def registry_value(prefix, key, name):
    """The value name of the registry key, or None when the key or the value is missing."""
    result = run_tool(prefix.command("reg", "query", key, "/v", name), prefix.env,
                      check_status=False, text=True)
    for line in result.stdout.splitlines():
        fields = line.strip().split(None, 2)
        if len(fields) >= 2 and fields[0] == name:
            return fields[2] if len(fields) == 3 else ""
    return None


def main(argv):
    args = e2e.parse_options(argv[1:])
    if args is None:
        return 2
    name = args[0] if args else ""
    # The last word of the shared tests and of errors names the DLLs' folders.
    with_dlls = ("play", "keys", "errors", "deck", "photos", "opened")
    dlls = args[-1].split(":") if name in with_dlls and len(args) > 1 else []
    if name in with_dlls:
        args = args[:-1]

    def own_tests(rest):
        return {
            "errors": lambda make: e2e.on_own_screen(make, test_errors, rest[0]),
            "deck": lambda make: e2e.on_own_screen(make, test_deck, rest[0]),
            "photos": lambda make: e2e.on_own_screen(make, test_photos, rest[0]),
            "opened": lambda make: e2e.on_own_screen(make, test_opened, rest[0]),
            "installer": lambda make: e2e.on_own_screen(make, test_installer, rest[0]),
        }
    return e2e.main(args, __doc__, lambda: Screen(dlls), own_tests)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
