#!/usr/bin/env python3
"""Holds CMakePresets.json to what its presets say of themselves. Each
configure preset's description (what `cmake --list-presets` shows, and
HACKING.md's table of presets, which is made from it) names its build type,
its compiler and each option it sets, and the preset sets exactly those:

- "Debug build", "Release build with debug information", otherwise Release;
- "with g++" or "with clang++", a mingw-w64 or a cross toolchain's words,
  otherwise the default compiler and no toolchain;
- "warnings as errors", "linked fully statically", "AddressSanitizer and
  UndefinedBehaviorSanitizer", "gcov", each its option on, otherwise off.

Every preset builds with the generator, into the folder, that HACKING.md
says; each asks for compile_commands.json, which the lint target reads and
is not made without; the file asks for the CMake that CMakeLists.txt does.
Every test preset fails when it runs no test, shows a failing test's
output, and writes BUILD/junit.xml, which tests/check_time_limits.py reads;
a Windows one keeps wine's own messages out of the program's; one that
says it halts on the first report sets both sanitizers so.

Then it must reject planted copies, each with one such fault.

    check_presets.py SOURCE_DIR
"""
import copy
import json
import os
import re
import sys

# A description's words, the cache variable they name, and its value.
WORDS = [
    (r"\bDebug build\b", "CMAKE_BUILD_TYPE", "Debug"),
    (r"\bRelease build with debug information\b", "CMAKE_BUILD_TYPE", "RelWithDebInfo"),
    (r"\bwith g\+\+", "CMAKE_CXX_COMPILER", "g++"),
    (r"\bwith clang\+\+", "CMAKE_CXX_COMPILER", "clang++"),
    (r"\bwarnings as errors\b", "CMAKE_COMPILE_WARNING_AS_ERROR", "ON"),
    (r"\blinked fully statically\b", "SWF_VERSION_PATCH_STATIC", "ON"),
    (r"\bAddressSanitizer and UndefinedBehaviorSanitizer\b", "SWF_VERSION_PATCH_SANITIZE", "ON"),
    (r"\bgcov\b", "SWF_VERSION_PATCH_COVERAGE", "ON"),
]
# What a preset holds where its words name none of a variable's values.
UNSAID = {"CMAKE_BUILD_TYPE": "Release"}
# Set by every preset, for the lint, and named by no description.
EVERYWHERE = {"CMAKE_EXPORT_COMPILE_COMMANDS": "ON"}
# A toolchain's words, and the toolchain file they name.
TOOLCHAINS = [(r"^32-bit Windows .*\(mingw-w64\)", "cmake/mingw-i686.cmake"),
              (r"^64-bit Windows .*\(mingw-w64\)", "cmake/mingw-x86_64.cmake"),
              (r"\(Debian's [\w-]+ cross g\+\+\)", "cmake/.+-linux.cmake")]
HALTS = "halting on the first report"


def resolved(presets, name):
    """A preset with what it inherits put in, nearest first."""
    by_name = {p["name"]: p for p in presets}
    preset = by_name[name]
    parents = preset.get("inherits", [])
    merged = {}
    for parent in [parents] if isinstance(parents, str) else parents:
        for key, value in resolved(presets, parent).items():
            merged.setdefault(key, value)
            if isinstance(value, dict):
                merged[key] = dict(value, **merged[key])
    for key, value in preset.items():
        merged[key] = dict(merged[key], **value) if isinstance(value, dict) and key in merged else value
    return merged


def read(source, path):
    with open(os.path.join(source, path), encoding="utf-8") as file:
        return file.read()


