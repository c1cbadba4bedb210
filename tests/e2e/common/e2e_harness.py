"""The end-to-end player shared by the X and the Wayland tests: the game started on a display,
the board read from screenshots, the turn rules it is checked against, a player that turns cards
by clicks or by keys, the waits, and the tests both displays run. The accessibility tests play
the same turns through the accessibility bus, with the same turn rules, waits and tools.

A display (an Xvfb server, a headless compositor) is a class of its own script that offers:
  output_scale                  screen pixels per logical pixel of the desktop
  frames_sharp                  whether a scaled game's frame lines must have no grey beside
                                them on this display
  make_folder()                 a folder the game may run in
  start(args, folder, env, stderr)
                                the program started on the display, in folder
  windows(pid, name, visible)   the ids of the process's windows named name
  geometry(window)              x, y, width, height in screen pixels
  shot(window)                  a Picture of the window
  click(window, x, y)           a left click at screen pixel (x, y) of the window
  focus(window)                 the window given the keyboard focus, as the display gives it
  keys(window, keys)            keys typed into the window, named as xdotool names them
                                ("alt+n", "Right", "ctrl+End", "space", "Return"), the window
                                focused first
  close_window(window)          the window asked to close, as a close button does
  disturbances()                (what, action) pairs that hide the window and show it again
  boards_after_a_repaint        what a board emptied by a new game may show once disturbed
  banner_points                 (optional) more than how many of the points looked at where
                                "game over!" stands show it in the board's ink (default 100)
  kill_server()                 the display killed at once
  close()                       everything the display started, ended
"""
import collections
import ctypes
import os
import re
import resource
import select
import shlex
import shutil
import struct
import subprocess
import tempfile
import time
import zlib

CELL = 100  # the default deck's pictures are 100 pixels square
BLACK = (0, 0, 0)
# Logical pixels inside each cell's frame that the board reader never looks at: the current
# cell's mark (a black and a white ring, two logical pixels each) stands there, and at a
# fractional scale each ring may spread over one more screen pixel.
MARK_MARGIN = 6
# The cell's inside is read from this far in: clear of the frame and the mark at every scale.
INSIDE = 10

WRAP = []   # what the game is started through
SLOW = 1.0  # how much longer every wait may take
TOOL_TIMEOUT = 20.0  # seconds an outside tool may take before the test counts it as hung
# Seconds any one thing the player waits for may take: a screenshot on a loaded machine takes
# a second at most, so this only bounds a wait that would never end.
WAIT = 30.0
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


def wait_for_exit(process, what, timeout=WAIT):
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


def stop_process(process):
    """Ends a process we started, by its pid: asked first, so that it can clean up after itself
    (a lock file, a socket), and killed when it does not listen."""
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        end_process(process)


def wait_until(predicate, what, timeout=WAIT, explain=None):
    """The first true value of predicate, asked again and again for at most timeout seconds; a
    wait that runs out fails, saying what it waited for and, through explain, what it saw."""
    deadline = time.monotonic() + timeout * SLOW
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            seen = ": " + explain() if explain else ""
            raise Failure("timed out after %g s waiting for %s%s" % (timeout * SLOW, what, seen))
        time.sleep(0.03)


def read_line(fd, what, timeout):
    """One line from a pipe, waiting at most timeout seconds for it."""
    data = b""
    deadline = time.monotonic() + timeout * SLOW
    while not data.endswith(b"\n"):
        remaining = deadline - time.monotonic()
        check(remaining > 0, "timed out waiting for " + what)
        ready, _, _ = select.select([fd], [], [], remaining)
        if ready:
            chunk = os.read(fd, 256)
            check(chunk, "no line came for " + what)
            data += chunk
    return data.decode().strip()


def own_home(env, home):
    """env with HOME and a user's XDG folders (settings, data, caches, state) all in home, which
    is made: what a program writes for its user stays in the test's folder."""
    os.makedirs(home, exist_ok=True)
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_STATE_HOME=os.path.join(home, ".local", "state"))
    return env


