#!/usr/bin/env python3
"""Runs a GoogleTest program built for Windows under wine, in a prefix of its own:
  run_under_wine.py DLL_FOLDERS PROGRAM [ARGS...]
DLL_FOLDERS (separated by ":") are where the program's DLLs are. The suite passes only when the
program wrote its XML report and the report counts tests run and none failed: wine's own exit
status says nothing when the program never ran."""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine  # noqa: E402


def main(argv):
    folders, program, args = argv[1].split(":"), argv[2], argv[3:]
    prefix = wine.Prefix(folders)
    try:
        report = os.path.join(prefix.home, "report.xml")
        status = subprocess.run(
            prefix.command(program, "--gtest_output=xml:" + wine.windows_path(report), *args),
            env=prefix.env, stdin=subprocess.DEVNULL, cwd=tempfile.mkdtemp(dir=prefix.home),
            timeout=600).returncode
        if not os.path.exists(report):
            print("%s wrote no report under wine (status %d): it did not run" % (program, status))
            return 1
        with open(report, encoding="utf-8") as xml:
            totals = re.search(r'<testsuites tests="(\d+)" failures="(\d+)" disabled="\d+" '
                               r'errors="(\d+)"', xml.read())
        if not totals:
            print("the report of %s has no totals" % program)
            return 1
        tests, failures, errors = map(int, totals.groups())
        print("under wine: %d tests, %d failures, %d errors; status %d" %
              (tests, failures, errors, status))
        return 0 if tests > 0 and failures == 0 and errors == 0 and status == 0 else 1
    finally:
        prefix.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
