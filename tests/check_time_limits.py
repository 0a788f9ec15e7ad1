#!/usr/bin/env python3
"""Fails unless every test of a build has a time limit of its own that leaves
room for a slower machine: at least FACTOR times what the test took in the
build's last run, as ctest recorded it in JUnit form (the test presets
write BUILD/junit.xml). A machine is seldom idle, and a limit that an
ordinary run comes near fails CI by chance; a test with no limit of its own
gets ctest's 25 minutes, which a hung test would stall the run for.

    check_time_limits.py BUILD [FACTOR]

FACTOR is 2: a run twice as slow as the one measured still passes. The
limits themselves are set to many times a test's time on an idle machine;
for the tests that build (the label "builds", set where each test is
added), which take longest and vary most between machines, at least three
times what they took on the slowest machine measured, so that a limit
tightened shows on a fast machine too. A test so labelled that has no such
time below fails the check: it would otherwise be held to nothing.
"""
import json
import os
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

DEFAULT_FACTOR = 2.0
# What the tests that build took, beside the rest of an idle suite, on the
# slowest machine CI has run on (2 cores, 2026-12-14); each one's limit is
# at least three times that, whatever this machine takes. The last two were
# first measured on a machine five times faster (2026-12-15): their figures
# are five times what they took there, the ratio of the first two.
SLOWEST_IDLE = {"every_build_is_hardened": 90, "banner_prints_configured_addresses": 16,
                "packages_follow_the_version": 30, "windows_program_seen_from_linux": 300}
SLOWEST_FACTOR = 3.0
BUILDS = "builds"


def main(args):
    if len(args) not in (1, 2):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    build = args[0]
    factor = float(args[1]) if len(args) == 2 else DEFAULT_FACTOR
    listed = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                            check=True, capture_output=True, text=True).stdout
    limits = {}
    building = set()
    for test in json.loads(listed)["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        limits[test["name"]] = properties.get("TIMEOUT")
        if BUILDS in properties.get("LABELS", []):
            building.add(test["name"])
    report = os.path.join(build, "junit.xml")
    try:
        cases = ElementTree.parse(report).getroot().iter("testcase")
    except (OSError, ElementTree.ParseError) as error:
        print(f"check_time_limits: no run of the suite to measure ({error})", file=sys.stderr)
        return 1
    taken = {case.get("name"): float(case.get("time") or 0) for case in cases}
    problems = [f"{name}: no time limit of its own" for name, limit in sorted(limits.items())
                if limit is None]
    problems += [f"{name}: labelled {BUILDS}, but no time on the slowest machine is kept "
                 f"for it here (SLOWEST_IDLE)" for name in sorted(building - set(SLOWEST_IDLE))]
    problems += [f"{name}: a time on the slowest machine is kept for it, but it is not "
                 f"labelled {BUILDS}" for name in sorted(set(limits) & set(SLOWEST_IDLE) - building)]
    for name, seconds in sorted(taken.items()):
        limit = limits.get(name)
        if limit is not None and limit < factor * seconds:
            problems.append(f"{name}: took {seconds:.1f} s, and its limit of {limit:g} s "
                            f"is less than {factor:g} times that")
        measured = SLOWEST_IDLE.get(name) if name in building else None
        if limit is not None and measured and limit < SLOWEST_FACTOR * measured:
            problems.append(f"{name}: took {measured:g} s on the slowest machine measured, "
                            f"and its limit of {limit:g} s is less than "
                            f"{SLOWEST_FACTOR:g} times that")
    for problem in problems:
        print(f"check_time_limits: {problem}", file=sys.stderr)
    if not problems:
        slowest = max(taken.items(), key=lambda item: item[1] / (limits.get(item[0]) or 1),
                      default=None)
        if slowest:
            print(f"check_time_limits: {len(taken)} tests within their limits; the nearest, "
                  f"{slowest[0]}, took {slowest[1]:.1f} s of {limits[slowest[0]]:g} s")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