class SessionBus:
    """A D-Bus session bus of the test's own, its socket in folder, for the programs it starts.
    Without one they would join the desktop's session bus, or, where dbus-x11 is installed, have
    one autolaunched that writes into HOME and outlives the test. Its configuration starts no
    service installed on the machine. as_user wraps the command for the user the programs run
    as, who alone may connect, and whose folder is folder: the configuration is copied there,
    where that user may read it whatever folder the tests' own tree lies in."""

    CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "session_bus.conf")

    def __init__(self, folder, env, as_user=list):
        config = os.path.join(folder, "session_bus.conf")
        shutil.copyfile(self.CONFIG, config)
        os.chmod(config, 0o644)
        read_end, write_end = os.pipe()
        try:
            self.process = subprocess.Popen(
                as_user(["dbus-daemon", "--nofork", "--config-file=" + config,
                         "--address=unix:dir=" + folder, "--print-address=%d" % write_end]),
                env=env, pass_fds=[write_end], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
        finally:
            os.close(write_end)
        try:
            self.address = read_line(read_end, "the session bus's address", 10)
        except BaseException:
            self.close()
            raise
        finally:
            os.close(read_end)

    def close(self):
        stop_process(self.process)


def allow_core_files():
    """Lets the started program dump a core of any size: a crash then leaves a file to find."""
    resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))


def find_window(screen, pid, name, visible=True):
    """The first window of process pid named name, once the display shows it."""
    return wait_until(lambda: (screen.windows(pid, name, visible) or [None])[0],
                      "a window named " + name)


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


def png(width, height, colour):
    """A PNG of one colour."""
    row = b"\x00" + bytes(colour) * width

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(row * height, 1)) + chunk(b"IEND", b""))


def keep_picture(picture, name):
    """Writes a screenshot that failed a check into the current folder; returns its path."""
    path = os.path.abspath("%s-%d.ppm" % (name, os.getpid()))
    with open(path, "wb") as file:
        file.write(b"P6 %d %d 255\n" % (picture.width, picture.height) + picture.pixels)
    return path


