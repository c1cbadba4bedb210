"""The desktops most players run, each started headless with a session bus of the test's own:
GNOME (gnome-shell on Wayland, mutter on X11) and Plasma (KWin on Wayland, its Xwayland, and
KWin on X11), offering what the shared player asks of a display. Run as root, gnome-shell, KWin
on Wayland and every client on their displays run as "nobody"."""
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile

# The shared player and the displays these build on lie in folders beside this one.
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", folder) for folder in ("common", "x", "wayland")]
import e2e_harness as e2e  # noqa: E402
import x_display  # noqa: E402
from e2e_harness import CELL, Failure, check, step, wait_until
from wayland_display import (WaylandClients, as_user, give_to_user,  # noqa: E402
                             see_through_pixels, without_see_through)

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


# The test's go-between with KWin's scripting, run as the desktop's user, one request a line
# on its standard input, each answered with a JSON line: a script loaded into KWin and started
# ({"script": PATH}), or unloaded once it has answered ({"unload": PATH}). KWin 5 and 6 put a
# loaded script's object at different paths.
KWIN_BUS = r"""
import json, os, sys
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION)


def call(path, interface, method, signature, args, reply):
    return bus.call_sync("org.kde.KWin", path, interface, method, GLib.Variant(signature, args),
                         GLib.VariantType(reply), Gio.DBusCallFlags.NONE, 20000, None).unpack()


def run_script(path):
    # Loads the script and starts it, which KWin does later, in its own time.
    name = os.path.basename(path)
    number, = call("/Scripting", "org.kde.kwin.Scripting", "loadScript", "(ss)", (path, name),
                   "(i)")
    if number < 0:
        return {"error": "KWin did not load " + path}
    try:  # where KWin 6 puts the script's object, else KWin 5
        call("/Scripting/Script%d" % number, "org.kde.kwin.Script", "run", "()", (), "()")
    except GLib.Error:
        call("/%d" % number, "org.kde.kwin.Script", "run", "()", (), "()")
    return {}


def unload_script(path):
    call("/Scripting", "org.kde.kwin.Scripting", "unloadScript", "(s)",
         (os.path.basename(path),), "(b)")
    return {}


for line in sys.stdin:
    request = json.loads(line)
    try:
        if "script" in request:
            answer = run_script(request["script"])
        else:
            answer = unload_script(request["unload"])
    except GLib.Error as error:
        answer = {"error": error.message}
    print(json.dumps(answer), flush=True)
"""
# What the test asks KWin through its scripts, written for KWin 5 and 6 alike: each script prints
# its answer after a token of its own, into KWin's log.
KWIN_WINDOWS = """\
const windows = workspace.windowList ? workspace.windowList() : workspace.clientList();
function rect(r) { return [r.x, r.y, r.width, r.height]; }
function active() { return workspace.activeWindow !== undefined ? workspace.activeWindow
                                                                 : workspace.activeClient; }
function activate(w) {
    if (workspace.activeWindow !== undefined) workspace.activeWindow = w;
    else workspace.activeClient = w;
}
function byId(id) { return windows.find(w => String(w.internalId) === id); }
// A Wayland window's client area: its surface, Breeze drawing the decorations outside it.
function client(w) {
    return rect(w.clientGeometry !== undefined ? w.clientGeometry : w.bufferGeometry);
}
"""
KWIN_SETTINGS = {
    # No animations: a window fading in while the board is read would show blended colours.
    "kdeglobals": "[KDE]\nAnimationDurationFactor=0\n",
    "kwinrc": "[Plugins]\nfadeEnabled=false\nscaleEnabled=false\nslidingpopupsEnabled=false\n"
              "kwin4_effect_fadeEnabled=false\nkwin4_effect_scaleEnabled=false\n"
              "[org.kde.kdecoration2]\nlibrary=org.kde.breeze\ntheme=Breeze\n"
              "[Windows]\nFocusStealingPreventionLevel=0\nPlacement=Centered\n",
}
# evdev's codes for xdotool's names of the keys the tests type.
KEY_CODES = {"alt": 56, "ctrl": 29, "n": 49, "space": 57, "Return": 28, "Home": 102,
             "End": 107, "Left": 105, "Right": 106, "Up": 103, "Down": 108}
