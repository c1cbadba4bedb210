"""A Wayland display of the tests' own: a headless sway with a magenta desktop, the Wayland tools
pointed at it, and how a Wayland desktop of the tests starts its clients (as the unprivileged
user the desktop runs as). Every row that plays on Wayland takes its display from here."""
import json
import os
import pwd
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "common")]
import e2e_harness as e2e  # noqa: E402
from e2e_harness import Failure, check, step, wait_until  # noqa: E402

OUTPUT = "HEADLESS-1"
OUTPUT_MODE = "1920x1200"  # room for the window at the game's scale 1.5, and at output scale 2
# Pointer positions per logical pixel: on a scaled output a screen pixel's centre falls between
# two logical pixels.
POINTER_STEPS = 100
# Qt's Wayland plugin counts a window as hidden when the compositor's frame callback is late by
# more than this, and as uncovered when it comes: the game then repaints, wiping "game over!". By
# default 100 ms, which a loaded machine overruns with no window hidden at all; the tests hide the
# window for longer than this when they mean to.
FRAME_PATIENCE_MS = "2000"
HIDDEN_FOR = 3.0  # seconds the window stays covered or on another workspace

# A magenta desktop and no bar; every window floats at the size it asks for, with no border or
# title, so that its rectangle in the tree is its own surface. The desktop is a magenta picture
# tiled, not a solid colour: sway 1.10 at a fractional scale stretches a solid colour from a
# single pixel, which fades it towards the output's edges, so that the desktop is magenta only
# in its centre.
CONFIG = """\
xwayland disable
output * bg {desktop} tile
output {output} resolution {mode} scale {scale}
default_border none
default_floating_border none
for_window [title=".*"] floating enable
focus_follows_mouse no
"""


def as_user(args):
    """The command that runs args as the tests' unprivileged user: sway refuses to run as root."""
    if os.geteuid() != 0:
        return list(args)
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"] + list(args)


def give_to_user(path):
    if os.geteuid() == 0:
        user = pwd.getpwnam("nobody")
        os.chown(path, user.pw_uid, user.pw_gid)


def sway_version():
    text = e2e.run_tool(["sway", "--version"], text=True).stdout
    return tuple(int(part) for part in re.search(r"(\d+)\.(\d+)", text).groups())


def see_through_pixels(picture):
    """How many pixels of the picture are the desktop's magenta."""
    data = picture.pixels
    return sum(1 for match in re.finditer(b"(?=\xff\x00\xff)", data) if match.start() % 3 == 0)


def without_see_through(picture):
    """The window's picture; it fails if the desktop shows through anywhere in a window that
    shows anything. A window that shows nothing at all has not drawn its first frame yet (its
    place is known before its first buffer shows): the board reader sees no board and waits."""
    holes = see_through_pixels(picture)
    if holes and holes < picture.width * picture.height:
        raise Failure("%d see-through pixels in the window's %dx%d screen pixels "
                      "(screenshot: %s)" % (holes, picture.width, picture.height,
                                            e2e.keep_picture(picture, "see-through")))
    return picture


class WaylandClients:
    """How a Wayland desktop of the tests starts the game: as the user the desktop runs as, in a
    folder of that user's, with the desktop's environment (self.env)."""

    def make_folder(self):
        folder = tempfile.mkdtemp(prefix="pairs-e2e-")
        give_to_user(folder)
        return folder

    def start(self, args, folder, env, stderr=None):
        """Starts a Wayland client as the user in folder, its cores (if it dumps one) there."""
        for name in os.listdir(folder):
            give_to_user(os.path.join(folder, name))
        return subprocess.Popen(as_user(args), cwd=folder, stderr=stderr,
                                env=dict(self.env, QT_QPA_PLATFORM="wayland",
                                         QT_WAYLAND_FRAME_CALLBACK_TIMEOUT=FRAME_PATIENCE_MS,
                                         **env),
                                preexec_fn=e2e.allow_core_files)


