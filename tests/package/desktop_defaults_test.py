#!/usr/bin/env python3
"""The installed photos entry beside the viewers of the desktops Debian installs, with their
defaults lists as those desktops' packages install them, asked as the desktops ask:

  desktop_defaults_test.py PHOTOS_ENTRY

For every type the entry claims, `gio mime` (GNOME, Xfce, and GLib's file managers) and
`xdg-mime query default` name the desktop's viewer, never Pairs; a folder's opener is never
Pairs; and the mailcap that Debian's update-mime makes from the entries puts the viewer's line
before Pairs'. Each desktop gets data and config folders of the test's own, holding only its
viewer's entry, its list and the photos entry; the viewers are stand-ins of the same names.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Each desktop: XDG_CURRENT_DESKTOP, its viewer's entry and the types it opens, and the image
# lines of the defaults list its session package installs (None: it installs none).
IMAGE_TYPES = ("image/avif image/bmp image/gif image/heic image/heif image/jpeg image/png "
               "image/vnd.microsoft.icon image/x-portable-bitmap image/x-portable-graymap "
               "image/x-portable-pixmap image/x-xbitmap image/x-xpixmap").split()
LISTED = "bmp gif jpeg png x-portable-bitmap x-portable-graymap x-portable-pixmap x-xbitmap x-xpixmap"
DESKTOPS = [
    ("GNOME", "gnome-mimeapps.list", "org.gnome.eog", "eog"),       # Debian 12
    ("GNOME", "gnome-mimeapps.list", "org.gnome.Loupe", "loupe"),   # Debian 13
    ("KDE", "kde-mimeapps.list", "org.kde.gwenview", "gwenview"),
    ("XFCE", None, "org.xfce.ristretto", "ristretto"),
]


class Failure(Exception):
    pass


def run(command, env):
    done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=60)
    if done.returncode != 0:
        raise Failure("%s ended with status %d: %s" % (command, done.returncode, done.stderr))
    return done.stdout


def claimed_types(entry):
    line = re.search(r"(?m)^MimeType=(.*)$", open(entry).read())
    return [t for t in line.group(1).split(";") if t] if line else []


def desktop(work, photos_entry, name, listing, viewer, program):
    data = os.path.join(work, "data")
    apps = os.path.join(data, "applications")
    bin_dir = os.path.join(work, "bin")
    for folder in (apps, bin_dir, os.path.join(work, "home"), os.path.join(work, "config")):
        os.makedirs(folder)
    os.symlink("/usr/share/mime", os.path.join(data, "mime"))
    stand_in = os.path.join(bin_dir, program)
    with open(stand_in, "w") as script:
        script.write("#!/bin/sh\n")
    os.chmod(stand_in, 0o755)
    with open(os.path.join(apps, viewer + ".desktop"), "w") as entry:
        entry.write("[Desktop Entry]\nType=Application\nName=%s\nExec=%s %%U\nMimeType=%s;\n"
                    % (program, program, ";".join(IMAGE_TYPES)))
    shutil.copy(photos_entry, apps)
    if listing:
        with open(os.path.join(apps, listing), "w") as defaults:
            defaults.write("[Default Applications]\n")
            for kind in LISTED.split():
                defaults.write("image/%s=%s.desktop\n" % (kind, viewer))
    run(["update-desktop-database", apps], dict(os.environ))
    home = os.path.join(work, "home")
    env = {"PATH": bin_dir + ":/usr/sbin:/usr/bin:/sbin:/bin", "HOME": home, "XDG_DATA_DIRS": data,
           "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
           "XDG_CONFIG_HOME": os.path.join(home, ".config"),
           "XDG_CONFIG_DIRS": os.path.join(work, "config"), "XDG_CURRENT_DESKTOP": name,
           "LANG": "C.UTF-8"}
    return env, apps


def check_desktop(photos_entry, row):
    name, listing, viewer, program = row
    types = claimed_types(photos_entry)
    if not types or "inode/directory" in types:
        raise Failure("the photos entry claims %s" % types)
    photos_id = os.path.basename(photos_entry)
    # No space in it: xdg-mime splits its folders at spaces.
    work = tempfile.mkdtemp(prefix="pairs-defaults.")
    try:
        env, apps = desktop(work, photos_entry, name, listing, viewer, program)
        for kind in types:
            told = run(["gio", "mime", kind], env).splitlines()[0]
            if viewer + ".desktop" not in told:
                raise Failure("%s, %s: gio mime says %r" % (name, kind, told))
            told = run(["xdg-mime", "query", "default", kind], env).strip()
            if told != viewer + ".desktop":
                raise Failure("%s, %s: xdg-mime names %r" % (name, kind, told))
        folder = run(["xdg-mime", "query", "default", "inode/directory"], env).strip()
        if folder == photos_id:
            raise Failure("%s: Pairs opens folders" % name)
        # Debian's update-mime, which reads its folders from nowhere but its own text: a copy
        # of it reads this desktop's entries and no package's mailcap lines, and writes its
        # mailcap into the home folder.
        update_mime = os.path.join(work, "update-mime")
        with open(update_mime, "w") as copy:
            copy.write(open("/usr/sbin/update-mime").read()
                       .replace('"/usr/share/applications"', '"%s"' % apps)
                       .replace('"/usr/lib/mime/packages"', '"%s"' % os.path.join(work, "none")))
        run(["perl", update_mime, "--local"], env)
        mailcap = open(os.path.join(env["HOME"], ".mailcap")).read().splitlines()
        for kind in types:
            first = next((line for line in mailcap if line.startswith(kind + ";")), "")
            if program + " " not in first:
                raise Failure("%s, %s: the mailcap's first line is %r" % (name, kind, first))
        print("%s with %s: %d photo types open in the viewer (gio, xdg-mime, mailcap)"
              % (name, viewer, len(types)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    failures = 0
    for row in DESKTOPS:
        try:
            check_desktop(os.path.abspath(argv[1]), row)
        except Failure as failure:
            print("FAILED: %s" % failure)
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
