#!/usr/bin/env python3
"""The real pairs binary in a real X window under Xvfb, driven as a player would: it only
clicks, types and looks at screenshots.

  pairs_e2e.py [OPTIONS] startup PAIRS DECK ICON
                                              the default deck opens face down at the board's size,
                                              and the window offers its icon at every size up
                                              to 64 pixels, each the PNG drawn for that size: ICON
                                              names them all, {size} standing for the size
  pairs_e2e.py [OPTIONS] missing PAIRS        no pictures.bmp: an error box titled "pairs", then
                                              the window
  pairs_e2e.py [OPTIONS] play PAIRS DECK      a whole game to "game over!", a new game with Alt+N,
                                              then the window closed: the game must exit with 0
  pairs_e2e.py [OPTIONS] scaled PAIRS DECK SCALE
                                              at a screen scale (QT_SCALE_FACTOR): the window is
                                              the board's size times the scale, every frame line
                                              is equally wide, and a whole game ends in
                                              "game over!"

Options:
  --wrap=COMMAND   start the game through COMMAND (split as a shell would), e.g. valgrind
  --slow=FACTOR    multiply every wait by FACTOR, for a game slowed down by its wrapper
"""
import ctypes
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time

CELL = 100  # the default deck's pictures are 100 pixels square
ICON_SIZES = [16, 24, 32, 48, 64]  # the sizes the window offers; the desktop has the larger
BLACK = (0, 0, 0)

WRAP = []   # what the game is started through
SLOW = 1.0  # how much longer every wait may take


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(predicate, what, timeout=10.0):
    deadline = time.monotonic() + timeout * SLOW
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.03)


def lock_holder(number):
    """The process named by display :number's lock file: None when there is no lock, -1 when the
    lock cannot be read."""
    try:
        with open("/tmp/.X%d-lock" % number) as lock:
            return int(lock.read().strip())
    except FileNotFoundError:
        return None
    except (OSError, ValueError):
        return -1


def display_in_use(number):
    """Whether the X server that locked display :number still runs. A lock whose server is gone
    is stale, and Xvfb takes the display over."""
    pid = lock_holder(number)
    if pid is None:
        return False
    if pid < 0:
        return True
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


class Screen:
    """An Xvfb server of our own, and the X tools pointed at it."""

    def __init__(self, size="1280x1024"):
        self.runtime = tempfile.mkdtemp(prefix="pairs-e2e-xdg-")
        os.chmod(self.runtime, 0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        self.env.pop("QT_QPA_PLATFORM", None)
        for number in range(70, 130):
            if display_in_use(number):
                continue
            self.env["DISPLAY"] = ":%d" % number
            self.server = subprocess.Popen(
                ["Xvfb", ":%d" % number, "-screen", "0", size + "x24", "-noreset",
                 "-nolisten", "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                wait_until(lambda: self.server.poll() is not None or self.answers(), "Xvfb", 5)
            except Failure:
                self.stop_server()
                continue
            # Another test may have started a server on the same display a moment earlier: the
            # display is ours only when the lock names our server.
            if self.server.poll() is None and lock_holder(number) == self.server.pid:
                return
            if self.server.poll() is None:
                self.server.kill()
                self.server.wait()
        raise Failure("no display could be started")

    def answers(self):
        return subprocess.run(["xdpyinfo"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0

    def run(self, *args):
        return subprocess.run(list(args), env=self.env, check=True, capture_output=True,
                              text=True).stdout

    def stop_server(self):
        """Ends Xvfb so that it removes its lock file: a killed server leaves it behind, and
        enough of them fill every display number."""
        self.server.terminate()
        try:
            self.server.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()

    def close(self):
        self.stop_server()
        shutil.rmtree(self.runtime, ignore_errors=True)

    def find_window(self, pid, name, timeout=10.0):
        def search():
            found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                                    str(pid), "--name", "^%s$" % name], env=self.env,
                                   capture_output=True, text=True).stdout.split()
            return found[0] if found else None
        return wait_until(search, "a window named " + name, timeout)

    def geometry(self, window):
        fields = dict(line.split("=", 1) for line in
                      self.run("xdotool", "getwindowgeometry", "--shell", window).split())
        return int(fields["X"]), int(fields["Y"]), int(fields["WIDTH"]), int(fields["HEIGHT"])

    def shot(self, window):
        return Picture(subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"],
                                      env=self.env, check=True, capture_output=True).stdout)

    def click(self, window, x, y):
        self.run("xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1")

    def keys(self, window, keys):
        self.run("xdotool", "windowfocus", "--sync", window)
        self.run("xdotool", "key", keys)


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("message", ClientMessage), ("size", ctypes.c_long * 24)]


def close_window(display_name, window):
    """Asks the window to close, as a window manager does: a WM_DELETE_WINDOW message. xdotool's
    windowclose destroys the window under the program's feet instead."""
    xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(XEvent)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(display_name.encode())
    check(display, "cannot open display " + display_name)
    try:
        event = XEvent()
        event.message.type = 33  # ClientMessage
        event.message.window = window
        event.message.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.message.format = 32
        event.message.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        check(xlib.XSendEvent(display, window, 0, 0, ctypes.byref(event)), "XSendEvent failed")
        xlib.XFlush(display)
    finally:
        xlib.XCloseDisplay(display)


class Picture:
    """A screenshot in binary PPM."""

    def __init__(self, data):
        fields, position = [], 0
        while len(fields) < 4:
            while data[position:position + 1].isspace():
                position += 1
            end = position
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[position:end])
            position = end
        check(fields[0] == b"P6" and fields[3] == b"255", "screenshot is no 8-bit PPM")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[position + 1:]

    def at(self, x, y):
        offset = 3 * (y * self.width + x)
        return tuple(self.pixels[offset:offset + 3])


