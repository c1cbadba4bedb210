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
  pairs_e2e.py [OPTIONS] killed PAIRS DECK REFERENCE
                                              the X server killed under the game at each moment
                                              of a table (before the first frame, idle, in the
                                              200 ms match delay, with the error box open): the
                                              game ends as the plain Qt window REFERENCE does
                                              when its server dies, with its exit status and
                                              message, never by a signal, and leaves no core

Every outside tool runs with a time limit: a tool that hangs fails the test, naming the step the
test was in.

Options:
  --wrap=COMMAND   start the game through COMMAND (split as a shell would), e.g. valgrind
  --slow=FACTOR    multiply every wait by FACTOR, for a game slowed down by its wrapper
"""
import ctypes
import os
import re
import resource
import select
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time

CELL = 100  # the default deck's pictures are 100 pixels square
MATCH_DELAY = 0.2  # seconds a found pair stays up before it vanishes
SCREENSHOT_SLACK = 0.6  # seconds a screenshot of the vanished pair may take to come, at most
ICON_SIZES = [16, 24, 32, 48, 64]  # the sizes the window offers; the desktop has the larger
BLACK = (0, 0, 0)

WRAP = []   # what the game is started through
SLOW = 1.0  # how much longer every wait may take
TOOL_TIMEOUT = 20.0  # seconds an outside tool may take before the test counts it as hung
STEP = ["starting"]  # what the test is doing, named when it fails


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def step(what):
    """Names what the test does from here on, for the message of a failure or a hang."""
    STEP[0] = what
    print("step: " + what, flush=True)


def run_tool(args, env=None, timeout=TOOL_TIMEOUT, check_status=True, **options):
    """Runs an outside tool to its end, its output captured. A tool still running after timeout
    seconds is killed and fails the test; so does a nonzero status when check_status is set."""
    try:
        result = subprocess.run(args, env=env, capture_output=True, timeout=timeout * SLOW,
                                **options)
    except subprocess.TimeoutExpired:
        raise Failure("%s hung for %g s" % (" ".join(args[:2]), timeout * SLOW))
    if check_status and result.returncode != 0:
        stderr = result.stderr if isinstance(result.stderr, str) else result.stderr.decode(
            errors="replace")
        raise Failure("%s ended with status %d: %s" % (" ".join(args[:2]), result.returncode,
                                                        stderr.strip()))
    return result


def thread_states(pid):
    """Each thread of process pid with its name, state and the kernel function it waits in, as
    /proc tells them: what a process that does not end is doing."""
    states = []
    for task in sorted(os.listdir("/proc/%d/task" % pid)):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, task)) as stat:
                name_and_rest = stat.read().split("(", 1)[1]
            with open("/proc/%d/task/%s/wchan" % (pid, task)) as wchan:
                waits_in = wchan.read().strip() or "-"
        except OSError:
            continue
        name, rest = name_and_rest.rsplit(")", 1)
        states.append("%s %s %s %s" % (task, name, rest.split()[0], waits_in))
    return "; ".join(states)


def wait_for_exit(process, what, timeout=10.0):
    """The status process ends with, waiting at most timeout seconds for it."""
    try:
        return process.wait(timeout=timeout * SLOW)
    except subprocess.TimeoutExpired:
        raise Failure("%s still running after %g s; its threads: %s" %
                      (what, timeout * SLOW, thread_states(process.pid)))


def end_process(process):
    """Kills a process we started, by its pid, and reaps it."""
    if process.poll() is None:
        process.kill()
    process.wait()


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

    output_scale = 1  # X draws every window at the scale the program chose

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
        return run_tool(["xdpyinfo"], self.env, check_status=False).returncode == 0

    def run(self, *args):
        return run_tool(list(args), self.env, text=True).stdout

    def make_folder(self):
        return tempfile.mkdtemp(prefix="pairs-e2e-")

    def start(self, args, folder, env, stderr=None):
        """Starts a program on this display in folder, its cores (if it dumps one) written there."""
        return subprocess.Popen(args, cwd=folder, env=dict(self.env, **env), stderr=stderr,
                                preexec_fn=allow_core_files)

    def stop_server(self):
        """Ends Xvfb so that it removes its lock file: a killed server leaves it behind, and
        enough of them fill every display number."""
        if self.server.poll() is not None:
            return
        self.server.terminate()
        try:
            self.server.wait(timeout=5)
        except subprocess.TimeoutExpired:
            end_process(self.server)

    def close(self):
        self.stop_server()
        shutil.rmtree(self.runtime, ignore_errors=True)

    def find_window(self, pid, name, timeout=10.0, visible=True):
        def search():
            found = self.windows(pid, name, visible)
            return found[0] if found else None
        return wait_until(search, "a window named " + name, timeout)

    def windows(self, pid, name, visible=True):
        """The windows of process pid named name; with visible, only those shown on screen."""
        shown = ["--onlyvisible"] if visible else []
        return run_tool(["xdotool", "search", "--all"] + shown + ["--pid", str(pid), "--name",
                        "^%s$" % name], self.env, check_status=False, text=True).stdout.split()

    def geometry(self, window):
        fields = dict(line.split("=", 1) for line in
                      self.run("xdotool", "getwindowgeometry", "--shell", window).split())
        return int(fields["X"]), int(fields["Y"]), int(fields["WIDTH"]), int(fields["HEIGHT"])

    def shot(self, window):
        return Picture(run_tool(["import", "-window", window, "-depth", "8", "ppm:-"],
                                self.env).stdout)

    def click(self, window, x, y):
        """Clicks at screen pixel (x, y) of the window."""
        self.run("xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1")

    def keys(self, window, keys):
        self.run("xdotool", "windowfocus", "--sync", window)
        self.run("xdotool", "key", keys)

    def close_window(self, window):
        close_window(self.env["DISPLAY"], int(window))

    def cover(self):
        """Covers the middle of the screen with another window for half a second."""
        cover = subprocess.Popen(["xlogo", "-geometry", "300x300+400+200"], env=self.env)
        time.sleep(0.5)
        end_process(cover)

    def kill_server(self):
        """Kills the X server at once, as a crash or a dropped session would."""
        self.server.kill()
        self.server.wait()


def allow_core_files():
    """Lets the started program dump a core of any size: a crash then leaves a file to find."""
    resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))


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


def keep_picture(picture, name):
    """Writes a screenshot that failed a check into the current folder; returns its path."""
    path = os.path.abspath("%s-%d.ppm" % (name, os.getpid()))
    with open(path, "wb") as file:
        file.write(b"P6 %d %d 255\n" % (picture.width, picture.height) + picture.pixels)
    return path


class Game:
    """The game running in a folder of its own, with the board it shows."""

    def __init__(self, screen, pairs, deck, rows, cols, scale=1, stderr=None, before_start=None):
        self.screen = screen
        self.folder = screen.make_folder()
        if deck:
            shutil.copy(deck, os.path.join(self.folder, "pictures.bmp"))
        if before_start:
            before_start(self.folder)
        env = {"QT_SCALE_FACTOR": str(scale)} if scale != 1 else {}
        self.process = screen.start(WRAP + [os.path.abspath(pairs)], self.folder, env, stderr)
        self.rows, self.cols = rows, cols
        self.scale = scale

    def device(self, v):
        """The screen pixel where the game's logical coordinate v lands at the scale (the game's
        own times the output's, where the display has one)."""
        scale = self.scale * self.screen.output_scale
        return int(v * scale + 0.5) if scale != 1 else v

    def close(self):
        end_process(self.process)
        shutil.rmtree(self.folder, ignore_errors=True)

    def quit(self):
        """Closes the window as a window manager's close button does; the game must end with 0."""
        self.screen.close_window(self.window)
        status = wait_for_exit(self.process, "the game, its window closed,")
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
        check(not screen.windows(game.process.pid, "Form1"),
              "the window opened before the error box was answered")
        screen.keys(box, "Return")
        window = screen.find_window(game.process.pid, "Form1")
        _, _, width, height = screen.geometry(window)
        check((width, height) == (870, 500), "window is %dx%d, not 870x500" % (width, height))
        print("missing: error box titled pairs, then the window at 870x500")
    finally:
        game.close()


