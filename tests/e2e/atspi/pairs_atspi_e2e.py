#!/usr/bin/env python3
"""The real pairs binary heard through the accessibility bus (AT-SPI), as a screen reader hears
it: under Xvfb, with a private session bus, the accessibility bus launcher and the registry
started here, and the game told to speak to them.

  pairs_atspi_e2e.py [OPTIONS] play PAIRS DECK
                       the board is a table named "board" of 5 x 8 cells named from their
                       state; arrow keys, Home, End and Ctrl with them send focus to the cell
                       they reach; a whole game played by the cells' press actions alone, faces
                       read only from the cells' names, every card turned announced as
                       "picture K", then "game over!" announced; the window closed, the game
                       ends with 0
  pairs_atspi_e2e.py [OPTIONS] orca PAIRS DECK
                       Orca runs in the same session: it speaks the cell an arrow key reaches,
                       the picture of the card Space turns, and "game over!" at the end

Every outside tool and every wait has a time limit: a hang fails the test, naming its step.

Options:
  --wrap=COMMAND   start the game through COMMAND (split as a shell would), e.g. valgrind
  --slow=FACTOR    multiply every wait by FACTOR, for a game slowed down by its wrapper
  --wayland        the session's display is a headless sway (run as "nobody" when the tests
                   run as root), keys typed by wtype, instead of Xvfb and xdotool
  --trace          print every event the client hears
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import tty
import warnings

# The shared player and the rows this one builds on lie in folders beside this one.
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", folder) for folder in ("common", "x", "wayland")]
import e2e_harness as e2e  # noqa: E402
from e2e_harness import Failure, MemoryPlayer, TurnModel, check, run_tool, step, stop_process, wait_until
from pairs_e2e import Screen
from pairs_wayland_e2e import as_user, give_to_user

ROWS, COLS = 5, 8  # the bundled deck's board
# What the board tells a screen reader when it gets the focus.
BOARD_DESCRIPTION = ("Arrow keys, Home and End move between the cards, Space or Return turns the "
                     "current card, S says how the game stands, and Alt+N starts a new game.")
MATCH_DELAY = 0.2  # seconds a found pair stays up before it vanishes
CELL_NAME = re.compile(r"^row (\d+), column (\d+), (face down|picture (\d+)|found)$")

WAYLAND = False  # whether the session's display is a Wayland compositor instead of Xvfb
TRACE = False  # whether every event the client hears is printed
class XDisplay:
    """The X tests' Xvfb, with no window manager: the window gets the input focus from xdotool,
    keys come from xdotool."""

    name = "X11"
    platform = "xcb"

    def start(self, session):
        step("starting Xvfb")
        self.screen = Screen()
        session.env["DISPLAY"] = self.screen.env["DISPLAY"]

    def find_window(self, process):
        def search():
            check(process.poll() is None, "the game ended with %s" % process.poll())
            return (self.screen.windows(process.pid, "Form1") or [None])[0]
        step("the game's window")
        return wait_until(search, "the game's window", 20)

    def focus(self, window):
        self.screen.run("xdotool", "windowfocus", "--sync", window)

    def key(self, key):
        self.screen.run("xdotool", "key", key)

    def close_window(self, window):
        self.screen.close_window(window)

    def close(self):
        self.screen.close()


class WaylandDisplay:
    """A headless sway of our own (as the unprivileged user when the tests run as root): it
    gives a new window the keyboard focus itself; keys come from wtype."""

    name = "Wayland"
    platform = "wayland"
    CONFIG = "xwayland disable\noutput * resolution 1280x1024\nfocus_follows_mouse no\n"

    def start(self, session):
        """sway in a runtime folder of its own, its user's; the session's programs reach its
        sockets by their full paths."""
        step("starting sway")
        self.runtime = tempfile.mkdtemp(prefix="pairs-atspi-sway-")
        give_to_user(self.runtime)
        config = os.path.join(self.runtime, "config")
        with open(config, "w") as file:
            file.write(self.CONFIG)
        sway_env = e2e.own_home(dict(session.env, XDG_RUNTIME_DIR=self.runtime,
                                     WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                                     WLR_RENDERER="pixman"), self.runtime)
        session.start(as_user(["sway", "-c", config]), sway_env,
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for name, prefix, what in (("WAYLAND_DISPLAY", "wayland-", "sway's socket"),
                                   ("SWAYSOCK", "sway-ipc.", "sway's command socket")):
            session.env[name] = os.path.join(self.runtime, wait_until(
                lambda: self.socket(self.runtime, prefix), what, 10))
        self.env = session.env

    @staticmethod
    def socket(folder, prefix):
        names = [name for name in os.listdir(folder)
                 if name.startswith(prefix) and not name.endswith(".lock")]
        return names[0] if names else None

    def find_window(self, process):
        """The game's window as sway's criteria name it."""
        def shown():
            check(process.poll() is None, "the game ended with %s" % process.poll())
            tree = run_tool(as_user(["swaymsg", "-t", "get_tree"]), self.env, text=True).stdout
            return '"pid": %d,' % process.pid in tree
        step("the game's window")
        wait_until(shown, "the game's window", 20)
        return "[pid=%d]" % process.pid

    def focus(self, window):
        run_tool(as_user(["swaymsg", window, "focus"]), self.env)

    def key(self, key):
        """Types a key, xdotool's way ("ctrl+End"). Each wtype is a new virtual keyboard: its
        pause first lets the window take the keyboard's key map before the key, and the pauses
        around the key keep the modifiers' presses and releases apart from it."""
        *modifiers, name = key.split("+")
        pressed = [arg for modifier in modifiers for arg in ("-M", modifier)]
        released = [arg for modifier in modifiers for arg in ("-m", modifier)]
        run_tool(as_user(["wtype", "-s", "200"] + pressed + ["-s", "50", "-k", name, "-s", "50"] +
                         released + ["-s", "50"]), self.env)

    def close_window(self, window):
        run_tool(as_user(["swaymsg", window, "kill"]), self.env)

    def close(self):
        shutil.rmtree(self.runtime, ignore_errors=True)