class Compositor(WaylandClients):
    """A headless sway of our own with a magenta desktop, and the Wayland tools pointed at it.
    Offers what e2e_harness asks of a display, in screen pixels of the output."""

    # The compositor keeps the window's last frame: whether it asks for a repaint when the
    # window comes back is its own choice (sway does, as the window is activated again), so the
    # board is then the new one, face down, or still empty; never a mix of the two.
    boards_after_a_repaint = ["a new face-down board", "the empty board"]
    # Found on sway 1.10 with Qt 6.8 at output scale 1.5: a few grey pixels beside the frame
    # lines, every frame after the first; not yet mended, so this display does not check them.
    frames_sharp = False

    def __init__(self, pointer, output_scale=1):
        self.output_scale = output_scale
        self.runtime = tempfile.mkdtemp(prefix="pairs-wayland-")
        os.chmod(self.runtime, 0o700)
        give_to_user(self.runtime)
        config = os.path.join(self.runtime, "config")
        with open(config, "w") as file:
            file.write(CONFIG.format(output=OUTPUT, mode=OUTPUT_MODE, scale=output_scale,
                                     desktop=self.write_desktop_picture()))
        self.env = {key: value for key, value in os.environ.items()
                    if key not in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "QT_QPA_PLATFORM",
                                   "QT_SCALE_FACTOR")}
        self.env.update(XDG_RUNTIME_DIR=self.runtime, WLR_BACKENDS="headless",
                        WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
        e2e.own_home(self.env, self.runtime)
        # The programs' own session bus, theirs and the compositor's user's.
        self.bus = e2e.SessionBus(self.runtime, self.env, as_user)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        self.log = tempfile.TemporaryFile()
        self.server = subprocess.Popen(as_user(["sway", "-c", config]), env=self.env,
                                       stdout=self.log, stderr=self.log)
        self.pointer = None
        try:
            step("the compositor starting")
            self.env["WAYLAND_DISPLAY"] = wait_until(lambda: self.socket("wayland-"),
                                                     "the compositor's socket")
            self.env["SWAYSOCK"] = os.path.join(self.runtime, wait_until(
                lambda: self.socket("sway-ipc."), "the compositor's command socket"))
            wait_until(lambda: self.output(), "the compositor's output")
            wait_until(self.desktop_shown, "the magenta desktop")
            self.pointer = subprocess.Popen(as_user([pointer]), env=self.env, text=True,
                                            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            check(self.pointer_answer("the pointer to start") == "ready",
                  "the pointer client did not start")
            self.park_pointer()
        except Failure as failure:
            self.log.seek(0)
            said = self.log.read().decode(errors="replace").strip().splitlines()[-10:]
            self.close()
            raise Failure("%s; the compositor said:\n%s" % (failure, "\n".join(said)))

    def write_desktop_picture(self):
        """A PNG of 8 x 8 magenta pixels in the runtime folder; returns its path."""
        path = os.path.join(self.runtime, "desktop.png")
        with open(path, "wb") as file:
            file.write(e2e.png(8, 8, (0xff, 0x00, 0xff)))
        return path

    def desktop_shown(self):
        """Whether the desktop's picture is on the output yet: sway shows black before it."""
        rect = self.output()
        picture = e2e.Picture(e2e.run_tool(as_user(
            ["grim", "-t", "ppm", "-g", "%d,%d 10x10" % (rect["width"] // 2, rect["height"] // 2),
             "-"]), self.env).stdout)
        return see_through_pixels(picture) == picture.width * picture.height

    def socket(self, prefix):
        names = [name for name in os.listdir(self.runtime)
                 if name.startswith(prefix) and not name.endswith(".lock")]
        return names[0] if names else None

    def swaymsg(self, *args):
        return e2e.run_tool(as_user(["swaymsg"] + list(args)), self.env, text=True).stdout

    def output(self):
        """The output's rectangle in the layout's logical pixels, once it is there."""
        outputs = json.loads(e2e.run_tool(as_user(["swaymsg", "-r", "-t", "get_outputs"]),
                                          self.env, check_status=False, text=True).stdout or "[]")
        return next((o["rect"] for o in outputs if o["name"] == OUTPUT), None)

    def set_output_scale(self, scale):
        self.swaymsg("output", OUTPUT, "scale", str(scale))
        self.output_scale = scale

    def pointer_answer(self, what):
        ready, _, _ = select.select([self.pointer.stdout], [], [], e2e.TOOL_TIMEOUT * e2e.SLOW)
        check(ready, "the pointer client hung while " + what)
        return self.pointer.stdout.readline().strip()

    def pointer_command(self, command):
        self.pointer.stdin.write(command + "\n")
        self.pointer.stdin.flush()
        check(self.pointer_answer(command) == "ok", "the pointer client refused " + command)

    def views(self):
        """Every window on the desktop, as the compositor's tree gives them."""
        tree = json.loads(self.swaymsg("-r", "-t", "get_tree"))
        found, nodes = [], [tree]
        while nodes:
            node = nodes.pop()
            if node.get("pid"):
                found.append(node)
            nodes += node.get("nodes", []) + node.get("floating_nodes", [])
        return found

    def windows(self, pid, name, visible=True):
        return [str(view["id"]) for view in self.views() if view["pid"] == pid and
                view.get("name") == name and (view.get("visible") or not visible)]

    def rect(self, window):
        view = next((v for v in self.views() if str(v["id"]) == window), None)
        check(view, "window %s is gone" % window)
        rect = view["rect"]
        return rect["x"], rect["y"], rect["width"], rect["height"]

    def geometry(self, window):
        x, y, width, height = self.rect(window)
        return (self.pixels(x), self.pixels(y), self.pixels(width), self.pixels(height))

    def pixels(self, v):
        return int(v * self.output_scale + 0.5)

    def shot(self, window):
        """The window's screenshot, at the output's scale; it fails if the desktop shows
        through anywhere in a window that shows anything."""
        x, y, width, height = self.rect(window)
        return without_see_through(e2e.Picture(e2e.run_tool(as_user(
            ["grim", "-t", "ppm", "-g", "%d,%d %dx%d" % (x, y, width, height), "-"]),
            self.env).stdout))

    def click(self, window, x, y):
        """Clicks at screen pixel (x, y) of the window."""
        left, top, _, _ = self.rect(window)
        layout = self.output()
        self.pointer_command("move %d %d %d %d" % (
            round((left + x / self.output_scale) * POINTER_STEPS),
            round((top + y / self.output_scale) * POINTER_STEPS),
            layout["width"] * POINTER_STEPS, layout["height"] * POINTER_STEPS))
        self.pointer_command("click")
        self.park_pointer()

    def park_pointer(self):
        """The compositor draws the pointer into its screenshots: it waits on the desktop's
        top-left corner, off the window."""
        self.pointer_command("move 0 0 1 1")

    def focus(self, window):
        self.swaymsg("[con_id=%s]" % window, "focus")

    def keys(self, window, keys):
        """Types keys, xdotool's way ("alt+n", "Return"), into the window, focused first, on
        the keyboard the pointer client made at the start: its key map reached the compositor
        then, so a key needs no pause before it."""
        self.focus(window)
        self.pointer_command("key " + keys)

    def close_window(self, window):
        """Asks the window to close, as a close button does."""
        self.swaymsg("[con_id=%s]" % window, "kill")

    def disturbances(self):
        return [("the window covered by another window and uncovered", self.cover),
                ("the window hidden on another workspace and shown again",
                 self.hide_on_another_workspace)]

    def centre(self, window):
        self.swaymsg("[con_id=%s]" % window, "move", "position", "center")

    def cover(self):
        """Covers the middle of the desktop with another window for a while."""
        cover = subprocess.Popen(as_user(["foot", "sleep", "60"]), env=self.env,
                                 cwd=self.runtime, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        try:
            wait_until(lambda: [v for v in self.views() if v["pid"] == cover.pid],
                       "the covering window")
            time.sleep(HIDDEN_FOR)
        finally:
            e2e.end_process(cover)
        wait_until(lambda: not [v for v in self.views() if v["pid"] == cover.pid],
                   "the covering window to go")

    def hide_on_another_workspace(self):
        """Shows workspace 2 for a while, then the game's workspace again."""
        self.swaymsg("workspace", "2")
        time.sleep(HIDDEN_FOR)
        self.swaymsg("workspace", "1")

    def kill_server(self):
        """Kills the compositor at once, as a crash or a dropped session would."""
        e2e.end_process(self.server)

    def close(self):
        if self.pointer:
            self.pointer.stdin.close()
            try:
                self.pointer.wait(timeout=5)
            except subprocess.TimeoutExpired:
                e2e.end_process(self.pointer)
        if self.server.poll() is None:
            self.server.terminate()
            try:
                self.server.wait(timeout=5)
            except subprocess.TimeoutExpired:
                e2e.end_process(self.server)
        self.bus.close()
        self.log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)