class TurnModel:
    """What the turn rules say each card shows: "down", "up" or "found"."""

    def __init__(self, rows, cols):
        self.cells = [(r, c) for r in range(1, rows + 1) for c in range(1, cols + 1)]
        self.state = {cell: "down" for cell in self.cells}
        self.open = []  # the cards turned up in this turn, in order

    def click(self, cell):
        """A click on a face-down card: two different cards still up turn back first."""
        if len(self.open) == 2:
            for turned in self.open:
                self.state[turned] = "down"
            self.open = []
        self.state[cell] = "up"
        self.open.append(cell)

    def match(self):
        """The two cards up are equal: they are found, gone from the board."""
        for turned in self.open:
            self.state[turned] = "found"
        self.open = []

    def found(self):
        return {cell for cell in self.cells if self.state[cell] == "found"}


def board_differences(game, picture, model, also):
    """Every cell whose screenshot disagrees with the turn model, as a sentence; also maps a cell
    to further states it may show."""
    differences = []
    for cell in model.cells:
        shown = game.cell_state(picture, *cell)[0]
        if shown != model.state[cell] and shown not in also.get(cell, ()):
            differences.append("cell %d,%d shows %s, the turn rules say %s" %
                               (cell + (shown, model.state[cell])))
    return differences


def wait_for_board(game, model, what, also=None):
    """Waits until the whole board shows what the turn model says; returns the screenshot."""
    last = []

    def agrees():
        picture = game.shot()
        last[:] = [picture] + board_differences(game, picture, model, also or {})
        return None if len(last) > 1 else picture
    deadline = time.monotonic() + 5 * SLOW
    while time.monotonic() < deadline:
        picture = agrees()
        if picture:
            return picture
        time.sleep(0.03)
    raise Failure("timed out waiting for %s: %s (screenshot: %s)" % (
        what, "; ".join(last[1:]), keep_picture(last[0], "board")))