class Game:
    """The game running in a folder of its own, with the board it shows."""

    def __init__(self, screen, pairs, deck, rows, cols, scale=1, stderr=None, before_start=None,
                 env=None, ink=BLACK, face=None):
        """ink is what the board draws its frames and the banner in, face its background where
        the desktop's colour scheme sets them (None: not black)."""
        self.screen = screen
        self.ink, self.face = ink, face
        self.folder = screen.make_folder()
        if deck:
            shutil.copy(deck, os.path.join(self.folder, "pictures.bmp"))
        if before_start:
            before_start(self.folder)
        env = dict(env or {}, **({"QT_SCALE_FACTOR": str(scale)} if scale != 1 else {}))
        self.process = screen.start(WRAP + [os.path.abspath(pairs)], self.folder, env, stderr)
        self.rows, self.cols = rows, cols
        self.scale = scale

    def device(self, v):
        """The screen pixel where the game's logical coordinate v lands at the scale (the game's
        own times the output's, where the display has one)."""
        scale = self.scale * self.screen.output_scale
        return int(v * scale + 0.5) if scale != 1 else v

    def frame_band(self):
        """How many screen pixels wide every frame line must be at the scale."""
        return max(1, int(self.scale * self.screen.output_scale + 0.5))

    def close(self):
        end_process(self.process)
        shutil.rmtree(self.folder, ignore_errors=True)

    def quit(self):
        """Closes the window as a window manager's close button does; the game must end with 0."""
        self.screen.close_window(self.window)
        status = wait_for_exit(self.process, "the game, its window closed,")
        check(status == 0, "the game ended with status %d" % status)

    def attach(self):
        self.window = find_window(self.screen, self.process.pid, "Form1")
        _, _, width, height = self.screen.geometry(self.window)
        self.menu_height = height - self.device(self.rows * CELL)
        check(width == self.device(self.cols * CELL) and self.menu_height > 0,
              "window is %dx%d, not a %dx%d board under a menu bar" %
              (width, height, self.cols, self.rows))

    def shot(self):
        return self.screen.shot(self.window)

    def key(self, keys):
        self.screen.keys(self.window, keys)

    def client_pixel(self, picture, x, y):
        return picture.at(self.device(x), self.menu_height + self.device(y))

    def background(self, picture):
        """The colour most of the first row's never-drawn pixel columns (the 100th of each slot)
        show: one of them may be the current cell's, and the mark must not decide it."""
        colours = [self.client_pixel(picture, col * CELL - 1, CELL // 2)
                   for col in range(1, self.cols + 1)]
        return collections.Counter(colours).most_common(1)[0][0]

    def cell_state(self, picture, row, col):
        """'down', 'up', 'found' or 'unpainted', read from the cell's frame line and its inside,
        with its face; the mark inside the frame is never looked at."""
        x, y = (col - 1) * CELL, (row - 1) * CELL
        corner = self.client_pixel(picture, x, y)
        inside = [self.client_pixel(picture, x + dx, y + dy)
                  for dy in range(INSIDE, CELL - INSIDE, 11)
                  for dx in range(INSIDE, CELL - INSIDE, 11)]
        background = self.background(picture)
        # A window mapped but not yet painted is black all over, frames and faces alike.
        if background == BLACK and self.face != BLACK:
            return "unpainted", None
        if corner != self.ink:
            return "found" if all(p == background for p in inside) else "unknown", None
        if all(p == background for p in inside):
            return "down", None
        return "up", tuple(inside)

    def click(self, row, col):
        self.screen.click(self.window, self.device((col - 1) * CELL + CELL // 2),
                          self.menu_height + self.device((row - 1) * CELL + CELL // 2))

    def assert_board_face_down(self, picture):
        for row in range(1, self.rows + 1):
            for col in range(1, self.cols + 1):
                x, y = (col - 1) * CELL, (row - 1) * CELL
                for dx, dy in ((0, 0), (98, 0), (0, 97), (98, 97)):
                    check(self.client_pixel(picture, x + dx, y + dy) == self.ink,
                          "cell %d,%d: no frame of %s at +%d,+%d" % (row, col, self.ink, dx, dy))
                check(self.cell_state(picture, row, col)[0] == "down",
                      "cell %d,%d is not face down" % (row, col))


def frame_crossings(game):
    """The screen pixels of a line through the middle of each row and each column of cards,
    line by line: on a face-down board they cross only frame lines and background."""
    lines = [[(x, game.menu_height + game.device(row * CELL + CELL // 2))
              for x in range(game.device(game.cols * CELL))] for row in range(game.rows)]
    lines += [[(game.device(col * CELL + CELL // 2), game.menu_height + y)
               for y in range(game.device(game.rows * CELL))] for col in range(game.cols)]
    return lines


def frame_widths(game, picture):
    """The widths, in screen pixels, of every black run along a line through the middle of each
    row and each column of cards."""
    widths = set()
    for line in frame_crossings(game):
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


def blurred_pixels(game, picture):
    """How many pixels the lines of frame_crossings cross that are neither black nor the
    background: the grey edges of frame lines drawn at one scale and shown at another."""
    background = game.background(picture)
    return sum(1 for line in frame_crossings(game) for x, y in line
               if picture.at(x, y) not in (BLACK, background))


def check_frame_lines(game, picture):
    """Every frame line of a board with no mark shown is equally wide: the scale's band."""
    band = game.frame_band()
    widths = frame_widths(game, picture)
    check(widths == {band}, "frame lines %s screen pixels wide at scale %s, not all %d" %
          (sorted(widths), game.scale * game.screen.output_scale, band))
    return band


def wait_for_sharp_frames(game):
    """No grey beside the frame lines of the face-down board, once the window has taken the
    output's scale: a picture drawn at one scale and shrunk to another by the display shows
    them. The first frame may come before the display told the window its scale."""
    last = []

    def sharp():
        last[:] = [game.shot()]
        return not blurred_pixels(game, last[0])
    wait_until(sharp, "frame lines with no grey beside them", explain=lambda: (
        "%d grey pixels along the frame lines at scale %s (screenshot: %s)" % (
            blurred_pixels(game, last[0]), game.scale * game.screen.output_scale,
            keep_picture(last[0], "blurred"))))


def off_the_edges(v):
    """Whether logical coordinate v lies clear of its cell's frame and mark."""
    return MARK_MARGIN < v % CELL < CELL - MARK_MARGIN


def banner_pixels(game, picture, found=None):
    """How many of the points looked at where "game over!" stands are in the board's ink. Only the cells in
    found are looked at (all when None), each clear of its edges, where the mark may stand."""
    def looked_at(x, y):
        return found is None or ((y // CELL + 1, x // CELL + 1) in found)
    return sum(1 for y in range(165, 205, 2) for x in range(75, 320, 2)
               if off_the_edges(x) and off_the_edges(y) and looked_at(x, y) and
               game.client_pixel(picture, x, y) == game.ink)


def banner_shown(game, picture, found=None):
    """Whether "game over!" stands on the board; with found, whether anything black stands in
    those cells, empty background but for the banner."""
    return banner_pixels(game, picture, found) > (
        getattr(game.screen, "banner_points", 100) if found is None else 0)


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

    def done(self):
        return len(self.found()) == len(self.cells)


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
    return wait_until(agrees, what, explain=lambda: "%s (screenshot: %s)" % (
        "; ".join(last[1:]), keep_picture(last[0], "board")))


def wait_for_one_board(game, what, boards):
    """Waits until every cell is face down (a new board painted) or every cell is empty (a new
    game not yet painted), whichever of the two boards allows; says which."""
    states = {"a new face-down board": "down", "the empty board": "found"}
    last = []

    def whole():
        picture = game.shot()
        shown = {game.cell_state(picture, *cell)[0]
                 for cell in TurnModel(game.rows, game.cols).cells}
        last[:] = [picture, shown]
        return next((board for board in boards if shown == {states[board]}), None)
    return wait_until(whole, what, explain=lambda: "the cells show %s (screenshot: %s)" % (
        sorted(last[1]), keep_picture(last[0], "board")))


class Clicks:
    """Turns a card as a mouse player does: a left click on it."""

    name = "clicks"

    def go_to(self, player, cell):
        pass

    def turn(self, player, cell):
        player.game.click(*cell)


class KeyCursor:
    """Where the current cell is, and how each key moves it: arrows one cell, stopping at the
    edges; Home and End to the row's first and last cell, with Ctrl the board's. The first of
    those keys only shows the mark on the current cell, which starts at row 1, column 1; Space
    and Return show it too as they turn the card."""

    KEYS = ["Left", "Right", "Up", "Down", "Home", "End", "ctrl+Home", "ctrl+End"]

    def __init__(self, rows, cols):
        self.rows, self.cols = rows, cols
        self.cell, self.marked = (1, 1), False

    def after(self, cell, key):
        row, col = cell
        moves = {
            "Left": (row, max(1, col - 1)), "Right": (row, min(self.cols, col + 1)),
            "Up": (max(1, row - 1), col), "Down": (min(self.rows, row + 1), col),
            "Home": (row, 1), "End": (row, self.cols),
            "ctrl+Home": (1, 1), "ctrl+End": (self.rows, self.cols),
        }
        return moves[key]

    def press(self, key):
        if self.marked and key in self.KEYS:
            self.cell = self.after(self.cell, key)
        self.marked = True

    def walk(self, target):
        """The fewest keys that bring the current cell to target, the first key's mark
        counted."""
        start = (self.cell, self.marked)
        paths = {start: []}
        queue = collections.deque([start])
        while queue:
            cell, marked = queue.popleft()
            if cell == target:
                return paths[(cell, marked)]
            for key in self.KEYS:
                following = (self.after(cell, key) if marked else cell, True)
                if following not in paths:
                    paths[following] = paths[(cell, marked)] + [key]
                    queue.append(following)
        raise Failure("no keys lead to cell %s" % (target,))


class Keys:
    """Turns a card from the keyboard: walks the current cell to it, the whole board checked
    against the turn rules after every key, then presses Space or Return, in turn, which act as
    a left press on the current cell."""

    name = "keys"

    def __init__(self, rows, cols):
        self.cursor = KeyCursor(rows, cols)
        self.presses = 0

    def go_to(self, player, cell):
        for key in self.cursor.walk(cell):
            player.game.key(key)
            self.cursor.press(key)
            wait_for_board(player.game, player.model, "the board after %s, the current cell at "
                           "%s" % (key, self.cursor.cell))

    def turn(self, player, cell):
        key = "space" if self.presses % 2 == 0 else "Return"
        player.game.key(key)
        self.cursor.press(key)
        self.presses += 1


class MemoryPlayer:
    """How a player who remembers every face seen plays: a pair known on both its cards is
    taken at once; else an unknown card is turned, then its known partner or another unknown
    card. What turning a card and seeing its face means is the subclass's: open_card(cell,
    partner) turns cell (the second of a turn when partner is given) and gives its face;
    unknown_card() is a card not found whose face is not known; vanish(first, second) follows a
    pair taken off the board. Subclasses keep model (a TurnModel), seen (face -> cells where it
    was seen and not yet found) and turned (how many cards they turned)."""

    def before_turn(self):
        """What is checked before each turn: nothing unless the subclass says."""

    def turn(self):
        """One turn: two cards up, a pair taken when their faces are equal."""
        self.before_turn()
        known = [cells for cells in self.seen.values() if len(cells) == 2]
        if known:
            first, second = sorted(known[0])
            self.open_card(first)
            self.take_pair(first, second)
            return
        first = self.unknown_card()
        self.complete_turn(first, self.open_card(first))

    def complete_turn(self, first, face):
        """The second card of a turn whose first card, first, shows face."""
        if len(self.seen[face]) == 2:
            self.take_pair(first, next(c for c in self.seen[face] if c != first))
            return
        second = self.unknown_card()
        if self.open_card(second, first) == face:
            self.vanish(first, second)

    def take_pair(self, first, second):
        self.open_card(second, first)
        self.vanish(first, second)

    def done(self):
        return self.model.done()

    def play_to_the_end(self):
        while not self.done():
            self.turn()
        return self.turned


class Player(MemoryPlayer):
    """Plays by looking only: remembers every face seen, turns pairs once known, and checks the
    whole board against the turn rules after every card turned. How a card is turned is the
    input's: clicks or keys."""

    def __init__(self, game, way=None):
        self.game = game
        self.way = way or Clicks()
        self.model = TurnModel(game.rows, game.cols)
        self.seen = {}  # face -> cells where it was seen and not yet found
        self.face_of = {}
        self.turned = 0

    def open_card(self, cell, partner=None):
        """Turns cell up and gives its face, once two screenshots in a row agree on it: a game
        slowed down (by valgrind) may be caught drawing it. When it pairs with partner, the card
        already open, both vanish after the match delay, which a screenshot on a busy machine
        may come after; it then has the partner's face."""
        game = self.game
        self.way.go_to(self, cell)
        self.model.click(cell)
        self.way.turn(self, cell)
        self.turned += 1
        also = {cell: ("found",), partner: ("found",)} if partner else {}
        last_pair = partner and len(self.model.found()) + 2 == len(self.model.cells)
        if last_pair:
            # The last pair: "game over!" may already stand over the found cells, its strokes
            # read as anything.
            also = dict.fromkeys(self.model.found(), ("unknown", "up", "down"))
            also.update(dict.fromkeys((cell, partner), ("found", "unknown", "down")))
        last = {"face": None, "picture": None}

        def settled():
            picture = last["picture"] = wait_for_board(
                game, self.model, "the board after turning %s" % (cell,), also)
            state, face = game.cell_state(picture, *cell)
            if last_pair:
                # Up, gone, or under the banner: never still face down on its own.
                done = state in ("up", "found") or banner_shown(game, picture)
                return [self.face_of[partner]] if done else None
            if state == "found":
                return [self.face_of[partner]]
            if last["face"] == face:
                return [face]
            last["face"] = face
            return None
        face = wait_until(settled, "cell %s to turn up" % (cell,), explain=lambda: (
            "screenshot: " + keep_picture(last["picture"], "turned")))[0]
        self.seen.setdefault(face, set()).add(cell)
        self.face_of[cell] = face
        return face

    def vanish(self, first, second):
        """Waits for a matched pair to vanish with no further card turned: the match delay's
        length is the offscreen tests' to check, where time is the test's. The last pair brings
        the banner, which may be drawn over its cells; the caller waits for the banner
        instead."""
        self.model.match()
        self.seen.pop(self.face_of[first])
        if len(self.model.found()) < len(self.model.cells):
            wait_for_board(self.game, self.model, "pair %s %s to vanish" % (first, second))

    def unknown_card(self):
        return next(c for c in self.model.cells
                    if self.model.state[c] != "found" and c not in self.face_of)

    def before_turn(self):
        check(not banner_shown(self.game, self.game.shot(), self.model.found()),
              "banner shown before the last pair")

    def forget_faces(self):
        """Forgets every face seen: read at another scale (a fractional one filters the
        pictures), the same picture need not give the same pixels."""
        self.seen.clear()
        self.face_of.clear()


def wait_for_first_paint(game):
    """The first screenshot that shows the whole board face down: a compositing window manager
    has been seen to show a first frame only partly composed."""
    step("the first frame")
    last = []

    def whole_board():
        last[:] = [game.shot()]
        try:
            game.assert_board_face_down(last[0])
        except Failure:
            return None
        return last[0]

    def why():
        try:
            game.assert_board_face_down(last[0])
        except Failure as failure:
            return str(failure)
        return "the board shows whole"

    return wait_until(whole_board, "the first paint", explain=why)


def wait_for_banner(game):
    step("\"game over!\"")
    last = []

    def shown():
        last[:] = [game.shot()]
        return last[0] if banner_shown(game, last[0]) else None
    def seen():
        picture = last[0]
        empty = all(game.cell_state(picture, *cell)[0] == "found"
                    for cell in TurnModel(game.rows, game.cols).cells)
        # A redraw asked for by the display (an uncovering) draws the board as it stands,
        # without the banner: an empty board then is all there is to see.
        return "%d black points where it stands%s (screenshot: %s)" % (
            banner_pixels(game, picture),
            ", every cell empty: redrawn since the last pair?" if empty else "",
            keep_picture(picture, "banner"))
    return wait_until(shown, "the banner", explain=seen)


def play_then_start_afresh(screen, game):
    """A whole game to "game over!", then a new game with Alt+N, which empties the client
    area."""
    step("a whole game")
    clicks = Player(game).play_to_the_end()
    wait_for_banner(game)
    print("play: all %d pairs found in %d clicks; \"game over!\" shown" %
          (game.rows * game.cols // 2, clicks))
    step("a new game with Alt+N")
    game.key("alt+n")
    wait_until(lambda: not banner_shown(game, game.shot()), "the new game to clear")
    check(game.cell_state(game.shot(), 1, 1)[0] == "found", "client area not empty after N")


def test_play(screen, pairs, deck):
    """The first frame, a whole game to "game over!", a new game with Alt+N, the window hidden
    and shown again in each way the display has, then closed: the game must exit with 0."""
    game = Game(screen, pairs, deck, 5, 8)
    try:
        game.attach()
        game.assert_board_face_down(wait_for_first_paint(game))
        play_then_start_afresh(screen, game)
        shown = []
        for what, disturb in screen.disturbances():
            step(what)
            disturb()
            shown.append("%s, it showed %s" % (
                what, wait_for_one_board(game, what, screen.boards_after_a_repaint)))
        print("play: Alt+N emptied the board; " + "; ".join(shown))
        step("the window closed")
        game.quit()
        print("play: the window closed and the game ended with 0")
    finally:
        game.close()


def play_a_whole_game(screen, pairs, deck, scale, way):
    """The first frame face down with every frame line equally wide, then a whole game to
    "game over!" turning cards the way given."""
    game = Game(screen, pairs, deck, 5, 8, scale)
    try:
        game.attach()
        picture = wait_for_first_paint(game)
        game.assert_board_face_down(picture)
        band = check_frame_lines(game, picture)
        if screen.frames_sharp:
            wait_for_sharp_frames(game)
        step("a whole game by " + way.name)
        turned = Player(game, way).play_to_the_end()
        wait_for_banner(game)
        print("%s at scale %s on an output of scale %s: window of %d x %d screen pixels, frames "
              "%d wide; all %d pairs found in %d cards turned; \"game over!\" shown" %
              (way.name, scale, screen.output_scale, game.device(game.cols * CELL),
               game.device(game.rows * CELL), band, game.rows * game.cols // 2, turned))
    finally:
        game.close()


def test_scaled(screen, pairs, deck, scale):
    play_a_whole_game(screen, pairs, deck, scale, Clicks())


def test_keys(screen, pairs, deck):
    play_a_whole_game(screen, pairs, deck, 1, Keys(5, 8))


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

    def wait(self, what, timeout=WAIT):
        ready, _, _ = select.select([self.fd], [], [], timeout * SLOW)
        check(ready, "timed out after %g s waiting for %s" % (timeout * SLOW, what))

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
            wait_until(lambda: connected(process.pid), "the program to connect")
            if deck:
                game.attach()
                wait_for_first_paint(game)
            else:
                find_window(screen, process.pid, "minimal")
        elif moment == "match-delay":
            game.attach()
            wait_for_first_paint(game)
            open_a_known_pair(game)
        elif moment == "error-box":
            find_window(screen, process.pid, "pairs")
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


def on_own_screen(make_screen, test, *args):
    """A test that runs on one display of its own, started before it and stopped after."""
    screen = make_screen()
    try:
        test(screen, *args)
    finally:
        screen.close()


def shared_tests(args):
    """The tests every display runs, by name, each given the function that makes a display;
    args are the command line's words after the test's name."""
    return {
        "play": lambda make: on_own_screen(make, test_play, *args[:2]),
        "scaled": lambda make: on_own_screen(make, test_scaled, args[0], args[1],
                                             float(args[2])),
        "keys": lambda make: on_own_screen(make, test_keys, *args[:2]),
        "killed": lambda make: test_killed(make, *args[:3]),
    }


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


def main(args, usage, make_screen, own_tests):
    """Runs the test args name (the options taken off already) on displays from make_screen,
    printing the step a failure came in. own_tests(args) adds the display's own tests."""
    if not args:
        print(usage)
        return 2
    name, rest = args[0], args[1:]
    tests = dict(shared_tests(rest), **own_tests(rest))
    if name not in tests:
        print("unknown test " + name)
        return 2
    try:
        tests[name](make_screen)
    except Failure as failure:
        print("FAILED in %s, at step \"%s\": %s" % (name, STEP[0], failure), flush=True)
        return 1
    return 0
