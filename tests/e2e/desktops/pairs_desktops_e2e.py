#!/usr/bin/env python3
"""The real pairs binary on the desktops most players run: GNOME (gnome-shell on Wayland, mutter
on X11) and Plasma (KWin on X11), each started headless with a session bus of the test's own.
The shared player plays there as under Xvfb and sway: the board read from screenshots, the whole
games, the frame lines checked, and, on Wayland, the window's client area checked for the
desktop's magenta showing through.

  pairs_desktops_e2e.py [OPTIONS] DESKTOP play PAIRS DECK
                       the first frame, a whole game to "game over!", a new game with Alt+N, the
                       window hidden and shown again, then closed: the game must exit with 0
  pairs_desktops_e2e.py [OPTIONS] DESKTOP keys PAIRS DECK
                       a whole game to "game over!" from the keyboard
  pairs_desktops_e2e.py [OPTIONS] DESKTOP scaled PAIRS DECK 1 OUTPUT_SCALE
                       a whole game on an output of the given scale (Wayland desktops only)
  pairs_desktops_e2e.py [OPTIONS] DESKTOP scaled-down PAIRS DECK OUTPUT_SCALE
                       the known limit of a toolkit that does not draw at fractional scales (Qt
                       6.4): at a fractional output scale the window keeps its size in the
                       desktop's units, but its frame lines are not one sharp width, since the
                       toolkit draws at the next whole scale and the compositor shrinks the
                       picture; the test fails the day the lines come out sharp
  pairs_desktops_e2e.py [OPTIONS] gnome-wayland see-through-edge PAIRS DECK OUTPUT_SCALE
                       the known limit of a toolkit that, at a fractional output scale, leaves
                       the last screen column of the client area unpainted, beside its own
                       decoration's right border, and its last row to its bottom border (Qt 6.8
                       at 1.5): the board sharp but for those, the column showing the desktop
                       through beside every row of the board above its last, and a whole game
                       by clicks; the test fails the day the column is painted

DESKTOP is one of gnome-wayland, mutter-x11, kwin-x11. Options as for pairs_e2e.py. Run as root,
gnome-shell and every client on its display run as "nobody".
"""
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile

# The shared player and the rows this one builds on lie in folders beside this one.
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", folder) for folder in ("common", "x", "wayland")]
import e2e_harness as e2e  # noqa: E402
import x_display  # noqa: E402
from e2e_harness import CELL, Failure, check, step, wait_until
from wayland_display import WaylandClients, as_user, give_to_user, see_through_pixels

MAGENTA = "#ff00ff"  # the desktop's colour: the game never draws it


def read_line(process, what, timeout=10):
    """The first line a process we started writes to its standard output, waited for at most
    timeout seconds."""
    ready, _, _ = select.select([process.stdout], [], [], timeout * e2e.SLOW)
    check(ready, "timed out after %g s waiting for %s" % (timeout * e2e.SLOW, what))
    line = process.stdout.readline().decode().strip()
    check(line, "no line came for %s: the program ended with %s" % (what, process.poll()))
    return line


