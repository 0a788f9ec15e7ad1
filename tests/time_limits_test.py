#!/usr/bin/env python3
"""check_time_limits.py rejects what it exists to reject. A planted build
holds one test of each name the check keeps a slowest machine's time for,
labelled "builds", each limited to three times that time, and a plain
test, with a run of them recorded in junit.xml. That build passes; each
change below, made alone, must fail the check and name its test:

- a test that builds, its limit one second under three times its time;
- a test that builds, no longer labelled so;
- a test labelled "builds" that the check keeps no time for;
- a test whose run took more than half its limit;
- a test with no limit of its own.

    time_limits_test.py SOURCE_DIR
"""
import importlib.machinery
import importlib.util
import os
import subprocess
import sys
import tempfile


def load(path):
    sys.dont_write_bytecode = True  # no __pycache__ in the tree, which a clone must keep clean
    loader = importlib.machinery.SourceFileLoader("check_time_limits", path)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


def build(folder, tests, taken):
    """Configures a project in folder whose tests are `tests` (name: its
    properties, as CMake words) and writes a junit.xml of runs that took
    `taken` (name: seconds)."""
    lines = ["cmake_minimum_required(VERSION 3.25)", "project(planted NONE)", "enable_testing()"]
    for name, properties in tests.items():
        lines.append(f"add_test(NAME {name} COMMAND true)")
        if properties:
            lines.append(f"set_tests_properties({name} PROPERTIES {properties})")
    source = os.path.join(folder, "source")
    os.makedirs(source, exist_ok=True)
    with open(os.path.join(source, "CMakeLists.txt"), "w", encoding="utf-8") as file:
        file.write("\n".join(lines) + "\n")
    binary = os.path.join(folder, "build")
    subprocess.run(["cmake", "--fresh", "-S", source, "-B", binary], check=True,
                   capture_output=True)
    cases = "".join(f'<testcase name="{name}" time="{seconds}"/>' for name, seconds in taken.items())
    with open(os.path.join(binary, "junit.xml"), "w", encoding="utf-8") as file:
        file.write(f"<testsuite>{cases}</testsuite>\n")
    return binary


def main(args):
    source = args[0]
    script = os.path.join(source, "tests", "check_time_limits.py")
    check = load(script)
    slowest = check.SLOWEST_IDLE
    if not slowest:
        print("time_limits_test: check_time_limits.py keeps no slowest machine's times")
        return 1
    # The rule, stated here and not taken from the script: three times.
    floor = {name: 3 * seconds for name, seconds in slowest.items()}
    good = {name: f"TIMEOUT {limit:g} LABELS {check.BUILDS}" for name, limit in floor.items()}
    good["plain"] = "TIMEOUT 60"
    taken = {name: 1 for name in good}
    first = sorted(slowest)[0]
    changes = {f"{name}'s limit tightened": (
        dict(good, **{name: f"TIMEOUT {floor[name] - 1:g} LABELS {check.BUILDS}"}), taken, name)
        for name in sorted(slowest)}
    changes.update({
        f"{first} not labelled": (dict(good, **{first: f"TIMEOUT {floor[first]:g}"}), taken, first),
        "a test labelled but kept no time for": (
            dict(good, unknown=f"TIMEOUT 600 LABELS {check.BUILDS}"), dict(taken, unknown=1),
            "unknown"),
        "a run near its limit": (good, dict(taken, plain=31), "plain"),
        "a test without a limit": (dict(good, plain=""), taken, "plain"),
    })
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        def checked(tests, runs):
            binary = build(folder, tests, runs)
            return subprocess.run([sys.executable, script, binary], capture_output=True,
                                  text=True)

        passed = checked(good, taken)
        if passed.returncode != 0:
            problems.append(f"the planted build's limits fail: {passed.stderr.strip()}")
        for change, (tests, runs, name) in changes.items():
            result = checked(tests, runs)
            if result.returncode == 0 or f"check_time_limits: {name}:" not in result.stderr:
                problems.append(f"{change}: passed, or failed without naming {name}: "
                                f"{result.stderr.strip()}")
    for problem in problems:
        print(f"time_limits_test: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
