"""An X display of the tests' own: an Xvfb server, the X tools pointed at it, and a window asked
to close as a window manager asks. Every row that plays on X takes its display from here."""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "common")]
import e2e_harness as e2e  # noqa: E402
from e2e_harness import Picture, check, end_process, run_tool, wait_until  # noqa: E402


class Screen:
    """An Xvfb server of our own, and the X tools pointed at it; the programs started on it have
    a home folder, XDG folders and a session bus of the screen's own."""

    output_scale = 1  # X draws every window at the scale the program chose
    frames_sharp = True
    # With no compositor keeping the window's pixels, uncovering it makes the game paint the
    # board anew: the new game's, face down.
    boards_after_a_repaint = ["a new face-down board"]

    def __init__(self, size="1280x1024"):
        self.runtime = tempfile.mkdtemp(prefix="pairs-e2e-xdg-")
        os.chmod(self.runtime, 0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        self.env.pop("QT_QPA_PLATFORM", None)
        e2e.own_home(self.env, os.path.join(self.runtime, "home"))
        self.bus = None
        try:
            self.bus = e2e.SessionBus(self.runtime, self.env)
            self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
            self.start_server(size)
        except BaseException:
            self.close()
            raise

    def start_server(self, size):
        """Xvfb on a display number it picks itself, one whose lock file and sockets are all
        free: the abstract socket too, which X clients try first, and which a server in another
        folder tree (a chroot, whose lock files are out of sight) may hold for the same number."""
        read_end, write_end = os.pipe()
        try:
            self.server = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size + "x24", "-noreset",
                 "-nolisten", "tcp"], pass_fds=[write_end], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
        finally:
            os.close(write_end)
        try:
            self.env["DISPLAY"] = ":" + e2e.read_line(read_end, "Xvfb's display number", 10)
        finally:
            os.close(read_end)
        wait_until(self.answers, "Xvfb to answer", 10)

    def answers(self):
        return run_tool(["xdpyinfo"], self.env, check_status=False).returncode == 0

    def run(self, *args):
        return run_tool(list(args), self.env, text=True).stdout

    def make_folder(self):
        return tempfile.mkdtemp(prefix="pairs-e2e-")

    def start(self, args, folder, env, stderr=None):
        """Starts a program on this display in folder, its cores (if it dumps one) written there."""
        return subprocess.Popen(args, cwd=folder, env=dict(self.env, **env), stderr=stderr,
                                preexec_fn=e2e.allow_core_files)

    def stop_server(self):
        """Ends Xvfb so that it removes its lock file: a killed server leaves it behind, and
        enough of them fill every display number."""
        e2e.stop_process(self.server)

    def close(self):
        if hasattr(self, "server"):
            self.stop_server()
        if self.bus:
            self.bus.close()
        shutil.rmtree(self.runtime, ignore_errors=True)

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

    def focus(self, window):
        self.run("xdotool", "windowfocus", "--sync", window)

    def keys(self, window, keys):
        """Types keys, xdotool's names ("alt+n", "Right", "space"), into the window."""
        self.focus(window)
        self.run("xdotool", "key", keys)

    def close_window(self, window):
        close_window(self.env["DISPLAY"], int(window))

    def disturbances(self):
        return [("the window covered and uncovered", self.cover)]

    def cover(self):
        """Covers the middle of the screen with another window, and closes it once it shows."""
        cover = subprocess.Popen(["xlogo", "-geometry", "300x300+400+200"], env=self.env)
        try:
            # xlogo tells no process id: it is the one window of that name on our screen.
            wait_until(lambda: run_tool(["xdotool", "search", "--onlyvisible", "--name", "^xlogo$"],
                                        self.env, check_status=False, text=True).stdout.split(),
                       "the covering window")
        finally:
            end_process(cover)

    def kill_server(self):
        """Kills the X server at once, as a crash or a dropped session would."""
        self.server.kill()
        self.server.wait()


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