class Player:
    """Plays by looking only: remembers every face seen, clicks pairs once known, and checks the
    whole board against the turn rules after every click."""

    def __init__(self, game):
        self.game = game
        self.model = TurnModel(game.rows, game.cols)
        self.seen = {}  # face -> cells where it was seen and not yet found
        self.face_of = {}
        self.clicks = 0
        self.clicked_at = 0.0

    def open_card(self, cell, partner=None):
        """Turns cell up and gives its face, once two screenshots in a row agree on it: a game
        slowed down (by valgrind) may be caught drawing it. When it pairs with partner, the card
        already open, both may vanish 200 ms later, before a screenshot (slower than that on a
        busy machine) saw it up; it then has the partner's face."""
        game = self.game
        self.model.click(cell)
        game.click(*cell)
        self.clicked_at = time.monotonic()
        self.clicks += 1
        also = {cell: ("found",), partner: ("found",)} if partner else {}
        last_pair = partner and len(self.model.found()) + 2 == len(self.model.cells)
        if last_pair:
            # The last pair: "game over!" may already stand over the found cells, its strokes
            # read as anything.
            also = dict.fromkeys(self.model.found(), ("unknown", "up", "down"))
            also.update(dict.fromkeys((cell, partner), ("found", "unknown", "down")))
        last = []

        def settled():
            picture = wait_for_board(game, self.model, "the board after a click on %s" % (cell,),
                                     also)
            state, face = game.cell_state(picture, *cell)
            if state == "found" or last_pair:
                return [self.face_of[partner]]
            if last == [face]:
                return last
            last[:] = [face]
            return None
        face = wait_until(settled, "cell %s to turn up" % (cell,), 5)[0]
        self.seen.setdefault(face, set()).add(cell)
        self.face_of[cell] = face
        return face

    def vanish(self, first, second):
        """Waits for a matched pair to vanish. The last pair brings the banner, which may be
        drawn over its cells; the caller waits for the banner instead."""
        self.model.match()
        self.seen.pop(self.face_of[first])
        if len(self.model.found()) < len(self.model.cells):
            wait_for_board(self.game, self.model, "pair %s %s to vanish" % (first, second))
            # A pair left up until the timer's default second, or until the next click, shows
            # here; one erased at once is not told apart from screenshots this slow.
            late = time.monotonic() - self.clicked_at
            check(late < (MATCH_DELAY + SCREENSHOT_SLACK) * SLOW,
                  "pair %s %s vanished %.2f s after its second click, not %g s after it" %
                  (first, second, late, MATCH_DELAY))

    def take_pair(self, first, second):
        self.open_card(second, first)
        self.vanish(first, second)

    def unknown_card(self):
        return next(c for c in self.model.cells
                    if self.model.state[c] != "found" and c not in self.face_of)

    def turn(self):
        """One turn: two cards up, a pair taken when their faces are equal."""
        picture = self.game.shot()
        check(not banner_shown(self.game, picture, self.model.found()),
              "banner shown before the last pair")
        known = [cells for cells in self.seen.values() if len(cells) == 2]
        if known:
            first, second = sorted(known[0])
            self.open_card(first)
            self.take_pair(first, second)
            return
        first = self.unknown_card()
        face = self.open_card(first)
        if len(self.seen[face]) == 2:
            self.take_pair(first, next(c for c in self.seen[face] if c != first))
            return
        second = self.unknown_card()
        if self.open_card(second, first) == face:
            self.vanish(first, second)

    def done(self):
        return len(self.model.found()) == len(self.model.cells)

    def forget_faces(self):
        """Forgets every face seen: read at another scale (a fractional one filters the
        pictures), the same picture need not give the same pixels."""
        self.seen.clear()
        self.face_of.clear()

    def play_to_the_end(self):
        while not self.done():
            self.turn()
        return self.clicks


