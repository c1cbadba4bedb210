#!/usr/bin/env python3
"""The packaged desktop entries started as a user's desktop starts them, by GLib's launcher
(`gio launch`), under Xvfb, with a home folder of the test's own:

  desktop_launch_test.py ROOT PRELOAD    ROOT: the package unpacked, its files under ROOT/usr;
                                        PRELOAD: the tests' library that holds pairs-deck at a
                                        moment of its run (tests/deck/deck_preload.cpp)

The entries are copied with their program's path moved under ROOT, nothing else changed. Opening
25 photos with the photos entry opens a game of 20 of them, a folder (as Nemo's action gives
it) the game of its photos, and HEIC photos the game of them;
the menu entry then plays that deck, and its action the bundled one; photos that cannot be read
show a message box titled pairs-deck and write no deck. A make held by the tests' library shows a
progress window that carries the game's icon and window class and keeps a long name within the
screen, whose Cancel, before any photo is read, while they are decoded and just before writing,
leaves nothing behind, and which has no Cancel once writing has begun.
"""
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile

E2E = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e")
sys.path[:0] = [os.path.join(E2E, "common"), os.path.join(E2E, "x")]
from e2e_harness import (CELL, Failure, check, end_process, own_home, png,  # noqa: E402
                         run_tool, step, wait_until)
from x_display import Screen  # noqa: E402

APP_ID = "io.github.pairs_game.pairs"
PHOTOS_ID = "pairs-photos"
PRELOAD = None  # the tests' library that holds a run, from the command line
BACKGROUND_SLOT = 99  # a column of the first slot that no cell draws


def photo_colour(k):
    return (20 + 8 * k, 230 - 8 * k, (70 * k) % 256)


