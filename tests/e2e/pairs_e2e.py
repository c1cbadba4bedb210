#!/usr/bin/env python3
"""The real pairs binary in a real X window under Xvfb, driven as a player would: it only
clicks, types and looks at screenshots.

  pairs_e2e.py startup PAIRS DECK   the default deck opens face down at the board's size
  pairs_e2e.py missing PAIRS        no pictures.bmp: an error box titled "pairs", then the window
  pairs_e2e.py play PAIRS DECK      a whole game to "game over!", then a new game with Alt+N
  pairs_e2e.py scaled PAIRS DECK SCALE   at a screen scale (QT_SCALE_FACTOR): the window is the
                                    board's size times the scale, every frame line is equally
                                    wide, and a whole game ends in "game over!"
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

CELL = 100  # the default deck's pictures are 100 pixels square
BLACK = (0, 0, 0)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(predicate, what, timeout=10.0):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.03)


def display_taken(number):
    """Whether a live X server holds display number. A lock left by a server that was killed
    is no hold: the next server on that number replaces it."""
    try:
        with open("/tmp/.X%d-lock" % number) as lock:
            pid = int(lock.read().strip())
    except FileNotFoundError:
        return False
    except (OSError, ValueError):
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
            if display_taken(number):
                continue
            self.env["DISPLAY"] = ":%d" % number
            self.server = subprocess.Popen(
                ["Xvfb", ":%d" % number, "-screen", "0", size + "x24", "-noreset",
                 "-nolisten", "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                wait_until(lambda: self.server.poll() is not None or self.answers(), "Xvfb", 5)
            except Failure:
                self.server.kill()
                continue
            if self.server.poll() is None:
                return
        raise Failure("no display could be started")

    def answers(self):
        return subprocess.run(["xdpyinfo"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0

    def run(self, *args):
        return subprocess.run(list(args), env=self.env, check=True, capture_output=True,
                              text=True).stdout

    def close(self):
        # Terminated, not killed, so that the server removes its lock file.
        self.server.terminate()
        try:
            self.server.wait(5)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()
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
        self.process = subprocess.Popen([os.path.abspath(pairs)], cwd=self.folder, env=env)
        self.rows, self.cols = rows, cols
        self.scale = scale

    def device(self, v):
        """The screen pixel where the game's logical coordinate v lands at the scale."""
        return int(v * self.scale + 0.5) if self.scale != 1 else v

    def close(self):
        self.process.kill()
        self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)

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
        """'down', 'up' or 'found', read from the cell's frame and centre, with its face."""
        x, y = (col - 1) * CELL, (row - 1) * CELL
        corner = self.client_pixel(picture, x, y)
        inside = [self.client_pixel(picture, x + dx, y + dy)
                  for dy in range(10, CELL - 10, 11) for dx in range(10, CELL - 10, 11)]
        background = self.background(picture)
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
            return (picture, states) if all(s[0] in (state,) + also for s in states) else None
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


def test_startup(screen, pairs, deck):
    game = Game(screen, pairs, deck, 5, 8)
    try:
        game.attach()
        picture = wait_until(lambda: (lambda p: p if game.cell_state(p, 5, 8)[0] == "down"
                                      else None)(game.shot()), "the first paint")
        game.assert_board_face_down(picture)
        print("startup: a %dx%d board of face-down cards under a %d-pixel menu bar" %
              (game.rows, game.cols, game.menu_height))
    finally:
        game.close()


def test_missing(screen, pairs):
    game = Game(screen, pairs, None, 0, 0)
    try:
        box = screen.find_window(game.process.pid, "pairs")
        check(screen.run("xdotool", "getwindowname", box).strip() == "pairs", "box title")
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

    def open_cell(cell, after=None):
        """Opens cell; after is the card opened just before it in the same turn, if any."""
        nonlocal clicks
        game.click(*cell)
        clicks += 1
        # The second card of a pair can vanish before a screenshot (slower on a larger window)
        # catches it: then it had the face of the card before it.
        _, states = game.wait_for([cell], "up", "cell %s to turn up" % (cell,),
                                  ("found",) if after else ())
        face = states[0][1] if states[0][0] == "up" else face_of[after]
        seen.setdefault(face, set()).add(cell)
        return face

    def take_pair(first, second):
        open_cell(second, first)
        game.wait_for([first, second], "found", "pair %s %s to vanish" % (first, second))
        found.update((first, second))
        seen.pop(face_of[first])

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
            game.wait_for([first, second], "found", "pair to vanish")
            found.update((first, second))
            seen.pop(face_of[first])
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
    # A scaled window stands at its position times the scale too.
    screen = Screen("2560x1600" if argv[1] == "scaled" else "1280x1024")
    try:
        if argv[1] == "startup":
            test_startup(screen, argv[2], argv[3])
        elif argv[1] == "missing":
            test_missing(screen, argv[2])
        elif argv[1] == "play":
            test_play(screen, argv[2], argv[3])
        elif argv[1] == "scaled":
            test_scaled(screen, argv[2], argv[3], float(argv[4]))
        else:
            raise Failure("unknown test " + argv[1])
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    finally:
        screen.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
