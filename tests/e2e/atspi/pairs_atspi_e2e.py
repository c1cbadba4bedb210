#!/usr/bin/env python3
"""The real pairs binary heard through the accessibility bus (AT-SPI), as a screen reader hears
it, on a display of the shared player's: the accessibility bus launcher and the registry
started on the display's own session bus, and the game told to speak to them.

  pairs_atspi_e2e.py [OPTIONS] DISPLAY play PAIRS DECK
                       the board is a table named "board" of 5 x 8 cells named from their
                       state; arrow keys, Home, End and Ctrl with them send focus to the cell
                       they reach; a whole game played by the cells' press actions alone, faces
                       read only from the cells' names, every card turned announced as
                       "picture K", then "game over!" announced; the window closed, the game
                       ends with 0
  pairs_atspi_e2e.py [OPTIONS] DISPLAY orca PAIRS DECK
                       Orca runs in the same session: it speaks the cell an arrow key reaches,
                       the picture of the card Space turns, the state S asks for, each pair
                       found and "game over!" at the end

DISPLAY is one of:
  x                    an Xvfb with no window manager, keys typed by xdotool
  wayland POINTER      a headless sway, keys typed on the keyboard of POINTER, our input client
  gnome-wayland        a headless gnome-shell on Wayland, keys typed on its own virtual keyboard
On Wayland, run as root, the compositor and every program of the session run as "nobody".

Every outside tool and every wait has a time limit: a hang fails the test, naming its step.

Options:
  --wrap=COMMAND   start the game through COMMAND (split as a shell would), e.g. valgrind
  --slow=FACTOR    multiply every wait by FACTOR, for a game slowed down by its wrapper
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

# The shared player and the displays this one plays on lie in folders beside this one.
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", folder)
                for folder in ("common", "x", "wayland", "desktops")]
import e2e_harness as e2e  # noqa: E402
from e2e_harness import Failure, MemoryPlayer, TurnModel, check, run_tool, step, stop_process, wait_until  # noqa: E402,E501
from pairs_desktops_e2e import GnomeWayland  # noqa: E402
from x_display import Screen  # noqa: E402
from wayland_display import Compositor, WaylandClients, as_user, give_to_user  # noqa: E402

ROWS, COLS = 5, 8  # the bundled deck's board
# What the board tells a screen reader when it gets the focus.
BOARD_DESCRIPTION = ("Arrow keys, Home and End move between the cards, Space or Return turns the "
                     "current card, S says how the game stands, and Alt+N starts a new game.")
MATCH_DELAY = 0.2  # seconds a found pair stays up before it vanishes
CELL_NAME = re.compile(r"^row (\d+), column (\d+), (face down|picture (\d+)|found)$")

TRACE = False  # whether every event the client hears is printed


class Session:
    """A desktop session of our own for assistive technology: a display of the shared player's,
    with its session bus, the accessibility bus its launcher starts there, and the registry on
    it. Its programs run as the display's own programs do: on Wayland, run as root, as the
    compositor's user, who alone may join its session bus; the accessibility bus lets root in,
    and the client in this process joins that one alone."""

    def __init__(self, screen):
        self.processes = []
        self.screen = screen
        wayland = isinstance(screen, WaylandClients)
        self.as_user = as_user if wayland else list
        self.give_to_user = give_to_user if wayland else lambda path: None
        # Given AT_SPI_BUS_ADDRESS, Qt 6.4 connects but never registers: the game finds the bus
        # through the session bus.
        screen.env.pop("AT_SPI_BUS_ADDRESS", None)
        self.env = screen.env
        self.runtime = tempfile.mkdtemp(prefix="pairs-atspi-")
        os.chmod(self.runtime, 0o700)
        self.give_to_user(self.runtime)
        try:
            self.start_accessibility_bus()
        except BaseException:
            self.close()
            raise

    def start(self, args, env, **options):
        process = subprocess.Popen(self.as_user(args), env=env, **options)
        self.processes.append(process)
        return process

    def start_accessibility_bus(self):
        """The launcher, once it owns its name, starts the accessibility bus and tells its
        address; the registry is started on that bus and awaited under its name. A session bus
        that starts installed services may have started either itself, asked for by a program
        of the desktop: then that one serves."""
        step("starting the accessibility bus")
        self.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"],
                   self.env, stderr=subprocess.DEVNULL)
        wait_until(lambda: self.has_owner([], "org.a11y.Bus"), "the bus launcher's name", 10)
        reply = run_tool(self.as_user([
            "dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
            "/org/a11y/bus", "org.a11y.Bus.GetAddress"]), self.env, text=True).stdout.strip()
        check(reply.startswith("unix:"), "the launcher told no bus address: " + reply)
        self.a11y_address = reply
        step("starting the registry")
        registry = self.start(["/usr/libexec/at-spi2-registryd"], self.client_env(),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def registered():
            return self.has_owner(["--bus=" + reply], "org.a11y.atspi.Registry")
        wait_until(lambda: registry.poll() is not None or registered(), "the registry's name",
                   10)
        check(registered(), "the registry ended with %s" % registry.poll())

    def has_owner(self, bus, name):
        return "true" in run_tool(self.as_user(["dbus-send"] + (bus or ["--session"]) + [
            "--print-reply=literal", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus.NameHasOwner", "string:" + name]), self.env,
            check_status=False, text=True).stdout

    def client_env(self):
        """An assistive technology's environment: the accessibility bus named outright."""
        return dict(self.env, AT_SPI_BUS_ADDRESS=self.a11y_address)

    def close(self):
        for process in reversed(self.processes):
            stop_process(process)
        shutil.rmtree(self.runtime, ignore_errors=True)