class SessionBus:
    """A D-Bus daemon of our own (the session's, or a system bus for the compositor's questions
    to logind), as the user, its address read from its standard output."""

    def __init__(self, env, config_args):
        self.process = subprocess.Popen(as_user(["dbus-daemon", "--nofork", "--print-address"] +
                                                config_args), env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.address = read_line(self.process, "the bus's address")

    def close(self):
        self.process.stdout.close()
        e2e.stop_process(self.process)


SYSTEM_BUS_CONFIG = """\
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={path}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
    <allow own="*"/>
    <allow user="*"/>
  </policy>
</busconfig>
"""


class X11Desktop(x_display.Screen):
    """An Xvfb with a window manager and a session bus of its own: the X tools as under Xvfb,
    the screen read from the root window, where a compositing manager shows what it composed."""

    # The manager keeps the window's pixels or asks for a repaint: either board may show.
    boards_after_a_repaint = ["a new face-down board", "the empty board"]
    MANAGER = []

    def __init__(self, output_scale=1):
        check(output_scale == 1, "an X desktop draws at the scale the program chose")
        super().__init__()
        self.bus = self.manager = None
        self.greeted = set()  # the windows make_active has clicked once
        self.log = tempfile.TemporaryFile()
        try:
            self.env["HOME"] = self.runtime
            self.write_settings()
            self.bus = SessionBus(self.env, ["--session"])
            self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
            step("the window manager starting")
            self.manager = subprocess.Popen(self.MANAGER, env=self.env, stdout=self.log,
                                            stderr=self.log)
            wait_until(self.managed, "the window manager to take the screen")
        except BaseException:
            self.close()
            raise

    SETTINGS = {}  # files in the private HOME's settings folder, and what they hold

    def write_settings(self):
        for name, text in self.SETTINGS.items():
            path = os.path.join(self.runtime, ".config", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as file:
                file.write(text)

    def managed(self):
        check(self.manager.poll() is None, "the window manager ended with %s; it said:\n%s" %
              (self.manager.poll(), self.said()))
        return "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run("xprop", "-root",
                                                              "_NET_SUPPORTING_WM_CHECK")

    def said(self):
        self.log.seek(0)
        return "\n".join(self.log.read().decode(errors="replace").splitlines()[-40:])

    def geometry(self, window):
        """Where the window's client area stands on the root window: xdotool counts the
        manager's frame twice."""
        info = dict(line.strip().split(":", 1) for line in
                    self.run("xwininfo", "-id", window).splitlines() if ":" in line)
        return tuple(int(info[key]) for key in ("Absolute upper-left X", "Absolute upper-left Y",
                                                "Width", "Height"))

    def windows(self, pid, name, visible=True):
        """The process's windows named name that the manager has taken on and shown: before
        that it may still place the window elsewhere."""
        return [window for window in super().windows(pid, name, visible)
                if "Normal" in self.run("xprop", "-id", window, "WM_STATE")]

    def shot(self, window):
        """The window's place on the root window's screenshot; taken again when the window
        moved meanwhile, as the manager may move a window it has just shown."""
        def still():
            place = self.geometry(window)
            x, y, width, height = place
            picture = e2e.Picture(e2e.run_tool(
                ["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, x, y),
                 "-depth", "8", "ppm:-"], self.env).stdout)
            return picture if self.geometry(window) == place else None
        return wait_until(still, "the window to stand still for a screenshot")

    def click(self, window, x, y):
        """Clicks at screen pixel (x, y) of the window, made active first: a manager takes a
        click on an inactive window through a grab of its own, which a loaded machine has been
        seen to lose."""
        self.make_active(window)
        super().click(window, x, y)

    def make_active(self, window):
        """Makes the window the active one, if it is not or has not been clicked yet. The manager
        keeps its grab on a window it has just shown or activated until it has handled that, and
        a click in that moment has been seen to be lost: a first click goes to the empty end of
        the menu bar, where it does nothing, and then the window must hold the keyboard focus."""
        if window in self.greeted and self.run("xdotool", "getactivewindow").strip() == window:
            return
        self.greeted.add(window)
        self.run("xdotool", "windowactivate", "--sync", window)
        width = self.geometry(window)[2]
        self.run("xdotool", "mousemove", "--window", window, str(width - 4), "4", "click", "1")
        e2e.wait_until(lambda: self.run("xdotool", "getwindowfocus").strip() == window,
                   "the window to hold the keyboard focus")

    def keys(self, window, keys):
        self.make_active(window)
        self.run("xdotool", "key", keys)

    def close(self):
        if self.manager:
            e2e.stop_process(self.manager)
        if self.bus:
            self.bus.close()
        self.log.close()
        super().close()


class MutterX11(X11Desktop):
    MANAGER = ["mutter", "--x11", "--replace"]


class KWinX11(X11Desktop):
    MANAGER = ["kwin_x11", "--replace"]
    # No animations: a window fading in while the board is read would show blended colours.
    SETTINGS = {"kdeglobals": "[KDE]\nAnimationDurationFactor=0\n",
                "kwinrc": "[Plugins]\nfadeEnabled=false\nscaleEnabled=false\n"
                          "kwin4_effect_fadeEnabled=false\nkwin4_effect_scaleEnabled=false\n"}


# Unsafe mode for the test's own session: it lets the test ask the shell what it shows and send
# it input (org.gnome.Shell.Eval), and take screenshots.
EXTENSION = "pairs-tests@pairs.example"
EXTENSION_METADATA = {"uuid": EXTENSION, "name": "pairs tests",
                      "description": "Lets the pairs tests drive the shell",
                      "shell-version": ["43", "44", "45", "46", "47", "48", "49"]}
EXTENSION_CODE_43 = """\
function init() {
    return {
        enable() { global.context.unsafe_mode = true; },
        disable() { global.context.unsafe_mode = false; },
    };
}
"""
EXTENSION_CODE_45 = """\
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';
export default class PairsTests extends Extension {
    enable() { global.context.unsafe_mode = true; }
    disable() { global.context.unsafe_mode = false; }
}
"""
# The settings gnome-shell reads, through GLib's key file store in the private HOME.
SETTINGS = """\
[org/gnome/shell]
enabled-extensions=['{extension}']
disable-extension-version-validation=true
welcome-dialog-last-shown-version='999'

[org/gnome/desktop/background]
picture-uri=''
picture-uri-dark=''
primary-color='{colour}'
color-shading-type='solid'
picture-options='none'

[org/gnome/desktop/notifications]
show-banners=false

[org/gnome/desktop/interface]
enable-animations=false

[org/gnome/mutter]
experimental-features=['scale-monitor-framebuffer']
"""
# The test's own pointer and keyboard, made inside the shell; keys go by their names there
# (Clutter.KEY_Right), which are xdotool's.
INPUT = """\
const Clutter = imports.gi.Clutter;
const seat = Clutter.get_default_backend().get_default_seat();
const pointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
const keyboard = seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
global.pairsInput = {
    move(x, y) { pointer.notify_absolute_motion(Clutter.CURRENT_TIME, x, y); },
    click(x, y) {
        this.move(x, y);
        for (const state of [Clutter.ButtonState.PRESSED, Clutter.ButtonState.RELEASED])
            pointer.notify_button(Clutter.CURRENT_TIME, Clutter.BUTTON_PRIMARY, state);
    },
    keys(names) {
        const keys = names.map(name => Clutter['KEY_' + name]);
        for (const key of keys)
            keyboard.notify_keyval(Clutter.CURRENT_TIME, key, Clutter.KeyState.PRESSED);
        for (const key of keys.reverse())
            keyboard.notify_keyval(Clutter.CURRENT_TIME, key, Clutter.KeyState.RELEASED);
    },
};
true
"""
DISPLAY_CONFIG = "org.gnome.Mutter.DisplayConfig"
MONITOR = (1920, 1200)  # whole in logical pixels at 1.25 and 1.5


def shell_version():
    text = e2e.run_tool(["gnome-shell", "--version"], text=True).stdout
    return int(text.split()[-1].split(".")[0])


CORNER = 12  # logical pixels of a title bar's rounded corner, at most
ALIGNMENT = 4  # logical pixels that are whole screen pixels at 1.25 and 1.5


def aligned(v):
    return (v + ALIGNMENT - 1) // ALIGNMENT * ALIGNMENT


def black(line, x):
    """Whether pixel x of a row of pixels is black."""
    return line[3 * x:3 * x + 3] == b"\0\0\0"


def dark(line, x):
    """Whether pixel x of a row of pixels is black or near it: a frame line that the
    compositor shrank is grey at its edges."""
    return max(line[3 * x:3 * x + 3]) < 0x80


def shaded(line, shade):
    """How many pixels of a row of pixels are of the shade (black or dark)."""
    return sum(1 for x in range(len(line) // 3) if shade(line, x))


def crop(picture, x, y, width, height):
    """The part of a picture in the rectangle."""
    rows = [picture.pixels[3 * (row * picture.width + x):3 * (row * picture.width + x + width)]
            for row in range(y, y + height)]
    return e2e.Picture(b"P6 %d %d 255\n" % (width, height) + b"".join(rows))


class GnomeWayland(WaylandClients):
    """A headless gnome-shell of our own on Wayland, with a magenta desktop: windows, input and
    screenshots through the shell's own D-Bus interfaces, in unsafe mode. Offers what
    e2e_harness asks of a display, in screen pixels of the output."""

    boards_after_a_repaint = ["a new face-down board", "the empty board"]
    frames_sharp = True

    def __init__(self, output_scale=1, unpainted_edge=False):
        """unpainted_edge: the toolkit is known to leave the client area's last screen column
        unpainted, and screenshots let the desktop show through there."""
        self.output_scale = output_scale
        self.unpainted_edge = unpainted_edge
        self.processes, self.buses = [], []
        self.decorations = {}  # window -> the toolkit's decoration left, right and below
        self.runtime = tempfile.mkdtemp(prefix="pairs-gnome-")
        self.log = tempfile.TemporaryFile()
        try:
            self.prepare_home()
            self.env = {key: value for key, value in os.environ.items()
                        if key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                       "QT_SCALE_FACTOR", "DBUS_SESSION_BUS_ADDRESS")}
            self.env.update(XDG_RUNTIME_DIR=self.runtime, HOME=self.home,
                            GSETTINGS_BACKEND="keyfile", XDG_CURRENT_DESKTOP="GNOME",
                            NO_AT_BRIDGE="1")
            step("the session's buses starting")
            system = os.path.join(self.runtime, "system.conf")
            with open(system, "w") as file:
                file.write(SYSTEM_BUS_CONFIG.format(path=os.path.join(self.runtime,
                                                                      "system_bus_socket")))
            self.buses.append(SessionBus(self.env, ["--config-file=" + system]))
            self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.buses[-1].address
            self.buses.append(SessionBus(self.env, ["--session"]))
            self.env["DBUS_SESSION_BUS_ADDRESS"] = self.buses[-1].address
            step("gnome-shell starting")
            self.env["WAYLAND_DISPLAY"] = "pairs-gnome"
            self.processes.append(subprocess.Popen(as_user(
                ["gnome-shell", "--headless", "--wayland", "--no-x11", "--virtual-monitor",
                 "%dx%d" % MONITOR, "--wayland-display", self.env["WAYLAND_DISPLAY"]]),
                env=self.env, stdout=self.log, stderr=self.log))
            wait_until(self.in_unsafe_mode, "gnome-shell to start, in unsafe mode")
            # The shell shows the overview once it has started; the desktop shows after it.
            wait_until(lambda: not self.eval("Main.layoutManager._startingUp"),
                       "gnome-shell's start to end")
            self.eval("Main.overview.hide(); true")
            wait_until(lambda: not self.eval("Main.overview.visible"), "the overview to close")
            if output_scale != 1:
                self.set_scale(output_scale)
            # Created once: a pointer only just created loses its first click.
            self.eval(INPUT)
            self.park_pointer()
            wait_until(self.desktop_shown, "the magenta desktop")
        except Failure as failure:
            said = self.said()
            self.close()
            raise Failure("%s; gnome-shell said:\n%s" % (failure, said))
        except BaseException:
            self.close()
            raise

    def prepare_home(self):
        self.home = os.path.join(self.runtime, "home")
        extension = os.path.join(self.home, ".local/share/gnome-shell/extensions", EXTENSION)
        settings = os.path.join(self.home, ".config/glib-2.0/settings")
        os.makedirs(extension)
        os.makedirs(settings)
        with open(os.path.join(extension, "metadata.json"), "w") as file:
            json.dump(EXTENSION_METADATA, file)
        with open(os.path.join(extension, "extension.js"), "w") as file:
            file.write(EXTENSION_CODE_45 if shell_version() >= 45 else EXTENSION_CODE_43)
        with open(os.path.join(settings, "keyfile"), "w") as file:
            file.write(SETTINGS.format(extension=EXTENSION, colour=MAGENTA))
        os.chmod(self.runtime, 0o700)
        for folder, folders, files in os.walk(self.runtime):
            for name in [folder] + [os.path.join(folder, f) for f in folders + files]:
                give_to_user(name)

    def said(self):
        self.log.seek(0)
        return "\n".join(self.log.read().decode(errors="replace").splitlines()[-40:])

    def call(self, destination, path, method, *args, check_status=True):
        """A method of the shell's called on the session bus; returns its reply's lines."""
        result = e2e.run_tool(as_user(["dbus-send", "--session", "--print-reply=literal",
                                       "--dest=" + destination, path, method] + list(args)),
                              self.env, check_status=check_status, text=True)
        return [line.strip() for line in result.stdout.splitlines()]

    def eval(self, code):
        """The value of JavaScript code run inside the shell, through JSON."""
        check(self.processes[0].poll() is None, "gnome-shell ended with %s" %
              self.processes[0].poll())
        reply = self.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Eval",
                          "string:" + code)
        check(reply[:1] == ["boolean true"], "the shell refused %r: %s" % (code, reply))
        return json.loads(reply[1]) if len(reply) > 1 and reply[1] else None

    def in_unsafe_mode(self):
        check(self.processes[0].poll() is None, "gnome-shell ended with %s" %
              self.processes[0].poll())
        reply = self.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Eval",
                          "string:global.context.unsafe_mode", check_status=False)
        return reply[:2] == ["boolean true", "true"]

    def set_scale(self, scale):
        """The monitor's scale, through mutter's display configuration: the current mode kept,
        the scale one it offers."""
        step("the monitor's scale set to %s" % scale)
        state = e2e.run_tool(as_user(["gdbus", "call", "--session", "--dest", DISPLAY_CONFIG,
                                      "--object-path", "/org/gnome/Mutter/DisplayConfig",
                                      "--method", DISPLAY_CONFIG + ".GetCurrentState"]),
                             self.env, text=True).stdout
        serial = re.search(r"\(uint32 (\d+),", state).group(1)
        connector = re.search(r"\[\(\('([^']+)'", state).group(1)
        mode = re.search(r"\('([^']+)', \d+, \d+, [\d.]+, [\d.]+, \[([^\]]*)\], "
                         r"\{[^}]*'is-current': <true>", state)
        check(mode, "mutter names no current mode: " + state)
        offered = [float(v) for v in mode.group(2).split(",")]
        chosen = min(offered, key=lambda v: abs(v - scale))
        check(abs(chosen - scale) < 0.01, "mutter offers the scales %s, not %s" % (offered, scale))
        e2e.run_tool(as_user([
            "gdbus", "call", "--session", "--dest", DISPLAY_CONFIG, "--object-path",
            "/org/gnome/Mutter/DisplayConfig", "--method", DISPLAY_CONFIG + ".ApplyMonitorsConfig",
            serial, "1", "[(0, 0, %r, 0, true, [('%s', '%s', @a{sv} {})])]" % (
                chosen, connector, mode.group(1)), "@a{sv} {}"]), self.env)
        wait_until(lambda: abs(self.eval("global.display.get_monitor_scale(0)") - scale) < 0.01,
                   "the monitor at scale %s" % scale)

    def desktop_shown(self):
        picture = self.area(MONITOR[0] // 4, MONITOR[1] // 4, 10, 10)
        return picture.at(picture.width // 2, picture.height // 2) == (0xff, 0x00, 0xff)

    def window_js(self, window):
        return ("global.get_window_actors().map(a => a.meta_window)"
                ".find(w => w.get_id() == %d)" % int(window))

    def windows(self, pid, name, visible=True):
        """The process's windows named name, each once it stands where its logical position
        is a whole screen pixel at the output's scale: the test moves it there, so that the
        screenshot of its logical rectangle holds exactly its pixels."""
        found = [str(i) for i in self.eval(
            "global.get_window_actors().filter(a => %s).map(a => a.meta_window)"
            ".filter(w => w.get_pid() == %d && w.get_title() == %s).map(w => w.get_id())" %
            ("a.visible && !a.meta_window.minimized" if visible else "true", pid,
             json.dumps(name)))]
        placed = []
        for window in found:
            x, y, _, _ = self.frame(window)
            if x % ALIGNMENT or y % ALIGNMENT:
                self.eval("(%s).move_frame(true, %d, %d); true" % (
                    self.window_js(window), aligned(x), aligned(y)))
            else:
                placed.append(window)
        return placed

    def frame(self, window):
        rect = self.eval("(w => w ? [w.get_frame_rect().x, w.get_frame_rect().y, "
                         "w.get_frame_rect().width, w.get_frame_rect().height] : null)(%s)" %
                         self.window_js(window))
        check(rect, "window %s is gone" % window)
        return rect

    def geometry(self, window):
        """The window's client area in screen pixels: its frame, less the sides and bottom of
        the toolkit's own decorations; the title bar counts with the menu bar."""
        return self.client_area(window)[0]

    def client_area(self, window):
        """The client area in screen pixels, and the screenshot of the window's frame it was
        found in."""
        frame = self.frame(window)
        picture = self.area(*frame)
        if window not in self.decorations:
            found = self.margins(picture)
            if found:
                self.decorations[window] = found
        left, right, bottom = self.decorations.get(window, (0, 0, 0))
        x, y = self.pixels(frame[0]), self.pixels(frame[1])
        return (x + left, y, picture.width - left - right, picture.height - bottom), picture

    def margins(self, picture):
        """The toolkit's decoration beside and below the board, in screen pixels, read from the
        bottom line of the board's frames: the lowest row that is black for half its width or
        more, or, where the compositor shrank the picture, dark. A row black from edge to edge
        is no frame line, which stops at the decoration's border: at a fractional scale the
        screenshot of the window's logical rectangle may end in one. None before the board is
        drawn."""
        def frame_line(y, shade):
            return picture.width / 2 <= shaded(self.row(picture, y), shade) < picture.width
        for shade in (black, dark):
            row = next((y for y in range(picture.height - 1, -1, -1) if frame_line(y, shade)),
                       None)
            if row is not None:
                break
        else:
            return None
        line = self.row(picture, row)
        left = next(x for x in range(picture.width) if shade(line, x))
        # Below a frame's bottom line its cell shows two rows of background.
        bottom = picture.height - 1 - row - (self.pixels(CELL) - self.pixels(CELL - 2))
        right = picture.width - left - self.pixels(8 * CELL)
        return left, right, bottom

    @staticmethod
    def row(picture, y):
        return picture.pixels[3 * y * picture.width:3 * (y + 1) * picture.width]

    def pixels(self, v):
        return int(v * self.output_scale + 0.5)

    def area(self, x, y, width, height):
        """A screenshot of a rectangle of the desktop given in logical pixels, in screen
        pixels."""
        path = os.path.join(self.runtime, "shot.png")
        self.call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                  "org.gnome.Shell.Screenshot.ScreenshotArea", "int32:%d" % x, "int32:%d" % y,
                  "int32:%d" % width, "int32:%d" % height, "boolean:false", "string:" + path)
        data = e2e.run_tool(["convert", path, "-depth", "8", "ppm:-"]).stdout
        os.unlink(path)
        return e2e.Picture(data)

    def shot(self, window):
        """The client area's screenshot, the title bar above it; it fails if the desktop shows
        through anywhere in a window that shows anything, but for the title bar's rounded
        corners."""
        (x, _, width, height), frame = self.client_area(window)
        picture = crop(frame, x - self.pixels(self.frame(window)[0]), 0, width, height)
        holes = see_through_pixels(picture)
        # A window that shows nothing at all is not drawn yet: the board reader waits.
        if holes < picture.width * picture.height:
            holes -= self.corner_holes(picture)
            if self.unpainted_edge:
                holes -= see_through_pixels(self.edge_below_corner(picture))
        if holes and holes < picture.width * picture.height:
            raise Failure("%d see-through pixels in the window's %dx%d screen pixels "
                          "(screenshot: %s)" % (holes, picture.width, picture.height,
                                                e2e.keep_picture(picture, "see-through")))
        return picture

    def corner_holes(self, picture):
        """How many of the picture's see-through pixels lie in its top corners, where the
        toolkit's own title bar may be rounded, and, at a fractional scale, in its top row,
        which the window's logical rectangle rounded to screen pixels may share with the
        desktop."""
        size = self.pixels(CORNER)
        holes = sum(see_through_pixels(crop(picture, x, 0, size, size))
                    for x in (0, picture.width - size))
        if self.output_scale != int(self.output_scale):
            holes += see_through_pixels(crop(picture, size, 0, picture.width - 2 * size, 1))
        return holes

    def edge_below_corner(self, picture):
        """The picture's last column below the top-right corner that corner_holes counts."""
        size = self.pixels(CORNER)
        return crop(picture, picture.width - 1, size, 1, picture.height - size)

    def park_pointer(self):
        """The pointer waits in the desktop's bottom-left corner, off the window."""
        self.eval("global.pairsInput.move(0, %d); true" % (MONITOR[1] - 1))

    def click(self, window, x, y):
        """Clicks at screen pixel (x, y) of the window."""
        left, top, _, _ = self.geometry(window)
        self.eval("global.pairsInput.click(%f, %f); true" % (
            (left + x) / self.output_scale, (top + y) / self.output_scale))
        self.park_pointer()

    KEYS = {"alt": "Alt_L", "ctrl": "Control_L"}  # xdotool's names for the keys on the left

    def focus(self, window):
        """Makes the window the active one, and waits until it has the keyboard focus."""
        self.eval("(%s).activate(global.get_current_time()); true" % self.window_js(window))
        wait_until(lambda: self.eval("global.display.focus_window ? "
                                     "global.display.focus_window.get_id() : null") ==
                   int(window), "the window to take the focus")

    def keys(self, window, keys):
        """Types keys, xdotool's way ("alt+n", "Return"), into the window, made active first."""
        self.focus(window)
        self.eval("global.pairsInput.keys(%s); true" % json.dumps(
            [self.KEYS.get(name, name) for name in keys.split("+")]))

    def close_window(self, window):
        self.eval("(%s).delete(global.get_current_time()); true" % self.window_js(window))

    def disturbances(self):
        return [("the window minimized and restored", self.minimize_and_restore)]

    def minimize_and_restore(self):
        window = self.eval("global.display.focus_window ? global.display.focus_window.get_id()"
                           " : null")
        check(window, "no window has the focus")
        self.eval("(%s).minimize(); true" % self.window_js(window))
        wait_until(lambda: self.eval("(%s).minimized" % self.window_js(window)),
                   "the window minimized")
        self.eval("(%s).unminimize(); (%s).activate(global.get_current_time()); true" %
                  (self.window_js(window), self.window_js(window)))
        wait_until(lambda: self.eval("(w => !w.minimized && w.get_compositor_private().visible)"
                                     "(%s)" % self.window_js(window)), "the window restored")

    def kill_server(self):
        e2e.end_process(self.processes[0])

    def close(self):
        for process in reversed(self.processes):
            e2e.stop_process(process)
        for bus in reversed(self.buses):
            bus.close()
        self.log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


DESKTOPS = {"gnome-wayland": GnomeWayland, "mutter-x11": MutterX11, "kwin-x11": KWinX11}


def test_scaled_down(screen, pairs, deck):
    """The first frame at a fractional output scale from a toolkit that draws at whole scales
    only: the window keeps its size in the desktop's units, the board is there, and its frame
    lines are not one sharp width with nothing grey beside them."""
    game = e2e.Game(screen, pairs, deck, 5, 8)
    try:
        game.attach()
        step("the first frame")
        picture = wait_until(lambda: (lambda p: p if e2e.frame_widths(game, p) else None)(
            game.shot()), "the first frame")
        widths = e2e.frame_widths(game, picture)
        blurred = e2e.blurred_pixels(game, picture)
        check(widths != {game.frame_band()} or blurred,
              "the frame lines are all %d screen pixels wide and sharp: the toolkit draws at "
              "the output's scale now, and this row can play the whole games" %
              game.frame_band())
        print("scaled down: at output scale %s the window is %d x %d screen pixels, as the "
              "desktop's units ask, but its frame lines are %s pixels wide with %d grey pixels "
              "beside them" % (screen.output_scale, game.device(game.cols * CELL),
                               game.device(game.rows * CELL), sorted(widths), blurred))
    finally:
        game.close()


def grey_off_the_edges(game, picture):
    """How many pixels the lines through the board's rows and columns cross that are neither
    black nor the background, the client area's last screen column and row left out."""
    background = game.background(picture)
    right, bottom = picture.width - 1, picture.height - 1
    return sum(1 for line in e2e.frame_crossings(game) for x, y in line
               if x != right and y != bottom and picture.at(x, y) not in (e2e.BLACK, background))


def test_see_through_edge(screen, pairs, deck):
    """At a fractional output scale where the toolkit rounds its own decoration's margins to
    screen pixels each on its own (Qt 6.8 at 1.5: 11 logical pixels are 16.5 screen pixels,
    taken as 17 on either side of a buffer sized for the window as a whole), its buffer holds
    one screen column and one row fewer than the client area needs: the client area's last row
    shows the decoration's bottom border, and its last column, which neither the client area
    nor the decoration's right border paints, shows the desktop through. The first frame keeps
    the window's size and is sharp but for those, the column see-through beside every row of the
    board above its last; then a whole game by clicks, with no see-through pixel anywhere else."""
    game = e2e.Game(screen, pairs, deck, 5, 8)
    try:
        game.attach()
        picture = e2e.wait_for_first_paint(game)
        band = e2e.check_frame_lines(game, picture)
        last = []

        def sharp():
            last[:] = [game.shot()]
            return last[0] if not grey_off_the_edges(game, last[0]) else None
        picture = wait_until(sharp, "frame lines with no grey beside them", explain=lambda: (
            "%d grey pixels along the frame lines (screenshot: %s)" % (
                grey_off_the_edges(game, last[0]), e2e.keep_picture(last[0], "blurred"))))
        # The board's rows in the last column, but the last row, which is the decoration's.
        rows = game.device(game.rows * CELL) - 1
        edge = see_through_pixels(crop(picture, picture.width - 1, game.menu_height, 1, rows))
        check(edge == rows,
              "the client area's last screen column shows the desktop through in %d of the "
              "board's %d rows above its last, not in all: the toolkit paints it now, and this "
              "row can be the whole game on an output of scale %s" % (edge, rows,
                                                                       screen.output_scale))
        step("a whole game by clicks")
        turned = e2e.Player(game, e2e.Clicks()).play_to_the_end()
        e2e.wait_for_banner(game)
        print("see-through edge: at output scale %s the window is %d x %d screen pixels, frames "
              "%d wide, sharp but for its last screen column, which shows the desktop through, "
              "and its last row; all %d pairs found in %d cards turned; \"game over!\" shown" %
              (screen.output_scale, game.device(game.cols * CELL), rows + 1, band,
               game.rows * game.cols // 2, turned))
    finally:
        game.close()


def main(argv):
    args = e2e.parse_options(argv[1:])
    if not args or args[0] not in DESKTOPS:
        print(__doc__)
        return 2
    desktop, args = DESKTOPS[args[0]], args[1:]
    test = args[:1]
    output_scale = 1
    if test == ["scaled"]:
        output_scale = float(args[4])
    elif test in (["scaled-down"], ["see-through-edge"]):
        output_scale = float(args[3])

    def own_tests(rest):
        tests = {"scaled-down": lambda make: e2e.on_own_screen(make, test_scaled_down,
                                                               *rest[:2])}
        if desktop is GnomeWayland:
            tests["see-through-edge"] = lambda make: e2e.on_own_screen(
                lambda: GnomeWayland(output_scale, unpainted_edge=True), test_see_through_edge,
                *rest[:2])
        return tests
    return e2e.main(args, __doc__, lambda: desktop(output_scale), own_tests)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
