"""Windows programs run under wine for the tests: a wine prefix of the test's own (its own HOME
and Windows user folders, made afresh and removed after), the DLLs of Qt for Windows and of the
compiler's runtime on wine's search path, and no dialog of wine's own (no offer to install its
.NET or browser engine). Wine ends with status 0 even when it could not run a program at all (a
32-bit program on a 64-bit wine, say): a test checks what the program did, never that alone."""
import os
import shutil
import subprocess
import tempfile

TIMEOUT = 120.0  # seconds making a prefix may take on a loaded machine


def wine_program():
    """The 64-bit wine: Debian's "wine" picks the 32-bit one first where both are installed."""
    for candidate in ("/usr/lib/wine/wine64", shutil.which("wine64"), shutil.which("wine")):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    raise SystemExit("wine is not installed (Debian packages wine and wine64)")


def windows_path(path):
    """A path of this machine as the Windows programs see it: wine's drive Z: is the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Prefix:
    """A wine prefix of its own, made when made, with everything it started ended on close."""

    def __init__(self, dll_folders=(), env=None):
        self.home = tempfile.mkdtemp(prefix="pairs-wine-")
        self.path = os.path.join(self.home, "prefix")
        self.wine = wine_program()
        self.env = dict(env if env is not None else os.environ)
        self.env.update({
            "HOME": self.home,
            "WINEPREFIX": self.path,
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "WINEPATH": ";".join(windows_path(folder) for folder in dll_folders),
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
        })
        self.env.pop("QT_QPA_PLATFORM", None)
        subprocess.run([self.wine, "wineboot", "--init"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT,
                       check=False)
        self.wait()
        if not os.path.isdir(os.path.join(self.path, "drive_c", "windows", "system32")):
            raise SystemExit("wine made no prefix in " + self.path)

    def local_app_data(self):
        """The folder %LOCALAPPDATA% names in this prefix, on this machine's side."""
        users = os.path.join(self.path, "drive_c", "users")
        user = next(name for name in os.listdir(users) if name != "Public")
        return os.path.join(users, user, "AppData", "Local")

    def command(self, program, *args):
        return [self.wine, program] + list(args)

    def wait(self):
        """Waits until every program of the prefix has ended, the wine server last."""
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=TIMEOUT, check=False)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=TIMEOUT, check=False,
                       stderr=subprocess.DEVNULL)
        shutil.rmtree(self.home, ignore_errors=True)