# The game's environment beside the display's: accessibility on without a desktop setting.
GAME_ENV = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}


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


class Game(e2e.Game):
    """The shared player's game on the session's display, in a folder of its own, with
    accessibility on: its window, and its board on the accessibility bus."""

    def __init__(self, session, pairs, deck):
        step("starting the game")
        try:
            super().__init__(session.screen, pairs, deck, ROWS, COLS, env=GAME_ENV)
        except OSError as error:
            raise Failure("the game did not start: %s" % error)

    def attach(self):
        step("the game's window")
        super().attach()

    def focus(self):
        self.screen.focus(self.window)

    def quit(self):
        step("the window closed")
        super().quit()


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
        game.attach()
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
    for place, folders, _ in os.walk(folder):
        for name in [place] + [os.path.join(place, f) for f in folders]:
            session.give_to_user(name)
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
        self.x_server = None
        # The terminal's side Orca writes to stays open here too: with no process holding it,
        # reading the other side fails.
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        session.give_to_user(os.ttyname(self.slave))
        self.log = open(os.path.join(session.runtime, "orca-stderr.log"), "w+")
        speech = start_silent_speech(session)
        env = dict(session.client_env(), HOME=session.runtime, SPEECHD_ADDRESS=speech)
        self.process = None
        try:
            if "DISPLAY" not in env:
                env["DISPLAY"] = self.start_x_server()
            step("starting Orca %d" % orca_version())
            self.process = subprocess.Popen(
                own_process_ids(session.as_user(["orca",
                                                 "--debug-file=" + os.ttyname(self.slave)])),
                env=env, stdout=subprocess.DEVNULL, stderr=self.log)
        except BaseException:
            self.close()
            raise
        session.processes.append(self.process)
        threading.Thread(target=self.read, daemon=True).start()

    def start_x_server(self):
        """An X display for Orca alone: Orca reads the X display's name at its start and ends
        at once without one, even where the desktop is Wayland's (43 for its toolkit, 48 to
        read the keyboard's map from it with xkbcomp); a desktop session has its compositor's
        Xwayland there. An Xvfb of the test's own, on a display number it picks itself,
        rather than the compositor's Xwayland: nothing of the game's or the desktop's goes
        through it, and it cannot meet another test's display, as mutter's own choice among
        :0 to :49 could. Returns the display's name."""
        step("starting an X display for Orca")
        self.x_server = Screen()
        return self.x_server.env["DISPLAY"]

    def close(self):
        if self.process:
            stop_process(self.process)
        if self.x_server:
            self.x_server.close()
        os.close(self.slave)
        os.close(self.master)
        self.log.close()

    def check_running(self):
        """Fails with what Orca wrote to its standard error once it has ended."""
        if self.process.poll() is None:
            return
        self.log.seek(0)
        said = self.log.read().strip().splitlines()[-15:]
        raise Failure("Orca ended with %s; it said:\n%s" % (self.process.poll(), "\n".join(said)))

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
            self.check_running()
            return any(said_it.search(line) for line in self.spoken(since))
        try:
            client.pump_until(said, what, 20)
        except Failure:
            raise Failure("Orca did not say %r %s; it said %s (its debug log: %s)" % (
                text, what, self.spoken(since), self.keep_log()))
        if tell:
            print("orca: %s: %s" % (what, self.spoken(since)))


def orca_version():
    """Orca's major version, as it tells it."""
    text = run_tool(["orca", "--version"], text=True).stdout
    match = re.search(r"(\d+)\.", text)
    check(match, "orca --version said %r" % text)
    return int(match.group(1))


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
        orca.check_running()
        # A desktop may give the new window the focus itself, before the test does: what Orca
        # says then counts.
        since = orca.mark()
        game, board = start_game(session, client, pairs, deck)
        try:
            hear_a_whole_game(client, orca, game, board, since)
        finally:
            game.close()
    finally:
        orca.close()


def hear_a_whole_game(client, orca, game, board, since):
    """Orca says the current cell when the window gets the focus and after an arrow key, the
    picture Space turns, each picture a press action turns, and "game over!"; since is the
    line of Orca's log before the game started."""
    step("the window focused")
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
    global TRACE
    shared = []
    while args and args[0].startswith("--"):
        option = args.pop(0)
        if option == "--trace":
            TRACE = True
        else:
            shared.append(option)
    return e2e.parse_options(shared + args)


def display_maker(args):
    """The function that makes the display args name, and the rest of args; None for a display
    not named right."""
    if args[:1] == ["x"]:
        return Screen, args[1:]
    if args[:1] == ["wayland"] and len(args) > 1:
        pointer = args[1]
        return lambda: Compositor(pointer), args[2:]
    if args[:1] == ["gnome-wayland"]:
        return GnomeWayland, args[1:]
    return None, args


def main(argv):
    args = parse_options(argv[1:]) or []
    make_screen, args = display_maker(args)
    tests = {"play": test_play, "orca": test_orca}
    if not make_screen or not args or args[0] not in tests or len(args) != 3:
        print(__doc__)
        return 2
    try:
        step("starting the display")
        screen = make_screen()
        try:
            session = Session(screen)
            try:
                tests[args[0]](session, *args[1:3])
            finally:
                session.close()
        finally:
            screen.close()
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