class Session:
    """A desktop session of our own for assistive technology: a display, a session bus, the
    accessibility bus its launcher starts, and the registry on it."""

    def __init__(self, display):
        self.processes = []
        self.display = display
        self.runtime = tempfile.mkdtemp(prefix="pairs-atspi-xdg-")
        os.chmod(self.runtime, 0o700)
        self.env = {key: value for key, value in os.environ.items()
                    if key not in ("AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS",
                                   "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DISPLAY", "SWAYSOCK")}
        self.env["XDG_RUNTIME_DIR"] = self.runtime
        e2e.own_home(self.env, os.path.join(self.runtime, "home"))
        try:
            display.start(self)
            self.start_session_bus()
            self.start_accessibility_bus()
        except BaseException:
            self.close()
            raise

    def start(self, args, env, **options):
        process = subprocess.Popen(args, env=env, **options)
        self.processes.append(process)
        return process

    def start_session_bus(self):
        step("starting a session bus")
        bus = e2e.SessionBus(self.runtime, self.env)
        self.processes.append(bus.process)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address

    def start_accessibility_bus(self):
        """The launcher, once it owns its name, starts the accessibility bus and tells its
        address; the registry is started on that bus and awaited under its name."""
        step("starting the accessibility bus")
        self.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"],
                   self.env, stderr=subprocess.DEVNULL)
        wait_until(lambda: self.has_owner([], "org.a11y.Bus"), "the bus launcher's name", 10)
        reply = run_tool(["dbus-send", "--session", "--print-reply=literal",
                          "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                         self.env, text=True).stdout.strip()
        check(reply.startswith("unix:"), "the launcher told no bus address: " + reply)
        self.a11y_address = reply
        step("starting the registry")
        registry = self.start(["/usr/libexec/at-spi2-registryd"], self.client_env(),
                              stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        wait_until(lambda: registry.poll() is not None or
                   self.has_owner(["--bus=" + reply], "org.a11y.atspi.Registry"),
                   "the registry's name", 10)
        check(registry.poll() is None, "the registry ended with %s" % registry.poll())

    def has_owner(self, bus, name):
        return "true" in run_tool(["dbus-send"] + (bus or ["--session"]) + [
            "--print-reply=literal", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus.NameHasOwner", "string:" + name], self.env,
            check_status=False, text=True).stdout

    def client_env(self):
        """An assistive technology's environment: the accessibility bus named outright."""
        return dict(self.env, AT_SPI_BUS_ADDRESS=self.a11y_address)

    def game_env(self):
        """The game's: accessibility on without a desktop setting, the bus found through the
        session bus. Given AT_SPI_BUS_ADDRESS, Qt 6.4 connects but never registers."""
        return dict(self.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                    QT_QPA_PLATFORM=self.display.platform)

    def close(self):
        for process in reversed(self.processes):
            stop_process(process)
        self.display.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


class Client:
    """Our assistive technology: libatspi in this process, on the session's accessibility bus,
    recording the events it listens to as they come."""

    EVENTS = ["object:state-changed:focused", "object:property-change:accessible-name",
              "object:state-changed:showing", "object:announcement"]

    def __init__(self, session):
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = session.env["DBUS_SESSION_BUS_ADDRESS"]
        os.environ["AT_SPI_BUS_ADDRESS"] = session.a11y_address
        try:
            import gi
            gi.require_version("Atspi", "2.0")
            from gi.repository import Atspi, GLib
        except (ImportError, ValueError) as error:
            raise Failure("no libatspi for Python (%s): install python3-gi and "
                          "gir1.2-atspi-2.0" % error)
        self.Atspi = Atspi
        check(Atspi.init() in (0, 1), "libatspi did not start")
        # A method call to a game slowed down by its wrapper may take long to be answered.
        Atspi.set_timeout(int(10000 * e2e.SLOW), int(30000 * e2e.SLOW))
        self.context = GLib.MainContext.default()
        self.events = []  # (type, source, detail1, text) in the order they came
        self.listener = Atspi.EventListener.new(self.record)
        for kind in self.EVENTS:
            self.listener.register(kind)
        # Wakes the loop below at least every 50 ms, to look at its deadline.
        GLib.timeout_add(50, lambda: True)

    def record(self, event):
        if TRACE:
            print("event %s %s %s %r" % (event.type, event.source.get_role_name(),
                                         event.detail1, event.source.get_name()), flush=True)
        text = event.any_data if isinstance(event.any_data, str) else ""
        self.events.append((event.type, event.source, event.detail1, text))

    def pump_until(self, predicate, what, timeout=10.0):
        """Handles the bus's messages as they come until predicate gives a value; fails after
        timeout seconds naming what was awaited."""
        deadline = time.monotonic() + timeout * e2e.SLOW
        while True:
            while self.context.pending():
                self.context.iteration(False)
            value = predicate()
            if value:
                return value
            if time.monotonic() > deadline:
                raise Failure("timed out waiting for " + what)
            self.context.iteration(True)

    def events_since(self, mark, kind):
        return [e for e in self.events[mark:] if e[0].startswith(kind)]

    def application(self, pid):
        """The game's application object, found by its process id; its properties are never
        cached, so a name read after its change event is the new one."""
        def registered():
            desktop = self.Atspi.get_desktop(0)
            for index in range(desktop.get_child_count()):
                app = desktop.get_child_at_index(index)
                if app is not None and app.get_process_id() == pid:
                    return app
            return None
        app = self.pump_until(registered, "the game on the accessibility bus", 20)
        app.set_cache_mask(self.Atspi.Cache.NONE)
        return app


def name_of(accessible):
    accessible.clear_cache()
    return accessible.get_name()


def find_role(Atspi, root, role, depth=6):
    """The first object of role under root, breadth first."""
    level = [root]
    for _ in range(depth):
        below = []
        for node in level:
            for index in range(node.get_child_count()):
                child = node.get_child_at_index(index)
                if child is None:
                    continue
                if child.get_role() == role:
                    return child
                below.append(child)
        level = below
    return None


def action_names(Atspi, accessible):
    """The names of the actions of accessible, not translated (the call for them is marked as
    deprecated in favour of one the bindings do not reach)."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        return [Atspi.Action.get_action_name(accessible, index)
                for index in range(Atspi.Action.get_n_actions(accessible))]


def parse_cell(name):
    """(row, column, state, picture) from a cell's name; state is down, up or found."""
    match = CELL_NAME.match(name or "")
    check(match, "a cell is named %r" % name)
    state = {"face down": "down", "found": "found"}.get(match.group(3), "up")
    picture = int(match.group(4)) if match.group(4) else None
    return int(match.group(1)), int(match.group(2)), state, picture


class Board:
    """The board as the accessibility bus shows it: the table and its cells, row-major."""

    def __init__(self, client, app):
        Atspi = client.Atspi
        self.client = client
        step("the window and the board's table")
        frame = find_role(Atspi, app, Atspi.Role.FRAME, 1)
        check(frame is not None and name_of(frame) == "Form1",
              "the game's window is %s, not a frame named after its caption \"Form1\"" %
              ("missing" if frame is None else "%s %r" % (frame.get_role_name(),
                                                          name_of(frame))))
        self.table = client.pump_until(lambda: find_role(Atspi, app, Atspi.Role.TABLE),
                                       "a table in the game's window", 10)
        check(name_of(self.table) == "board", "the table is named %r, not \"board\"" %
              name_of(self.table))
        check("Table" in self.table.get_interfaces(), "the board has no table interface")
        rows = Atspi.Table.get_n_rows(self.table)
        cols = Atspi.Table.get_n_columns(self.table)
        check((rows, cols) == (ROWS, COLS), "the table has %d x %d cells, not %d x %d" %
              (rows, cols, ROWS, COLS))
        check(self.table.get_child_count() == ROWS * COLS, "the table has %d children, not %d" %
              (self.table.get_child_count(), ROWS * COLS))
        self.cells = {}
        for index in range(ROWS * COLS):
            cell = self.table.get_child_at_index(index)
            position = (index // COLS + 1, index % COLS + 1)
            check(cell.get_role() == Atspi.Role.TABLE_CELL,
                  "child %d of the board has role %s" % (index, cell.get_role().value_nick))
            check(parse_cell(name_of(cell))[:2] == position,
                  "child %d of the board is named %r" % (index, name_of(cell)))
            at = Atspi.Table.get_accessible_at(self.table, position[0] - 1, position[1] - 1)
            check(at is not None and name_of(at) == name_of(cell),
                  "the table's cell at %s is not its child %d" % (position, index))
            actions = action_names(Atspi, cell)
            check([action.lower() for action in actions] == ["press"],
                  "cell %s has actions %s, not one press" % (position, actions))
            self.cells[position] = cell

    def state(self, position):
        return parse_cell(name_of(self.cells[position]))[2:]

    def is_focused(self, position):
        cell = self.cells[position]
        cell.clear_cache()
        return cell.get_state_set().contains(self.client.Atspi.StateType.FOCUSED)

    def all_states(self):
        return {position: self.state(position)[0] for position in self.cells}

    def position_of(self, accessible):
        name = name_of(accessible)
        match = CELL_NAME.match(name or "")
        return (int(match.group(1)), int(match.group(2))) if match else None


def announcements(client, mark):
    """The texts the game announced since event mark: a Notification shown with the text as its
    name, or an announcement event where the toolkit has them."""
    Atspi = client.Atspi
    texts = []
    for kind, source, detail, text in client.events[mark:]:
        if kind == "object:announcement":
            texts.append(text)
        elif kind == "object:state-changed:showing" and detail == 1:
            try:
                if source.get_role() == Atspi.Role.NOTIFICATION:
                    texts.append(name_of(source))
            except Exception:  # a notification gone again before it was read
                continue
    return texts


class Player(MemoryPlayer):
    """The shared player's turns, played through the accessibility bus: presses the cells'
    actions alone, reads each face from the cell's name after the cell's name-change event, and
    checks the whole board against the turn rules after every press. With a screen reader, each press waits until it said the picture turned: one that
    hears the game faster than a player would play drops events."""

    def __init__(self, client, board, orca=None):
        self.client, self.board, self.orca = client, board, orca
        self.model = TurnModel(ROWS, COLS)
        self.seen = {}  # picture -> cells where it was seen and not yet found
        self.turned = 0

    def board_agrees(self, also=None):
        states = self.board.all_states()
        return ["cell %d,%d is %s, the turn rules say %s" % (cell + (states[cell], want))
                for cell, want in self.model.state.items()
                if states[cell] != want and states[cell] not in (also or {}).get(cell, ())]

    def wait_for_board(self, what, also=None):
        last = []

        def agrees():
            last[:] = self.board_agrees(also)
            return not last
        try:
            self.client.pump_until(agrees, what, 5)
        except Failure:
            raise Failure("timed out waiting for %s: %s" % (what, "; ".join(last)))

    def open_card(self, cell, partner=None):
        """Presses cell's action; gives its picture, read from its name once its name changed
        and the game announced that picture."""
        client = self.client
        mark = len(client.events)
        since = self.orca.mark() if self.orca else 0
        self.model.click(cell)
        step("pressing %s" % (cell,))
        check(self.board.cells[cell].do_action(0), "the press action on %s failed" % (cell,))
        self.turned += 1

        def named_up():
            changed = [e for e in client.events_since(mark, "object:property-change:"
                                                                "accessible-name")
                          if self.board.position_of(e[1]) == cell]
            if not changed:
                return None
            state, picture = self.board.state(cell)
            if state == "found" and partner:
                return self.picture_of(partner)
            return picture if state == "up" else None
        picture = client.pump_until(named_up, "cell %s to be named with its picture" % (cell,))
        said = "picture %d" % picture
        client.pump_until(lambda: said in announcements(client, mark),
                          "\"%s\" announced after pressing %s" % (said, cell))
        if self.orca:
            self.orca.wait_to_say(client, said, since, "after pressing %s" % (cell,), False)
        also = {cell: ("found",), partner: ("found",)} if partner else None
        self.wait_for_board("the board after pressing %s" % (cell,), also)
        self.seen.setdefault(picture, set()).add(cell)
        return picture

    def picture_of(self, cell):
        return next(p for p, cells in self.seen.items() if cell in cells)

    def vanish(self, first, second):
        self.model.match()
        self.seen.pop(self.picture_of(first))
        self.wait_for_board("pair %s %s to be found" % (first, second))

    def unknown_card(self):
        known = set().union(*self.seen.values()) if self.seen else set()
        return next(c for c in self.model.cells
                    if self.model.state[c] != "found" and c not in known)


class Game:
    """The game in a folder of its own, its window and its board on the accessibility bus."""

    def __init__(self, session, pairs, deck):
        self.session = session
        self.folder = tempfile.mkdtemp(prefix="pairs-atspi-")
        shutil.copy(deck, os.path.join(self.folder, "pictures.bmp"))
        step("starting the game")
        try:
            self.process = subprocess.Popen(e2e.WRAP + [os.path.abspath(pairs)], cwd=self.folder,
                                            env=session.game_env())
        except OSError as error:
            shutil.rmtree(self.folder, ignore_errors=True)
            raise Failure("the game did not start: %s" % error)

    def find_window(self):
        self.window = self.session.display.find_window(self.process)

    def focus(self):
        self.session.display.focus(self.window)

    def key(self, key):
        self.session.display.key(key)

    def quit(self):
        step("the window closed")
        self.session.display.close_window(self.window)
        status = e2e.wait_for_exit(self.process, "the game, its window closed,", 30)
        check(status == 0, "the game ended with status %d" % status)

    def close(self):
        stop_process(self.process)
        shutil.rmtree(self.folder, ignore_errors=True)


# Keys and the cell each leads to, from row 1, column 1 with the mark shown.
KEY_MOVES = [
    ("Right", (1, 2)), ("Down", (2, 2)), ("End", (2, COLS)), ("Home", (2, 1)),
    ("ctrl+End", (ROWS, COLS)), ("Left", (ROWS, COLS - 1)), ("Up", (ROWS - 1, COLS - 1)),
    ("ctrl+Home", (1, 1)),
]


def focused_cells(client, board, mark):
    """The cells focus events went to since mark, in order."""
    return [board.position_of(e[1]) for e in client.events_since(mark, "object:state-changed:"
                                                                       "focused") if e[2] == 1]


def wait_for_focus(client, board, mark, cell, what):
    """Waits for a focus event on cell since mark. A compositor gives the window the focus
    again around each new virtual keyboard, so the current cell may be focused more than once
    around the awaited event."""
    try:
        client.pump_until(lambda: cell in focused_cells(client, board, mark), what)
    except Failure:
        raise Failure("timed out waiting for %s; focus went to %s" % (
            what, focused_cells(client, board, mark)))


def check_focus_follows_keys(client, board, game):
    """The window focused puts focus on the current cell; the first key only shows the mark;
    each key after it sends focus to the cell it reaches."""
    mark = len(client.events)
    step("the window focused")
    game.focus()
    # A compositor may give the window the focus before the game joined the bus: the cell's
    # state tells it then.
    client.pump_until(lambda: (1, 1) in focused_cells(client, board, mark) or
                      board.is_focused((1, 1)), "focus on cell 1,1 when the window got the focus")
    step("the first key, which only shows the mark")
    game.key("Right")
    for key, cell in KEY_MOVES:
        step("key %s" % key)
        mark = len(client.events)
        game.key(key)
        wait_for_focus(client, board, mark, cell, "focus on cell %d,%d after %s" % (cell + (key,)))
    print("atspi: focus followed %s" % ", ".join(key for key, _ in KEY_MOVES))


def start_game(session, client, pairs, deck):
    game = Game(session, pairs, deck)
    try:
        game.find_window()
        step("the game on the accessibility bus")
        app = client.application(game.process.pid)
        return game, Board(client, app)
    except BaseException:
        game.close()
        raise


def test_play(session, pairs, deck):
    client = Client(session)
    game, board = start_game(session, client, pairs, deck)
    try:
        check(all(state == "down" for state in board.all_states().values()),
              "the board does not start face down: %s" % board.all_states())
        print("atspi: a table \"board\" of %d x %d cells, each named and with one press action"
              % (ROWS, COLS))
        check_focus_follows_keys(client, board, game)
        mark = len(client.events)
        presses = Player(client, board).play_to_the_end()
        step("\"game over!\" announced")
        client.pump_until(lambda: "game over!" in announcements(client, mark),
                          "\"game over!\" announced")
        print("atspi: all %d pairs found in %d presses, every picture and \"game over!\" "
              "announced" % (ROWS * COLS // 2, presses))
        game.quit()
        print("atspi: the window closed and the game ended with 0")
    finally:
        game.close()


# A synthesizer that says nothing at once, playing into ALSA's null device: Orca's speech goes
# through a Speech Dispatcher of the session's own and never waits on a sound card. The one a
# desktop installs (espeak-ng) waits for sound forever on a machine without one, and Orca 48
# then hears no further event.
SILENT_SPEECH_CONFIGURATION = {
    "speechd.conf": 'AudioOutputMethod "alsa"\nAudioALSADevice "null"\n'
                    'AddModule "silent" "sd_generic" "silent.conf"\nDefaultModule silent\n',
    "modules/silent.conf": 'GenericExecuteSynth "true"\nAddVoice "en" "MALE1" "silent"\n',
}


def start_silent_speech(session):
    """Starts Speech Dispatcher with the silent synthesizer; returns its address for
    SPEECHD_ADDRESS."""
    step("starting a silent Speech Dispatcher")
    check(shutil.which("speech-dispatcher"), "no speech-dispatcher: install that package")
    folder = os.path.join(session.runtime, "speech-dispatcher")
    for name, text in SILENT_SPEECH_CONFIGURATION.items():
        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
        with open(os.path.join(folder, name), "w") as file:
            file.write(text)
    socket = os.path.join(folder, "speechd.sock")
    server = session.start(["speech-dispatcher", "--run-single", "--timeout", "0",
                            "--communication-method", "unix_socket", "--socket-path", socket,
                            "--config-dir", folder, "--log-dir", folder],
                           session.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_until(lambda: server.poll() is not None or os.path.exists(socket),
               "Speech Dispatcher's socket", 10)
    check(server.poll() is None, "Speech Dispatcher ended with %s (its logs: %s)" % (
        server.poll(), folder))
    return "unix_socket:" + socket


class Orca:
    """Orca in the session, its debug log read line by line as it writes it: a terminal of our
    own stands for its debug file, so that its writes are line-buffered."""

    # "SPEECH OUTPUT: 'text'" and the voice's settings after it ({...}), which Orca 48 sets apart
    SPEECH = re.compile(r"SPEECH OUTPUT: '(.*?)'\s*(\{.*)?$")

    def __init__(self, session):
        self.lines = []
        self.lock = threading.Lock()
        # The terminal's side Orca writes to stays open here too: with no process holding it,
        # reading the other side fails.
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.log = open(os.path.join(session.runtime, "orca-debug.log"), "w")
        speech = start_silent_speech(session)
        step("starting Orca")
        self.process = session.start(
            own_process_ids(["orca", "--debug-file=" + os.ttyname(self.slave)]),
            dict(session.client_env(), HOME=session.runtime, SPEECHD_ADDRESS=speech),
            stdout=subprocess.DEVNULL, stderr=self.log)
        threading.Thread(target=self.read, daemon=True).start()

    def close(self):
        stop_process(self.process)
        os.close(self.slave)
        os.close(self.master)
        self.log.close()

    def read(self):
        pending = b""
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            pending += data
            *whole, pending = pending.split(b"\n")
            with self.lock:
                self.lines.extend(line.decode(errors="replace") for line in whole)

    def spoken(self, since=0):
        """What Orca said since line since."""
        with self.lock:
            lines = self.lines[since:]
        return [m.group(1) for m in map(self.SPEECH.search, lines) if m]

    def keep_log(self):
        """Writes Orca's debug log so far into the current folder; returns its path."""
        path = os.path.abspath("orca-debug-%d.log" % os.getpid())
        with self.lock, open(path, "w") as file:
            file.writelines(line + "\n" for line in self.lines)
        return path

    def mark(self):
        with self.lock:
            return len(self.lines)

    def wait_to_say(self, client, text, since, what, tell=True):
        """Waits until Orca, since line since, said text: a cell's name within what it said, or,
        for an announcement (text "picture K" or "game over!"), the announcement itself, with
        or without the role's word Orca 43 puts before it (not the name of a cell showing it)."""
        if CELL_NAME.match(text) or text == BOARD_DESCRIPTION:
            said_it = re.compile(re.escape(text.rstrip(".")))
        else:
            said_it = re.compile(r"^(notification )?%s\.?$" % re.escape(text))

        def said():
            check(self.process.poll() is None, "Orca ended with %s" % self.process.poll())
            return any(said_it.search(line) for line in self.spoken(since))
        try:
            client.pump_until(said, what, 20)
        except Failure:
            raise Failure("Orca did not say %r %s; it said %s (its debug log: %s)" % (
                text, what, self.spoken(since), self.keep_log()))
        if tell:
            print("orca: %s: %s" % (what, self.spoken(since)))


def own_process_ids(args):
    """args run in a namespace of process ids of their own, all ended when the first ends or is
    ended: Orca will not start while it sees another Orca of its user (another test's, another
    developer's), and there it sees none. As root (in a chroot, where no user namespace may be
    made) the namespace needs none; otherwise the user's own stands for the user."""
    user = [] if os.geteuid() == 0 else ["--map-current-user"]
    return ["unshare"] + user + ["--pid", "--mount-proc", "--kill-child", "--"] + args


def test_orca(session, pairs, deck):
    check(shutil.which("orca"), "no orca: install the orca package")
    client = Client(session)
    orca = Orca(session)
    try:
        client.pump_until(lambda: orca.spoken() or orca.process.poll() is not None,
                          "Orca to start speaking", 30)
        check(orca.process.poll() is None, "Orca ended with %s" % orca.process.poll())
        game, board = start_game(session, client, pairs, deck)
        try:
            hear_a_whole_game(client, orca, game, board)
        finally:
            game.close()
    finally:
        orca.close()


def hear_a_whole_game(client, orca, game, board):
    """Orca says the current cell when the window gets the focus and after an arrow key, the
    picture Space turns, each picture a press action turns, and "game over!"."""
    step("the window focused")
    since = orca.mark()
    game.focus()
    orca.wait_to_say(client, "row 1, column 1, face down", since, "on the window's focus")
    orca.wait_to_say(client, BOARD_DESCRIPTION, since, "on the window's focus")
    step("the first key, which only shows the mark")
    game.key("Right")
    step("an arrow key")
    since, mark = orca.mark(), len(client.events)
    game.key("Right")
    wait_for_focus(client, board, mark, (1, 2), "focus on cell 1,2 after Right")
    orca.wait_to_say(client, "row 1, column 2, face down", since, "after Right")
    step("Space")
    since = orca.mark()
    game.key("space")
    picture = client.pump_until(lambda: board.state((1, 2))[1], "cell 1,2 turned up")
    orca.wait_to_say(client, "picture %d" % picture, since, "after Space")
    step("the state key")
    since = orca.mark()
    game.key("s")
    orca.wait_to_say(client, "0 of %d pairs found; row 1, column 2, picture %d face up" % (
        ROWS * COLS // 2, picture), since, "after S")
    step("the rest of the game by press actions")
    since = orca.mark()
    player = Player(client, board, orca)
    player.model.click((1, 2))
    player.seen[picture] = {(1, 2)}
    player.complete_turn((1, 2), picture)
    player.play_to_the_end()
    orca.wait_to_say(client, "game over!", since, "at the end")
    pairs = ROWS * COLS // 2
    for found in range(1, pairs):
        orca.wait_to_say(client, "pair found, %d of %d" % (found, pairs), since,
                         "when pair %d was found" % found, found == pairs - 1)
    game.quit()


def parse_options(args):
    """Takes the leading options off args, --wrap and --slow as every end-to-end test takes
    them; returns the rest, or None for an unknown option."""
    global WAYLAND, TRACE
    shared = []
    while args and args[0].startswith("--"):
        option = args.pop(0)
        if option == "--wayland":
            WAYLAND = True
        elif option == "--trace":
            TRACE = True
        else:
            shared.append(option)
    return e2e.parse_options(shared + args)


def main(argv):
    args = parse_options(argv[1:])
    tests = {"play": test_play, "orca": test_orca}
    if not args or args[0] not in tests or len(args) != 3:
        print(__doc__)
        return 2
    try:
        session = Session(WaylandDisplay() if WAYLAND else XDisplay())
        try:
            tests[args[0]](session, *args[1:3])
        finally:
            session.close()
    except Failure as failure:
        print("FAILED in %s, at step \"%s\": %s" % (args[0], e2e.STEP[0], failure))
        return 1
    except Exception:  # a call on the bus that failed, the game gone under it
        print("FAILED in %s, at step \"%s\":" % (args[0], e2e.STEP[0]))
        traceback.print_exc(file=sys.stdout)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
