#!/usr/bin/env python3
"""Fails unless a build that tools/mutate sweeps registers every test that
caught one of its faults (tools/mutate.killers, by each fault's platform),
and every test that runs a file the rules sweep under that platform's
suite (tools/mutate.lines: their catches are recorded by line, not by
test): a test dropped from the suite, or left to
another build, takes its catches with it, and a fault it alone caught
would pass unseen.

    check_catches.py SOURCE_DIR BUILD_DIR

The build is known by its folder, a preset's binaryDir; one of a preset
that no sweep runs skips (77).
"""
import importlib.machinery
import importlib.util
import json
import os
import subprocess
import sys


def main(args):
    if len(args) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    source, build = (os.path.abspath(a) for a in args)
    sys.dont_write_bytecode = True  # nothing cached in the tree's tools/
    loader = importlib.machinery.SourceFileLoader("mutate", os.path.join(source, "tools", "mutate"))
    mutate = importlib.util.module_from_spec(importlib.util.spec_from_loader("mutate", loader))
    loader.exec_module(mutate)
    with open(os.path.join(source, "CMakePresets.json"), encoding="utf-8") as file:
        presets = {p["name"]: p for p in json.load(file)["configurePresets"]}

    def folder(name, of=None):  # its binaryDir, its own or one it inherits
        preset = presets[name]
        if "binaryDir" in preset:
            return os.path.abspath(preset["binaryDir"].replace("${sourceDir}", source)
                                   .replace("${presetName}", of or name))
        inherited = preset.get("inherits", [])
        for parent in [inherited] if isinstance(inherited, str) else inherited:
            found = folder(parent, of or name)
            if found:
                return found
        return None

    swept = [platform for platform, preset in mutate.PRESETS.items() if folder(preset) == build]
    if not swept:
        print(f"check_catches: {build} is no build of a preset that tools/mutate sweeps")
        return 77
    platform, = swept
    with open(os.path.join(source, "tools", "mutate.killers"), encoding="utf-8") as file:
        killers = json.load(file)
    faults = {fault.label: fault.platform for fault in mutate.FAULTS}
    wanted = {}
    for label, test in killers.items():
        if faults.get(label) == platform:
            wanted.setdefault(test, []).append(label)
    record = mutate.load_lines(source)
    for test, made_of in mutate.catchers_sources(source).items():
        # Told by the file's own suite, not by the CMake conditions around
        # the test, which a fault may turn.
        ruled = sorted(path for path in made_of
                       if path in record and mutate.rule_platform(path) == platform)
        if ruled:
            wanted.setdefault(test, []).append(f"the rules' faults of {ruled[0]}")
    # And the checks of what the suite registers, this one among them.
    for test in mutate.REGISTRY_TESTS:
        wanted.setdefault(test, []).append("what the suite registers")
    listed = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                            check=True, capture_output=True, text=True).stdout
    # A parameterised GoogleTest test is listed with its parameter after "  #".
    registered = {test["name"].split("  # ")[0] for test in json.loads(listed)["tests"]}
    missing = sorted(set(wanted) - registered)
    for test in missing:
        print(f"check_catches: {test} is not registered in {build}, yet caught "
              f"{len(wanted[test])} of the {platform} faults, such as: {wanted[test][0]}",
              file=sys.stderr)
    if not missing:
        print(f"check_catches: the {len(wanted)} tests that caught the {platform} faults are "
              f"all registered")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
