#!/usr/bin/env python3
"""Fails unless each test of a build whose script can skip (exits 77 off
CI where what it needs is missing) is registered with SKIP_RETURN_CODE 77,
so that ctest reports the skip as one, not as a failure, and no other test
is. A test's script is the first file of the source tree its command names.

    check_skips.py SOURCE_DIR BUILD_DIR
"""
import json
import os
import re
import subprocess
import sys

SKIPS = re.compile(r"\b(?:exit|return|else) 77\b")


def main(args):
    if len(args) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    source, build = (os.path.join(os.path.abspath(a), "") for a in args)
    listed = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                            check=True, capture_output=True, text=True).stdout
    problems = []
    run_scripts = skipping = 0
    for test in json.loads(listed)["tests"]:
        scripts = [a for a in test.get("command", []) if a.startswith(source)
                   and not a.startswith(build) and os.path.isfile(a)]
        if not scripts:
            continue
        with open(scripts[0], encoding="utf-8", errors="replace") as file:
            skips = bool(SKIPS.search(file.read()))
        code = {p["name"]: p["value"] for p in test.get("properties", [])}.get("SKIP_RETURN_CODE")
        script = os.path.relpath(scripts[0], source)
        run_scripts += 1
        skipping += skips
        if skips and code != 77:
            problems.append(f"{test['name']}: {script} exits 77 to skip, but the test's "
                            f"SKIP_RETURN_CODE is {code}")
        elif not skips and code is not None:
            problems.append(f"{test['name']}: {script} never skips, but the test has "
                            f"SKIP_RETURN_CODE {code}")
    for problem in problems:
        print(f"check_skips: {problem}", file=sys.stderr)
    if not problems:
        print(f"check_skips: {run_scripts} tests run a script of the tree; the {skipping} "
              f"whose script can skip have SKIP_RETURN_CODE 77, and none else")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