class Game:
    """The game running in a folder of its own, with the board it shows."""

    def __init__(self, screen, pairs, deck, rows, cols, scale=1):
        self.screen = screen
        self.folder = tempfile.mkdtemp(prefix="pairs-e2e-")
        if deck:
            shutil.copy(deck, os.path.join(self.folder, "pictures.bmp"))
        env = dict(screen.env)
        if scale != 1:
            env["QT_SCALE_FACTOR"] = str(scale)
        self.process = subprocess.Popen(WRAP + [os.path.abspath(pairs)], cwd=self.folder,
                                        env=env)
        self.rows, self.cols = rows, cols
        self.scale = scale

    def device(self, v):
        """The screen pixel where the game's logical coordinate v lands at the scale."""
        return int(v * self.scale + 0.5) if self.scale != 1 else v

    def close(self):
        self.process.kill()
        self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)

    def quit(self):
        """Closes the window as a window manager's close button does; the game must end with 0."""
        close_window(self.screen.env["DISPLAY"], int(self.window))
        try:
            status = self.process.wait(timeout=10 * SLOW)
        except subprocess.TimeoutExpired:
            raise Failure("the game did not end when its window was closed")
        check(status == 0, "the game ended with status %d" % status)

    def attach(self):
        self.window = self.screen.find_window(self.process.pid, "Form1")
        _, _, width, height = self.screen.geometry(self.window)
        self.menu_height = height - self.device(self.rows * CELL)
        check(width == self.device(self.cols * CELL) and self.menu_height > 0,
              "window is %dx%d, not a %dx%d board under a menu bar" %
              (width, height, self.cols, self.rows))

    def shot(self):
        return self.screen.shot(self.window)

    def client_pixel(self, picture, x, y):
        return picture.at(self.device(x), self.menu_height + self.device(y))

    def background(self, picture):
        # Pixel column 99 of the first slot is never drawn by a cell.
        return self.client_pixel(picture, CELL - 1, 0)

    def cell_state(self, picture, row, col):
        """'down', 'up', 'found' or 'unpainted', read from the cell's frame and centre, with its
        face."""
        x, y = (col - 1) * CELL, (row - 1) * CELL
        corner = self.client_pixel(picture, x, y)
        inside = [self.client_pixel(picture, x + dx, y + dy)
                  for dy in range(10, CELL - 10, 11) for dx in range(10, CELL - 10, 11)]
        background = self.background(picture)
        # A window mapped but not yet painted is black all over, frames and faces alike.
        if background == BLACK:
            return "unpainted", None
        if corner != BLACK:
            return "found" if all(p == background for p in inside) else "unknown", None
        if all(p == background for p in inside):
            return "down", None
        return "up", tuple(inside)

    def click(self, row, col):
        self.screen.click(self.window, self.device((col - 1) * CELL + CELL // 2),
                          self.menu_height + self.device((row - 1) * CELL + CELL // 2))

    def wait_for(self, cells, state, what, also=()):
        """Waits until every cell shows state (or one of the states in also)."""
        def shown():
            picture = self.shot()
            states = [self.cell_state(picture, r, c) for r, c in cells]
            wanted = (state,) + tuple(also)
            return (picture, states) if all(s[0] in wanted for s in states) else None
        return wait_until(shown, what, 5)

    def assert_board_face_down(self, picture):
        for row in range(1, self.rows + 1):
            for col in range(1, self.cols + 1):
                x, y = (col - 1) * CELL, (row - 1) * CELL
                for dx, dy in ((0, 0), (98, 0), (0, 97), (98, 97)):
                    check(self.client_pixel(picture, x + dx, y + dy) == BLACK,
                          "cell %d,%d: no black frame at +%d,+%d" % (row, col, dx, dy))
                check(self.cell_state(picture, row, col)[0] == "down",
                      "cell %d,%d is not face down" % (row, col))


def frame_widths(game, picture):
    """The widths, in screen pixels, of every black run along a line through the middle of each
    row and each column of cards."""
    widths = set()
    lines = [[(x, game.menu_height + game.device(row * CELL + CELL // 2))
              for x in range(game.device(game.cols * CELL))] for row in range(game.rows)]
    lines += [[(game.device(col * CELL + CELL // 2), game.menu_height + y)
               for y in range(game.device(game.rows * CELL))] for col in range(game.cols)]
    for line in lines:
        run = 0
        for x, y in line:
            if picture.at(x, y) == BLACK:
                run += 1
            elif run:
                widths.add(run)
                run = 0
        if run:
            widths.add(run)
    return widths


def banner_shown(game, picture, found=None):
    """Black text pixels where "game over!" stands. Only the cells in found are looked at (all
    when None): a found cell is empty background, so anything black there is the banner."""
    def looked_at(x, y):
        return found is None or ((y // CELL + 1, x // CELL + 1) in found)
    black = sum(1 for y in range(165, 205, 2) for x in range(75, 320, 2)
                if looked_at(x, y) and game.client_pixel(picture, x, y) == BLACK)
    return black > (100 if found is None else 0)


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
    data = subprocess.run(["convert", icon.format(size=size), "-depth", "8", "rgba:-"],
                          check=True, capture_output=True).stdout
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
        picture = wait_until(lambda: (lambda p: p if game.cell_state(p, 5, 8)[0] == "down"
                                      else None)(game.shot()), "the first paint")
        game.assert_board_face_down(picture)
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
        box = screen.find_window(game.process.pid, "pairs")
        check(screen.run("xdotool", "getwindowname", box).strip() == "pairs", "box title")
        check(icon_sizes(screen, box) == ICON_SIZES, "the error box carries no icon")
        check(not subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                                  str(game.process.pid), "--name", "^Form1$"], env=screen.env,
                                 capture_output=True).stdout.strip(),
              "the window opened before the error box was answered")
        screen.keys(box, "Return")
        window = screen.find_window(game.process.pid, "Form1")
        _, _, width, height = screen.geometry(window)
        check((width, height) == (870, 500), "window is %dx%d, not 870x500" % (width, height))
        print("missing: error box titled pairs, then the window at 870x500")
    finally:
        game.close()


def play_whole_game(game):
    """Plays by looking only: remembers every face seen, and clicks pairs once known."""
    seen = {}  # face -> cells where it was seen and not yet found
    found = set()
    cells = [(r, c) for r in range(1, game.rows + 1) for c in range(1, game.cols + 1)]
    pairs = len(cells) // 2
    clicks = 0

    def open_cell(cell, open_card=None):
        """Turns cell up and gives its face, once two screenshots in a row agree on it: a game
        slowed down (by valgrind) may be caught drawing it. When it pairs with the card already
        open, both may vanish 200 ms later, before a screenshot (slower than that on a busy
        machine) saw it up; it then has the open card's face."""
        nonlocal clicks
        game.click(*cell)
        clicks += 1
        last = []

        def settled():
            state, face = game.cell_state(game.shot(), *cell)
            if state == "found" and open_card:
                return [face_of[open_card]]
            if state == "up" and last == [face]:
                return last
            last[:] = [face] if state == "up" else []
            return None
        face = wait_until(settled, "cell %s to turn up" % (cell,), 5)[0]
        seen.setdefault(face, set()).add(cell)
        return face

    def vanish(first, second):
        """Waits for a matched pair to vanish. The last pair brings the banner, which may be
        drawn over its cells; the caller waits for the banner instead."""
        if len(found) + 2 < len(cells):
            game.wait_for([first, second], "found", "pair %s %s to vanish" % (first, second))
        found.update((first, second))
        seen.pop(face_of[first])

    def take_pair(first, second):
        open_cell(second, first)
        vanish(first, second)

    face_of = {}
    while len(found) < len(cells):
        picture = game.shot()
        check(not banner_shown(game, picture, found), "banner shown before the last pair")
        known = [cells_ for cells_ in seen.values() if len(cells_) == 2]
        if known:
            first, second = sorted(known[0])
            face_of[first] = open_cell(first)
            take_pair(first, second)
            continue
        first = next(c for c in cells if c not in found and c not in face_of)
        face_of[first] = open_cell(first)
        if len(seen[face_of[first]]) == 2:
            second = next(c for c in seen[face_of[first]] if c != first)
            take_pair(first, second)
            continue
        second = next(c for c in cells if c not in found and c not in face_of)
        face_of[second] = open_cell(second, first)
        if face_of[second] == face_of[first]:
            vanish(first, second)
    check(len(found) == 2 * pairs, "not every card was found")
    return clicks


def test_play(screen, pairs, deck):
    game = Game(screen, pairs, deck, 5, 8)
    try:
        game.attach()
        wait_until(lambda: game.cell_state(game.shot(), 5, 8)[0] == "down", "the first paint")
        clicks = play_whole_game(game)
        picture = wait_until(lambda: (lambda p: p if banner_shown(game, p) else None)(
            game.shot()), "the banner")
        print("play: all %d pairs found in %d clicks; \"game over!\" shown" %
              (game.rows * game.cols // 2, clicks))
        screen.keys(game.window, "alt+n")
        wait_until(lambda: not banner_shown(game, game.shot()), "the new game to clear")
        cleared = game.shot()
        check(game.cell_state(cleared, 1, 1)[0] == "found", "client area not empty after N")
        # Cover the window and uncover it: the repaint shows the new board face down.
        cover = subprocess.Popen(["xlogo", "-geometry", "300x300+400+200"], env=screen.env)
        time.sleep(0.5)
        cover.kill()
        cover.wait()
        picture = wait_until(lambda: (lambda p: p if game.cell_state(p, 1, 1)[0] == "down"
                                      else None)(game.shot()), "the repaint")
        game.assert_board_face_down(picture)
        print("play: Alt+N emptied the board; a repaint showed a new face-down board")
        game.quit()
        print("play: the window closed and the game ended with 0")
    finally:
        game.close()


def test_scaled(screen, pairs, deck, scale):
    game = Game(screen, pairs, deck, 5, 8, scale)
    try:
        game.attach()
        picture = wait_until(lambda: (lambda p: p if game.cell_state(p, 5, 8)[0] == "down"
                                      else None)(game.shot()), "the first paint")
        game.assert_board_face_down(picture)
        band = max(1, int(scale + 0.5))
        widths = frame_widths(game, picture)
        check(widths == {band}, "frame lines %s screen pixels wide, not all %d" %
              (sorted(widths), band))
        clicks = play_whole_game(game)
        wait_until(lambda: (lambda p: p if banner_shown(game, p) else None)(game.shot()),
                   "the banner")
        print("scaled %s: window of %d x %d screen pixels, frames %d wide; all %d pairs found "
              "in %d clicks; \"game over!\" shown" %
              (scale, game.device(game.cols * CELL), game.device(game.rows * CELL), band,
               game.rows * game.cols // 2, clicks))
    finally:
        game.close()


def main(argv):
    global WRAP, SLOW
    args = argv[1:]
    while args and args[0].startswith("--"):
        option, _, value = args.pop(0).partition("=")
        if option == "--wrap":
            WRAP = shlex.split(value)
        elif option == "--slow":
            SLOW = float(value)
        else:
            print("unknown option " + option)
            return 2
    # A scaled window stands at its position times the scale too.
    screen = Screen("2560x1600" if args[0] == "scaled" else "1280x1024")
    try:
        if args[0] == "startup":
            test_startup(screen, args[1], args[2], args[3])
        elif args[0] == "missing":
            test_missing(screen, args[1])
        elif args[0] == "play":
            test_play(screen, args[1], args[2])
        elif args[0] == "scaled":
            test_scaled(screen, args[1], args[2], float(args[3]))
        else:
            raise Failure("unknown test " + args[0])
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    finally:
        screen.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