def problems(presets, generator, wanted):
    """What the presets do that they do not say, or say and do not do;
    `generator` is HACKING.md's, `wanted` CMakeLists.txt's version of CMake
    (its three numbers, as text, the third perhaps None)."""
    found = []
    asked = presets.get("cmakeMinimumRequired", {})
    if [asked.get(k) for k in ("major", "minor", "patch")] != [int(n or 0) for n in wanted]:
        found.append(f"asks for CMake {asked}, where CMakeLists.txt asks for {'.'.join(n or '0' for n in wanted)}")
    configure = presets["configurePresets"]
    configured = {p["name"]: resolved(configure, p["name"]) for p in configure}
    for name in (p["name"] for p in configure if not p.get("hidden")):
        preset = configured[name]
        words, variables = preset["displayName"], preset.get("cacheVariables", {})
        if preset.get("generator") != generator:
            found.append(f"{name}: builds with {preset.get('generator')}, not {generator}")
        if preset.get("binaryDir") != "${sourceDir}/build/${presetName}":
            found.append(f"{name}: builds into {preset.get('binaryDir')}, not build/<preset name>")
        expected = dict(EVERYWHERE)
        for pattern, variable, value in WORDS:
            if re.search(pattern, words):
                expected[variable] = value
        for variable, value in UNSAID.items():
            expected.setdefault(variable, value)
        named = {variable for _, variable, _ in WORDS} | set(expected)
        for variable in sorted(named | set(variables)):
            # Unset is off, for an option as for a variable a description names.
            has, wants = variables.get(variable), expected.get(variable)
            if variable not in named:
                found.append(f"{name}: sets {variable}, which no word of its description names")
            elif (has or "OFF") != (wants or "OFF"):
                found.append(f"{name}: {variable} is {has or 'unset'}, where its description "
                             f"({words!r}) gives {wants or 'unset'}")
        toolchain = preset.get("toolchainFile", "").replace("${sourceDir}/", "")
        toolchains = [file for pattern, file in TOOLCHAINS if re.search(pattern, words)]
        if (toolchains and not re.fullmatch(toolchains[0], toolchain)) or (toolchain and not toolchains):
            found.append(f"{name}: built with the toolchain {toolchain or 'of none'}, where its "
                         f"description ({words!r}) names {toolchains[0] if toolchains else 'none'}")
    tests = presets["testPresets"]
    windows = {name for name, preset in configured.items() if "mingw" in preset.get("toolchainFile", "")}
    for name in (p["name"] for p in tests if not p.get("hidden")):
        preset = resolved(tests, name)
        output, execution = preset.get("output", {}), preset.get("execution", {})
        environment = preset.get("environment", {})
        if execution.get("noTestsAction") != "error":
            found.append(f"{name}: a run of no test passes")
        if output.get("outputOnFailure") is not True:
            found.append(f"{name}: a failing test's output is not shown")
        if output.get("outputJUnitFile") != "junit.xml":
            found.append(f"{name}: writes no BUILD/junit.xml for the check of the time limits")
        if (preset["configurePreset"] in windows) != (environment.get("WINEDEBUG") == "-all"):
            found.append(f"{name}: wine's messages are {environment.get('WINEDEBUG', 'all')}")
        halts = HALTS in configured[preset["configurePreset"]]["displayName"]
        for variable in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if halts != ("halt_on_error=1" in environment.get(variable, "").split(":")):
                found.append(f"{name}: {variable} is {environment.get(variable)!r}, halting said: {halts}")
    return found


def planted(presets):
    """Copies of the presets, each with one fault the check must name."""
    def configure(made, name):
        return next(p for p in made["configurePresets"] if p["name"] == name)

    def test(made, name):
        return next(p for p in made["testPresets"] if p["name"] == name)

    faults = [
        ("warnings as errors", lambda m: configure(m, "ci-gcc")["cacheVariables"].pop(
            "CMAKE_COMPILE_WARNING_AS_ERROR")),
        ("SWF_VERSION_PATCH_SANITIZE is OFF", lambda m: configure(m, "sanitize")["cacheVariables"].update(
            SWF_VERSION_PATCH_SANITIZE="OFF")),
        ("CMAKE_BUILD_TYPE is unset", lambda m: configure(m, "windows-x64")["cacheVariables"].pop(
            "CMAKE_BUILD_TYPE")),
        ("CMAKE_CXX_COMPILER is unset", lambda m: configure(m, "ci-clang")["cacheVariables"].pop(
            "CMAKE_CXX_COMPILER")),
        ("builds with None", lambda m: configure(m, "base").pop("generator")),
        ("a run of no test passes", lambda m: test(m, "base").pop("execution")),
        ("wine's messages are all", lambda m: test(m, "windows-x86")["environment"].pop("WINEDEBUG")),
        ("ASAN_OPTIONS", lambda m: test(m, "sanitize")["environment"].update(ASAN_OPTIONS="detect_leaks=1")),
        ("asks for CMake", lambda m: m["cmakeMinimumRequired"].update(patch=1)),
    ]
    for words, fault in faults:
        made = copy.deepcopy(presets)
        fault(made)
        yield words, made


def main(args):
    if len(args) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    source = args[0]
    presets = json.loads(read(source, "CMakePresets.json"))
    said = re.search(r"Each preset builds with (\w+) into `build/<preset name>`", read(source, "HACKING.md"))
    generator = said.group(1) if said else "(HACKING.md names none)"
    wanted = re.search(r"cmake_minimum_required\(VERSION (\d+)\.(\d+)(?:\.(\d+))?\)",
                       read(source, "CMakeLists.txt")).groups()
    found = problems(presets, generator, wanted)
    for problem in found:
        print(f"check_presets: {problem}", file=sys.stderr)
    for words, made in planted(presets):
        named = problems(made, generator, wanted)
        if not any(words in problem for problem in named):
            print(f"check_presets: a planted fault passed, which should say: {words}; it said: {named}",
                  file=sys.stderr)
            found.append(words)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