def play_whole_game(game):
    return Player(game).play_to_the_end()


def play_then_start_afresh(screen, game):
    """A whole game to "game over!", then a new game with Alt+N, which empties the client
    area."""
    step("a whole game")
    clicks = play_whole_game(game)
    wait_for_banner(game)
    print("play: all %d pairs found in %d clicks; \"game over!\" shown" %
          (game.rows * game.cols // 2, clicks))
    step("a new game with Alt+N")
    screen.keys(game.window, "alt+n")
    wait_until(lambda: not banner_shown(game, game.shot()), "the new game to clear")
    check(game.cell_state(game.shot(), 1, 1)[0] == "found", "client area not empty after N")


def wait_for_first_paint(game):
    step("the first frame")
    return wait_until(lambda: (lambda p: p if game.cell_state(p, 5, 8)[0] == "down" else None)(
        game.shot()), "the first paint")


def wait_for_banner(game):
    step("\"game over!\"")
    return wait_until(lambda: (lambda p: p if banner_shown(game, p) else None)(game.shot()),
                      "the banner")


def test_play(screen, pairs, deck):
    game = Game(screen, pairs, deck, 5, 8)
    try:
        game.attach()
        wait_for_first_paint(game)
        play_then_start_afresh(screen, game)
        step("the window covered and uncovered")
        screen.cover()
        picture = wait_until(lambda: (lambda p: p if game.cell_state(p, 1, 1)[0] == "down"
                                      else None)(game.shot()), "the repaint")
        game.assert_board_face_down(picture)
        print("play: Alt+N emptied the board; a repaint showed a new face-down board")
        step("the window closed")
        game.quit()
        print("play: the window closed and the game ended with 0")
    finally:
        game.close()


def test_scaled(screen, pairs, deck, scale):
    game = Game(screen, pairs, deck, 5, 8, scale)
    try:
        game.attach()
        picture = wait_for_first_paint(game)
        game.assert_board_face_down(picture)
        band = max(1, int(scale + 0.5))
        widths = frame_widths(game, picture)
        check(widths == {band}, "frame lines %s screen pixels wide, not all %d" %
              (sorted(widths), band))
        step("a whole game")
        clicks = play_whole_game(game)
        wait_for_banner(game)
        print("scaled %s: window of %d x %d screen pixels, frames %d wide; all %d pairs found "
              "in %d clicks; \"game over!\" shown" %
              (scale, game.device(game.cols * CELL), game.device(game.rows * CELL), band,
               game.rows * game.cols // 2, clicks))
    finally:
        game.close()


def connected(pid):
    """Whether the process holds a socket: the first thing the toolkit opens is its display's."""
    try:
        return any(os.readlink("/proc/%d/fd/%s" % (pid, fd)).startswith("socket:")
                   for fd in os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return False


def open_a_known_pair(game):
    """Turns cards until two equal faces are known, then clicks the pair open and returns at
    once: the game is then inside its 200 ms match delay."""
    player = Player(game)
    while True:
        known = [cells for cells in player.seen.values() if len(cells) == 2]
        if known:
            first, second = sorted(known[0])
            game.click(*first)
            game.click(*second)
            return
        player.turn()


CONNECTION_BROKE = re.compile(r"connection.* broken?\b", re.IGNORECASE)


class Ending:
    """How a program ended: its status (negative: the signal that killed it), what it wrote to
    stderr, and the core files it left."""

    def __init__(self, status, stderr, cores):
        self.status, self.stderr, self.cores = status, stderr, cores

    def message(self):
        """The line of stderr that tells the connection broke, else its last line."""
        lines = [line for line in self.stderr.splitlines() if line.strip()]
        return next((line for line in lines if CONNECTION_BROKE.search(line)),
                    lines[-1] if lines else "")

    def says_the_connection_broke(self):
        """Whether stderr tells why: the toolkit's word (or, caught inside an Xlib call, Xlib's)
        that the connection to the display broke."""
        return CONNECTION_BROKE.search(self.stderr) is not None

    def __str__(self):
        return "status %d, %s, stderr saying %r" % (
            self.status, "cores %s" % self.cores if self.cores else "no core", self.message())


class OpenWatch:
    """Tells when a file is opened, through the kernel's inotify (called from the C library)."""

    IN_OPEN = 0x20

    def __init__(self, path):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        check(self.fd >= 0, "inotify_init1 failed: %s" % os.strerror(ctypes.get_errno()))
        check(libc.inotify_add_watch(self.fd, path.encode(), self.IN_OPEN) >= 0,
              "cannot watch %s: %s" % (path, os.strerror(ctypes.get_errno())))

    def wait(self, what, timeout=10.0):
        ready, _, _ = select.select([self.fd], [], [], timeout * SLOW)
        check(ready, "timed out waiting for " + what)

    def close(self):
        os.close(self.fd)


def kill_display_under(make_screen, program, deck, moment):
    """Starts program on a display of its own, kills the display at moment, and tells how the
    program ended."""
    screen = make_screen()
    log = tempfile.TemporaryFile(mode="w+")
    game = watch = None

    def watch_the_deck(folder):
        nonlocal watch
        watch = OpenWatch(os.path.join(folder, "pictures.bmp"))
    try:
        # The game reads its deck once the toolkit is up and before it shows the window: the
        # display dies then, after the toolkit's start-up (a death inside it aborts any Qt
        # program) and before the first frame.
        game = Game(screen, program, deck, 5, 8, stderr=log,
                    before_start=watch_the_deck if moment == "before-first-frame" else None)
        process = game.process
        step("the display killed %s" % moment)
        if moment == "before-first-frame":
            watch.wait("the game to read its deck")
        elif moment == "idle":
            wait_until(lambda: connected(process.pid), "the program to connect", 10)
            if deck:
                game.attach()
                wait_for_first_paint(game)
            else:
                time.sleep(1)
        elif moment == "match-delay":
            game.attach()
            wait_for_first_paint(game)
            open_a_known_pair(game)
        elif moment == "error-box":
            screen.find_window(process.pid, "pairs")
        screen.kill_server()
        status = wait_for_exit(process, "the program, its display killed,")
        log.seek(0)
        cores = [name for name in os.listdir(game.folder) if name.startswith(("core", "vgcore"))]
        return Ending(status, log.read(), cores)
    finally:
        if game:
            game.close()
        if watch:
            watch.close()
        log.close()
        screen.close()


MOMENTS = ["before-first-frame", "idle", "match-delay", "error-box"]


def test_killed(make_screen, pairs, deck, reference):
    """The display killed under the game at every moment of the table: each row must end as the
    plain Qt window ends when its display dies, with its status and a message that the
    connection broke, and leave no core."""
    step("the plain Qt window, its display killed")
    expected = kill_display_under(make_screen, reference, None, "idle")
    print("plain Qt window: %s" % expected)
    check(expected.status > 0 and not expected.cores and expected.says_the_connection_broke(),
          "the plain Qt window itself ended with %s" % expected)
    wrong = []
    for moment in MOMENTS:
        ending = kill_display_under(make_screen, pairs, None if moment == "error-box" else deck,
                                    moment)
        right = (ending.status == expected.status and not ending.cores and
                 ending.says_the_connection_broke())
        print("killed %-19s %s: %s" % (moment, "ok" if right else "WRONG", ending))
        if not right:
            wrong.append(moment)
    check(not wrong, "the game did not end as the plain Qt window at: %s" % ", ".join(wrong))


def run_test(test_name, make_screen, tests):
    """Runs one test on a display of its own, printing the step a failure came in."""
    try:
        tests[test_name](make_screen)
    except Failure as failure:
        print("FAILED in %s, at step \"%s\": %s" % (test_name, STEP[0], failure))
        return 1
    return 0


def on_own_screen(make_screen, test, *args):
    """A test that runs on one display of its own, started before it and stopped after."""
    screen = make_screen()
    try:
        test(screen, *args)
    finally:
        screen.close()


def parse_options(args):
    """Takes the leading options off args; returns the rest, or None for an unknown option."""
    global WRAP, SLOW
    while args and args[0].startswith("--"):
        option, _, value = args.pop(0).partition("=")
        if option == "--wrap":
            WRAP = shlex.split(value)
        elif option == "--slow":
            SLOW = float(value)
        else:
            print("unknown option " + option)
            return None
    return args


def main(argv):
    args = parse_options(argv[1:])
    if not args:
        print(__doc__)
        return 2
    # A scaled window stands at its position times the scale too.
    size = "2560x1600" if args[0] == "scaled" else "1280x1024"
    tests = {
        "startup": lambda make: on_own_screen(make, test_startup, *args[1:4]),
        "missing": lambda make: on_own_screen(make, test_missing, args[1]),
        "play": lambda make: on_own_screen(make, test_play, *args[1:3]),
        "scaled": lambda make: on_own_screen(make, test_scaled, args[1], args[2],
                                             float(args[3] if len(args) > 3 else 1)),
        "killed": lambda make: test_killed(make, *args[1:4]),
    }
    if args[0] not in tests:
        print("unknown test " + args[0])
        return 2
    return run_test(args[0], lambda: Screen(size), tests)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