def strip_colours(path):
    """The colour at the middle of each picture of a deck: a 24-bit BMP, rows bottom up, pictures
    as wide as the strip is high less one."""
    data = open(path, "rb").read()
    offset = struct.unpack("<I", data[10:14])[0]
    width, height = struct.unpack("<ii", data[18:26])
    size = height - 1
    stride = (width * 3 + 3) & ~3
    line = data[offset + stride * (height - 1 - size // 2):]
    return [tuple(reversed(line[3 * x:3 * x + 3])) for x in range(size // 2, width, size)]


class Desktop:
    """A user's session on an Xvfb display: a home folder, the package's two entries, and the
    windows the launched programs open."""

    def __init__(self, root):
        self.root = root
        self.screen = Screen()
        self.home = tempfile.mkdtemp(prefix="pairs desktop home.")
        # The screen's session bus; the game is found beside pairs-deck, not in PATH.
        self.env = own_home(dict(self.screen.env, PATH="/usr/bin:/bin"), self.home)
        self.data = self.env["XDG_DATA_HOME"]
        self.entries = os.path.join(self.home, "entries")
        os.makedirs(self.entries)
        program = os.path.join(root, "usr", "games", "pairs-deck")
        for name in (APP_ID, PHOTOS_ID):
            text = open(os.path.join(root, "usr", "share", "applications", name + ".desktop")).read()
            check("Exec=/usr/games/pairs-deck play" in text, name + ": Exec is not pairs-deck play")
            text = text.replace("Exec=/usr/games/pairs-deck", 'Exec="%s"' % program)
            with open(os.path.join(self.entries, name + ".desktop"), "w") as entry:
                entry.write(text)
        self.deck = os.path.join(self.data, "pairs", "pictures.bmp")

    def close(self):
        self.screen.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def entry(self, name):
        return os.path.join(self.entries, name + ".desktop")

    def action_entry(self, action):
        """The menu entry with its action's command in place of its own: gio launches entries, not
        their actions."""
        text = open(self.entry(APP_ID)).read()
        command = re.search(r"\[Desktop Action %s\][^\[]*?\nExec=(.*)" % action, text).group(1)
        main = text.split("\n[Desktop Action")[0]
        path = os.path.join(self.entries, "action-%s.desktop" % action)
        with open(path, "w") as entry:
            entry.write(re.sub(r"(?m)^Exec=.*$", lambda _: "Exec=" + command, main) + "\n")
        return path

    def launch(self, entry, *files, env=None):
        """gio launch ENTRY FILES, as a file manager's Open With or the menu does, with env's
        variables added; pairs-deck's standard error, no terminal, is kept in a file."""
        self.errors = open(os.path.join(self.home, "errors"), "w+")
        gio = subprocess.Popen(["gio", "launch", entry] + list(files), env=dict(self.env, **(env or {})),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=self.errors)
        try:
            status = gio.wait(timeout=20)
        except subprocess.TimeoutExpired:
            end_process(gio)
            raise Failure("gio launch hung")
        check(status == 0, "gio launch %s ended with status %d" % (entry, status))

    def windows_named(self, name):
        return run_tool(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name],
                        self.env, check_status=False, text=True).stdout.split()

    def window(self, name, timeout=20.0):
        def search():
            found = self.windows_named(name)
            return found[0] if found else None
        return wait_until(search, "a window named " + name, timeout)

    def pid(self, window):
        return int(self.screen.run("xdotool", "getwindowpid", window))

    def game(self):
        """The game's window, its process, the folder it runs in and its board's size in cells."""
        window = self.window("Form1")
        pid = self.pid(window)
        folder = os.readlink("/proc/%d/cwd" % pid)
        line = run_tool([os.path.join(self.root, "usr", "games", "pairs-deck"), "check"],
                        self.env, cwd=folder, text=True).stdout
        rows, cols = map(int, re.search(r"(\d+) rows x (\d+) columns", line).groups())
        _, _, width, height = self.screen.geometry(window)
        check(width == cols * CELL and height > rows * CELL,
              "the window is %dx%d, not a %dx%d board" % (width, height, cols, rows))
        return window, pid, folder, rows, cols, height - rows * CELL

    def end(self, window, pid):
        self.screen.close_window(window)
        wait_until(lambda: ended(pid), "the game to end")

    def face_of_first_card(self, window, menu):
        """Turns the top left card and reads its picture's colour."""
        self.screen.click(window, CELL // 2, menu + CELL // 2)

        def face():
            picture = self.screen.shot(window)
            colour = picture.at(CELL // 2, menu + CELL // 2)
            return colour if colour != picture.at(BACKGROUND_SLOT, menu) else None
        return wait_until(face, "the first card turned")


def ended(pid):
    """Whether process pid is gone, or a zombie its parent has yet to reap."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def photos(folder, count, size=40, first=0):
    os.makedirs(folder, exist_ok=True)
    names = []
    for k in range(first, first + count):
        name = os.path.join(folder, "photo %02d.png" % k)
        with open(name, "wb") as file:
            file.write(png(size, size, photo_colour(k)))
        names.append(name)
    return names


def contents(folder):
    """Every folder (as None) and file (as its bytes) under folder, by path."""
    found = {}
    for top, folders, files in os.walk(folder):
        for name in folders:
            found[os.path.join(top, name)] = None
        for name in files:
            path = os.path.join(top, name)
            found[path] = open(path, "rb").read()
    return found


def changes(before, after):
    """The paths made, removed or changed between two contents(), named for a failure."""
    changed = sorted(path for path in set(before) | set(after)
                     if before.get(path, 0) != after.get(path, 0))
    return ", ".join(changed)


def test_open_with_25_photos_then_the_menu_then_bundled(desktop, work):
    step("Open With on 25 photos")
    named = photos(os.path.join(work, "photos"), 25)
    before = contents(work)
    desktop.launch(desktop.entry(PHOTOS_ID), *named)
    window, pid, folder, rows, cols, menu = desktop.game()
    check(folder == os.path.dirname(desktop.deck), "the game runs in " + folder)
    check((rows, cols) == (5, 8), "25 photos give a %dx%d board, not 5x8" % (rows, cols))
    taken = strip_colours(desktop.deck)
    offered = [photo_colour(k) for k in range(25)]
    check(len(taken) == 20 and len(set(taken)) == 20 and all(c in offered for c in taken),
          "the deck is not 20 of the photos")
    face = desktop.face_of_first_card(window, menu)
    check(any(all(abs(a - b) <= 2 for a, b in zip(face, c)) for c in taken),
          "the first card shows %s, no photo of the deck" % (face,))
    check(not changes(before, contents(work)), "the photos' folder changed: " +
          changes(before, contents(work)))
    desktop.end(window, pid)

    step("the menu entry plays that deck")
    deck = open(desktop.deck, "rb").read()
    desktop.launch(desktop.entry(APP_ID))
    window, pid, folder, rows, cols, _ = desktop.game()
    check(folder == os.path.dirname(desktop.deck), "the menu's game runs in " + folder)
    check(open(desktop.deck, "rb").read() == deck, "the menu entry changed the deck")
    desktop.end(window, pid)

    step("the menu entry's action plays the bundled deck")
    desktop.launch(desktop.action_entry("bundled-deck"))
    window, pid, folder, rows, cols, _ = desktop.game()
    check(folder == os.path.join(desktop.root, "usr", "share", "games", "pairs"),
          "the bundled deck's game runs in " + folder)
    desktop.end(window, pid)
    print("Open With on 25 photos: a 5x8 game of 20 of them; the menu plays it, the action the "
          "bundled deck")


def test_open_with_a_folder(desktop, work):
    step("Open With on a folder")
    folder = os.path.join(work, "album")
    photos(folder, 6)
    with open(os.path.join(folder, "notes.txt"), "w") as notes:
        notes.write("not a photo\n")
    desktop.launch(desktop.entry(PHOTOS_ID), folder)
    window, pid, _, rows, cols, _ = desktop.game()
    check(len(strip_colours(desktop.deck)) == 6, "the folder's 6 photos are not the deck")
    desktop.end(window, pid)
    print("Open With on a folder: the game of its 6 photos, %dx%d" % (rows, cols))


def test_open_with_phone_photos(desktop, work):
    step("Open With on HEIC photos")
    folder = os.path.join(work, "phone")
    named = []
    for png_photo in photos(folder, 4, size=48):
        named.append(png_photo[:-len(".png")] + ".heic")
        run_tool(["heif-enc", "-q", "90", "-o", named[-1], png_photo], desktop.env)
        os.remove(png_photo)
    desktop.launch(desktop.entry(PHOTOS_ID), *named)
    window, pid, _, rows, cols, _ = desktop.game()
    taken = strip_colours(desktop.deck)
    offered = [photo_colour(k) for k in range(4)]
    check(len(taken) == 4 and all(any(all(abs(a - b) <= 12 for a, b in zip(c, o))
                                      for o in offered) for c in taken),
          "the deck is not the 4 HEIC photos: %s" % (taken,))
    desktop.end(window, pid)
    print("Open With on 4 HEIC photos: the game of them, %dx%d" % (rows, cols))


def test_unreadable_photos_show_a_message_box(desktop, work):
    step("Open With on photos that cannot be read")
    os.makedirs(os.path.join(work, "bad"))
    named = []
    for name in ("a.jpg", "b.png"):
        named.append(os.path.join(work, "bad", name))
        with open(named[-1], "w") as file:
            file.write("no photo\n")
    # What the game and the tool may write: the user's data folder, where the deck goes, and
    # the photos' folder. What a toolkit keeps for itself elsewhere in HOME is not theirs.
    before = contents(desktop.data), contents(work)
    desktop.launch(desktop.entry(PHOTOS_ID), *named)
    box = desktop.window("pairs-deck")
    pid = desktop.pid(box)
    refusal = 'Cannot read image "%s": not a picture' % named[0]

    def told():
        desktop.errors.seek(0)
        return desktop.errors.read()
    wait_until(lambda: refusal in told(), "standard error to tell the refusal",
               explain=lambda: "it says " + repr(told()))
    desktop.screen.keys(box, "Return")
    wait_until(lambda: ended(pid), "the box to close")
    changed = [changes(*pair) for pair in zip(before, (contents(desktop.data), contents(work)))]
    check(not any(changed), "a refused play changed " + ", ".join(filter(None, changed)))
    print("photos that cannot be read: a box titled pairs-deck, no deck written")


class Held:
    """A run of pairs-deck held at one of its moments (pairs-deck/test_moments.h) by the tests'
    preloaded library: it waits there until released, so that its windows are met at that moment
    on any machine, however fast."""

    def __init__(self, work, *moments):
        self.folder = tempfile.mkdtemp(prefix="hold.", dir=work)
        self.fifo = os.path.join(self.folder, "release")
        os.mkfifo(self.fifo)
        self.env = {"LD_PRELOAD": PRELOAD,
                    "PAIRS_TEST_HOLD": "%s:%s" % (",".join(moments), self.folder)}
        self.marker = os.path.join(self.folder, "held")
        self.pid = None

    def wait(self, moment):
        """Waits for the run to reach moment, one of those it is held at; returns its process
        id."""
        def reached():
            try:
                pid, at = open(self.marker).read().rstrip("\n").split(" ", 1)
            except (OSError, ValueError):
                return None
            return int(pid) if at == moment else None
        self.pid = wait_until(reached, "pairs-deck held at " + moment)
        return self.pid

    def release(self):
        # The run waits at the FIFO's other end; the marker goes, for the next moment's.
        os.remove(self.marker)
        os.close(os.open(self.fifo, os.O_WRONLY | os.O_NONBLOCK))

    def end(self):
        """Ends the run, started by this test, should the test have failed while it was held."""
        if self.pid is not None and not ended(self.pid):
            os.kill(self.pid, signal.SIGKILL)


# The moments at which Cancel must leave everything as it was.
CANCEL_MOMENTS = (("photos", "before any photo is read"),
                  ("reading 2", "while the photos are decoded"),
                  ("writing", "just before the deck is written"))


def test_cancel_in_the_progress_window(desktop, work):
    named = photos(os.path.join(work, "photos"), 4)
    for moment, when in CANCEL_MOMENTS:
        step("Cancel " + when)
        held = Held(work, moment)
        try:
            desktop.launch(desktop.entry(PHOTOS_ID), *named, env=held.env)
            pid = held.wait(moment)
            window = desktop.window("pairs-deck")
            desktop.screen.keys(window, "space")  # the Cancel button has the focus
            wait_until(lambda: ended(pid), "the tool to stop")
            check(not os.path.exists(os.path.dirname(desktop.deck)),
                  "Cancel %s left the data folder it made for the deck" % when)
            check(not desktop.windows_named("Form1"), "the game started after Cancel " + when)
            desktop.errors.seek(0)
            told = desktop.errors.read()
            check("pairs-deck: cancelled; nothing was written." in told,
                  "Cancel %s was not heard: %s" % (when, told))
        finally:
            held.end()
    print("Cancel in the progress window before any photo is read, while decoding and just "
          "before writing: nothing left behind")


def cancel_button_shown(picture):
    """Whether the bottom right of the progress window, where its Cancel button stands, shows
    anything but the window's background."""
    colours = set(picture.at(x, y) for x in range(picture.width - 90, picture.width - 10)
                  for y in range(picture.height - 35, picture.height - 10))
    return len(colours) > 1


def test_no_cancel_once_writing_has_begun(desktop, work):
    step("the progress window as writing begins")
    named = photos(os.path.join(work, "photos"), 4)
    held = Held(work, "reading 1", "written")
    try:
        desktop.launch(desktop.entry(PHOTOS_ID), *named, env=held.env)
        held.wait("reading 1")
        window = desktop.window("pairs-deck")
        wait_until(lambda: cancel_button_shown(desktop.screen.shot(window)),
                   "the progress window to show Cancel while the photos are read")
        held.release()
        # The window's thread has taken Cancel away before the run reaches this moment.
        held.wait("written")
        wait_until(lambda: not cancel_button_shown(desktop.screen.shot(window)),
                   "the progress window to show no Cancel once writing has begun")
        # Every way to cancel comes too late: none may look as if it had.
        desktop.screen.keys(window, "space")
        desktop.screen.keys(window, "Escape")
        desktop.screen.close_window(window)
        check(window in desktop.windows_named("pairs-deck"),
              "the progress window went, as if cancelled, while the deck was written")
        held.release()
        game, pid, _, _, _, _ = desktop.game()
        check(len(strip_colours(desktop.deck)) == 4, "the deck is not the 4 photos")
        desktop.errors.seek(0)
        check("cancelled" not in desktop.errors.read(), "a cancel was told, and the game started")
        desktop.end(game, pid)
    finally:
        held.end()
    print("once writing has begun the progress window has no Cancel, and the game starts")


def test_the_progress_window_to_the_desktop(desktop, work):
    step("the progress window with a long name, its class and icon")
    folder = os.path.join(work, "long")
    os.makedirs(folder)
    named = []
    for k in range(2):
        named.append(os.path.join(folder, "%d %s.png" % (k, "n" * 234)))
        with open(named[-1], "wb") as file:
            file.write(png(40, 40, photo_colour(k)))
    held = Held(work, "reading 1")
    try:
        desktop.launch(desktop.entry(PHOTOS_ID), *named, env=held.env)
        pid = held.wait("reading 1")
        window = desktop.window("pairs-deck")
        x, _, width, _ = desktop.screen.geometry(window)
        screen_width = int(desktop.screen.run("xdotool", "getdisplaygeometry").split()[0])
        check(x >= 0 and x + width <= screen_width,
              "the progress window spans x %d to %d, beyond the screen's %d pixels"
              % (x, x + width, screen_width))
        classes = re.findall(r'"([^"]*)"', desktop.screen.run("xprop", "-id", window, "WM_CLASS"))
        for name in (APP_ID, PHOTOS_ID):
            startup = re.search(r"(?m)^StartupWMClass=(.*)$", open(desktop.entry(name)).read())
            check(startup and startup.group(1) in classes,
                  "the window's class %s is not the StartupWMClass of %s" % (classes, name))
        icon = desktop.screen.run("xprop", "-id", window, "-len", "8", "_NET_WM_ICON")
        check(re.search(r"_NET_WM_ICON\(CARDINAL\) = (\d+, \d+|\s*Icon \(\d+ x \d+\))", icon),
              "the progress window has no icon: " + icon.strip())
        desktop.screen.keys(window, "space")
        wait_until(lambda: ended(pid), "the tool to stop")
    finally:
        held.end()
    print("the progress window: within the screen with a 240-character name, class %s, an icon"
          % classes)


def main(argv):
    global PRELOAD
    if len(argv) != 3:
        print(__doc__)
        return 2
    root = os.path.abspath(argv[1])
    PRELOAD = os.path.abspath(argv[2])
    failures = 0
    for test in (test_open_with_25_photos_then_the_menu_then_bundled, test_open_with_a_folder,
                 test_open_with_phone_photos, test_unreadable_photos_show_a_message_box,
                 test_cancel_in_the_progress_window, test_no_cancel_once_writing_has_begun,
                 test_the_progress_window_to_the_desktop):
        desktop = Desktop(root)
        work = tempfile.mkdtemp(prefix="pairs desktop work.")
        try:
            test(desktop, work)
        except Failure as failure:
            print("FAILED in %s: %s" % (test.__name__, failure))
            failures += 1
        finally:
            desktop.close()
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