KWIN_OUTPUT = (1280, 1024)  # logical pixels of the output at every scale


class KWinWayland(WaylandClients):
    """A KWin of our own on Wayland, with Xwayland and Breeze's decorations, a magenta desktop
    (a borderless X window of that colour kept below every window): windows found and handled
    through KWin's scripts, input through its fake-input protocol. Its output is a window on an
    Xvfb of the test's own, pixel for pixel at the output's scale, and the screenshots are that
    Xvfb's: KWin's own screenshots need OpenGL, which KWin 6 has only on a machine with a
    graphics device. Offers what e2e_harness asks of a display, in screen pixels of the
    output."""

    boards_after_a_repaint = ["a new face-down board", "the empty board"]
    frames_sharp = True

    def __init__(self, fake_input, output_scale=1):
        self.output_scale = output_scale
        self.server = self.bus = self.helper = self.pointer = self.backdrop = None
        self.host = None
        self.queries = 0
        self.runtime = tempfile.mkdtemp(prefix="pairs-kwin-")
        os.chmod(self.runtime, 0o700)
        self.log_path = os.path.join(self.runtime, "kwin.log")
        try:
            self.env = {key: value for key, value in os.environ.items()
                        if key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                       "QT_SCALE_FACTOR", "DBUS_SESSION_BUS_ADDRESS")}
            e2e.own_home(self.env, os.path.join(self.runtime, "home"))
            self.env.update(XDG_RUNTIME_DIR=self.runtime, XDG_CURRENT_DESKTOP="KDE",
                            NO_AT_BRIDGE="1", KWIN_WAYLAND_NO_PERMISSION_CHECKS="1",
                            QT_LOGGING_RULES="kwin_scripting=true",
                            QT_FORCE_STDERR_LOGGING="1")
            for name, text in KWIN_SETTINGS.items():
                path = os.path.join(self.env["XDG_CONFIG_HOME"], name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as file:
                    file.write(text)
            self.write_output_settings()
            kwin = self.copy_of_kwin()
            for folder, folders, files in os.walk(self.runtime):
                for name in [folder] + [os.path.join(folder, f) for f in folders + files]:
                    give_to_user(name)
            self.bus = e2e.SessionBus(self.runtime, self.env, as_user)
            self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
            step("the Xvfb that shows KWin's output starting")
            self.host = x_display.Screen("%dx%d" % tuple(self.pixels(v) for v in KWIN_OUTPUT))
            step("KWin starting")
            self.start_kwin(kwin)
            self.helper = subprocess.Popen(as_user(["python3", "-c", KWIN_BUS]), env=self.env,
                                           stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            self.show_desktop()
            # Created once, the pointer moved before any click: a pointer only just created
            # loses its first click.
            self.pointer = subprocess.Popen(as_user([fake_input]), env=self.env,
                                            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            check(self.pointer_answer("the fake input to start") == "ready",
                  "the fake-input client did not start")
            self.park_pointer()
        except Failure as failure:
            said = self.said()
            self.close()
            raise Failure("%s; KWin said:\n%s" % (failure, said))
        except BaseException:
            self.close()
            raise

    def write_output_settings(self):
        """The output's scale where KWin 6 keeps it: its output in a window is otherwise at scale
        1, however large the window (KWin 5 scales the output itself, and reads no such file)."""
        width, height = (self.pixels(v) for v in KWIN_OUTPUT)
        settings = [
            {"name": "outputs", "data": [{"connectorName": "X11-0", "scale": self.output_scale,
                                          "mode": {"width": width, "height": height,
                                                   "refreshRate": 60000}}]},
            {"name": "setups", "data": [{"lidClosed": False, "outputs": [
                {"enabled": True, "outputIndex": 0, "position": {"x": 0, "y": 0},
                 "priority": 0}]}]},
        ]
        path = os.path.join(self.env["XDG_CONFIG_HOME"], "kwinoutputconfig.json")
        with open(path, "w") as file:
            json.dump(settings, file)

    def copy_of_kwin(self):
        """A copy of kwin_wayland in the runtime folder: the installed one carries a file
        capability (to raise its own limits), and where the test's processes may not hold that
        capability, as in a container, the kernel refuses to start it at all. A copy carries
        none; the installed binary is left as it is."""
        path = os.path.join(self.runtime, "kwin_wayland")
        shutil.copy(shutil.which("kwin_wayland"), path)
        return path

    def start_kwin(self, kwin):
        """KWin with its output in a window on the Xvfb, its Wayland socket in the runtime
        folder; once it and its Xwayland are up it starts a script of ours that writes down the
        X display's name."""
        self.env["WAYLAND_DISPLAY"] = "pairs-kwin"
        announce = os.path.join(self.runtime, "announce-display")
        self.x_display_file = os.path.join(self.runtime, "x-display")
        with open(announce, "w") as file:
            file.write('#!/bin/sh\necho "$DISPLAY" > %s\n' % self.x_display_file)
        os.chmod(announce, 0o755)
        give_to_user(announce)
        self.make_x_socket_folder()
        offered = e2e.run_tool(as_user([kwin, "--help"]), self.env, text=True).stdout
        options = ["--x11-display", self.host.env["DISPLAY"],
                   "--socket", self.env["WAYLAND_DISPLAY"],
                   "--width", str(KWIN_OUTPUT[0]), "--height", str(KWIN_OUTPUT[1]),
                   "--scale", str(self.output_scale), "--xwayland", "--no-lockscreen",
                   "--no-global-shortcuts"]
        options += [option for option in ["--no-kactivities"] if option in offered]
        self.log = open(self.log_path, "wb")
        # KWin's log, read on from where the last answer was found
        self.log_reader, self.log_read = open(self.log_path, "rb"), 0
        self.server = subprocess.Popen(as_user([kwin] + options + [announce]), env=self.env,
                                       stdout=self.log, stderr=self.log)
        self.env["DISPLAY"] = wait_until(self.x_display, "KWin and its Xwayland to start")

    @staticmethod
    def make_x_socket_folder():
        """The folder of the X servers' sockets, as the system makes it at boot: on a machine
        whose /tmp is fresh it is missing, and KWin, which does not run as root, will not start
        Xwayland without it."""
        folder = "/tmp/.X11-unix"
        try:
            os.mkdir(folder)
        except FileExistsError:
            return
        os.chmod(folder, 0o1777)

    def x_display(self):
        check(self.server.poll() is None, "KWin ended with %s" % self.server.poll())
        try:
            with open(self.x_display_file) as file:
                return file.read().strip() or None
        except FileNotFoundError:
            return None

    def said(self):
        try:
            with open(self.log_path, errors="replace") as file:
                return "\n".join(file.read().splitlines()[-40:])
        except FileNotFoundError:
            return ""

    def ask_helper(self, request):
        check(self.server.poll() is None, "KWin ended with %s" % self.server.poll())
        self.helper.stdin.write(json.dumps(request).encode() + b"\n")
        self.helper.stdin.flush()
        answer = json.loads(read_line(self.helper, "KWin's answer to %s" % request,
                                      e2e.TOOL_TIMEOUT))
        check("error" not in answer, "KWin refused %s: %s" % (request, answer.get("error")))

    def query(self, code):
        """The value, through JSON, of the JavaScript expression code run in a KWin script."""
        self.queries += 1
        token = "pairs-answer-%d:" % self.queries
        path = os.path.join(self.runtime, "query-%d.js" % self.queries)
        with open(path, "w") as file:
            file.write(KWIN_WINDOWS + "print(%s + JSON.stringify(%s));\n" % (
                json.dumps(token), code))
        give_to_user(path)
        self.ask_helper({"script": path})

        def answer():
            self.log_reader.seek(self.log_read)
            for line in self.log_reader:
                if not line.endswith(b"\n"):
                    break
                self.log_read += len(line)
                if token.encode() in line:
                    return [json.loads(line.split(token.encode(), 1)[1])]
            return None
        value = wait_until(answer, "KWin's script to answer", explain=lambda: (
            "KWin said of %s: %s" % (code, [line for line in self.said().splitlines()
                                            if path in line])))[0]
        self.ask_helper({"unload": path})
        os.unlink(path)
        return value

    def show_desktop(self):
        """A magenta desktop: an X logo drawn in magenta on magenta, on the whole output,
        borderless and kept below every other window."""
        step("the magenta desktop")
        self.backdrop = subprocess.Popen(as_user(
            ["xlogo", "-geometry", "%dx%d+0+0" % KWIN_OUTPUT, "-bg", MAGENTA, "-fg", MAGENTA]),
            env=self.env, cwd=self.runtime, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        backdrop = wait_until(lambda: self.query(
            "(w => w ? String(w.internalId) : null)"
            "(windows.find(w => String(w.resourceClass).toLowerCase() === 'xlogo'))"),
            "the desktop's window")
        self.query("(w => { w.noBorder = true; w.keepBelow = true; w.skipTaskbar = true; "
                   "w.frameGeometry = {x: 0, y: 0, width: %d, height: %d}; return true; })"
                   "(byId(%s))" % (KWIN_OUTPUT + (json.dumps(backdrop),)))
        wait_until(self.desktop_shown, "the magenta desktop")

    def desktop_shown(self):
        picture = self.area(KWIN_OUTPUT[0] // 2, KWIN_OUTPUT[1] // 2, 10, 10)
        return see_through_pixels(picture) == picture.width * picture.height

    def area(self, x, y, width, height):
        """A screenshot of a rectangle of the desktop given in logical pixels, in screen
        pixels: KWin's output stands at the Xvfb's top left corner."""
        return e2e.Picture(e2e.run_tool(
            ["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (
                self.pixels(width), self.pixels(height), self.pixels(x), self.pixels(y)),
             "-depth", "8", "ppm:-"], self.host.env).stdout)

    def windows(self, pid, name, visible=True):
        """The process's windows named name, each once its client area stands where its logical
        position is a whole screen pixel at the output's scale: the test moves it there, so that
        the screenshot of its logical rectangle holds exactly its pixels."""
        found = self.query(
            "windows.filter(w => w.pid === %d && w.caption === %s && %s)"
            ".map(w => String(w.internalId))" %
            (pid, json.dumps(name), "!w.minimized" if visible else "true"))
        placed = []
        for window in found:
            x, y, _, _ = self.client_rect(window)
            if x % ALIGNMENT or y % ALIGNMENT:
                self.query("(w => { const f = w.frameGeometry; w.frameGeometry = {x: f.x + %r, "
                           "y: f.y + %r, width: f.width, height: f.height}; return true; })"
                           "(byId(%s))" % (aligned(x) - x, aligned(y) - y, json.dumps(window)))
            else:
                placed.append(window)
        return placed

    def client_rect(self, window):
        rect = self.query("(w => w ? client(w) : null)(byId(%s))" % json.dumps(window))
        check(rect, "window %s is gone" % window)
        return rect

    def pixels(self, v):
        return int(v * self.output_scale + 0.5)

    def geometry(self, window):
        return tuple(self.pixels(v) for v in self.client_rect(window))

    def shot(self, window):
        """The client area's screenshot; it fails if the desktop shows through anywhere in a
        window that shows anything."""
        x, y, width, height = self.client_rect(window)
        return without_see_through(self.area(x, y, width, height))

    def pointer_answer(self, what):
        return read_line(self.pointer, what, e2e.TOOL_TIMEOUT)

    def pointer_command(self, command):
        self.pointer.stdin.write(command.encode() + b"\n")
        self.pointer.stdin.flush()
        check(self.pointer_answer(command) == "ok", "the fake-input client refused " + command)

    def park_pointer(self):
        """The pointer waits in the desktop's bottom-left corner, off the window."""
        self.pointer_command("move 0 %d" % (KWIN_OUTPUT[1] - 1))

    def click(self, window, x, y):
        """Clicks at screen pixel (x, y) of the window."""
        left, top, _, _ = self.client_rect(window)
        self.pointer_command("move %f %f" % (left + (x + 0.5) / self.output_scale,
                                             top + (y + 0.5) / self.output_scale))
        self.pointer_command("click")
        self.park_pointer()

    def make_active(self, window):
        self.query("(w => { activate(w); return true; })(byId(%s))" % json.dumps(window))
        wait_until(lambda: self.query("(w => w ? String(w.internalId) : null)(active())") ==
                   window, "the window to take the focus")

    def keys(self, window, keys):
        """Types keys, xdotool's way ("alt+n", "Return"), into the window, made active first."""
        self.make_active(window)
        codes = [KEY_CODES[name] for name in keys.split("+")]
        for code in codes:
            self.pointer_command("press %d" % code)
        for code in reversed(codes):
            self.pointer_command("release %d" % code)

    def close_window(self, window):
        self.query("(w => { w.closeWindow(); return true; })(byId(%s))" % json.dumps(window))

    def disturbances(self):
        return [("the window minimized and restored", self.minimize_and_restore)]

    def minimize_and_restore(self):
        window = self.query("(w => w ? String(w.internalId) : null)(active())")
        check(window, "no window has the focus")
        self.query("(w => { w.minimized = true; return true; })(byId(%s))" % json.dumps(window))
        wait_until(lambda: self.query("byId(%s).minimized" % json.dumps(window)),
                   "the window minimized")
        self.query("(w => { w.minimized = false; activate(w); return true; })(byId(%s))" %
                   json.dumps(window))
        wait_until(lambda: not self.query("byId(%s).minimized" % json.dumps(window)),
                   "the window restored")

    def kill_server(self):
        e2e.end_process(self.server)

    def close(self):
        for process in (self.pointer, self.helper):
            if process:
                process.stdin.close()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    e2e.end_process(process)
        if self.backdrop:
            e2e.end_process(self.backdrop)
        if self.server:
            e2e.stop_process(self.server)
            self.log.close()
            self.log_reader.close()
        if self.bus:
            self.bus.close()
        if self.host:
            self.host.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


class KWinXwayland(KWinWayland):
    """The same KWin, the game started as an X client of its Xwayland, whose client area KWin 6
    tells, and for KWin 5, which tells an X window's frame only, the X server."""

    def client_rect(self, window):
        found = self.query("(w => w ? (w.clientGeometry !== undefined ? client(w) : w.windowId)"
                           " : null)(byId(%s))" % json.dumps(window))
        check(found, "window %s is gone" % window)
        if isinstance(found, list):
            return found
        x_window = found
        info = dict(line.strip().split(":", 1) for line in e2e.run_tool(
            as_user(["xwininfo", "-id", str(x_window)]), self.env, text=True).stdout.splitlines()
            if ":" in line)
        return [int(info[key]) for key in ("Absolute upper-left X", "Absolute upper-left Y",
                                           "Width", "Height")]

    def start(self, args, folder, env, stderr=None):
        for name in os.listdir(folder):
            give_to_user(os.path.join(folder, name))
        return subprocess.Popen(as_user(args), cwd=folder, stderr=stderr,
                                env=dict(self.env, QT_QPA_PLATFORM="xcb", **env),
                                preexec_fn=e2e.allow_core_files)


DESKTOPS = {"gnome-wayland": GnomeWayland, "mutter-x11": MutterX11, "kwin-x11": KWinX11,
            "kwin-wayland": KWinWayland, "kwin-xwayland": KWinXwayland}
