#!/usr/bin/env python3
"""CI's gate on planted changes: .ci/plan runs the steps that what changed
covers, in a planted tree with a record of its last whole proof, and
tools/mutate sweeps the faults that the change could let through, on the
tree's own table, and makes its rules' faults on the lines of a planted
file of CI's own, as its record of them says.

    ci_gate_test.py SOURCE_DIR
"""
import importlib.machinery
import importlib.util
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing of the tree's tools/mutate cached in the tree
# The scripts run by their first line find this interpreter first, as a
# version manager's shim gives a script it starts, not the shim again at
# each of the plan's many runs.
os.environ["PATH"] = os.path.dirname(sys.executable) + os.pathsep + os.environ["PATH"]

ALL = {"documents", "suites", "release"}
HACKING = """# Developing

## Making a change

Prose a reader reads.

## Prerequisites

```sh
apt-get install -y cmake
```

## Building

```sh
cmake --preset release
```
"""


def git(tree, *words):
    return subprocess.run(["git", *words], cwd=tree, check=True, capture_output=True,
                          text=True).stdout


def planted_tree(source, work):
    tree = os.path.join(work, "tree")
    for folder in (".ci", "src", "tests"):
        os.makedirs(os.path.join(tree, folder))
    shutil.copy(os.path.join(source, ".ci", "plan"), os.path.join(tree, ".ci", "plan"))
    files = {"HACKING.md": HACKING, "README.md": "The tool, at https://example.org/a\n",
             "CMakeLists.txt": "project(x)\n",
             "src/patch.cc": "int x;\n", "tests/patch_test.cc": "int y;\n",
             "src/report.cc": 'const char* text = "a // b";\n',
             "src/disk.cc": "#include <windows.h>\n#define N 1\n",
             ".clang-tidy": "Checks: '*'\n", ".ci/run": "#!/bin/sh\n"}
    for name, text in files.items():
        with open(os.path.join(tree, name), "w", encoding="utf-8") as file:
            file.write(text)
    git(tree, "init", "--quiet")
    git(tree, "add", ".")
    git(tree, "-c", "user.name=t", "-c", "user.email=t@t", "commit", "--quiet", "-m", "base")
    return tree


def plan_said(tree, *args, env=None, cwd=None):
    return subprocess.run([os.path.join(tree, ".ci", "plan"), *args], cwd=cwd or tree, env=env,
                          check=True, capture_output=True, text=True).stdout


def steps_run(tree, *args, env=None, cwd=None):
    said = plan_said(tree, *args, env=env, cwd=cwd)
    lines = said.splitlines()
    if len(lines) != 3 or not all(line.startswith(("run ", "skip ")) for line in lines):
        raise AssertionError(f"plan said: {said!r}")
    return {line.split()[1].rstrip(":") for line in lines if line.startswith("run ")}


def check_plan(source, problems):
    work = tempfile.mkdtemp()
    try:
        tree = planted_tree(source, work)
        base = git(tree, "rev-parse", "HEAD").strip()
        record = os.path.join(tree, ".ci", "proven")

        def edit(name, old, new):
            path = os.path.join(tree, name)
            text = ""
            if os.path.exists(path):
                with open(path, encoding="utf-8") as file:
                    text = file.read()
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as file:
                file.write(text.replace(old, new) if old else text + new)

        cases = [
            ("nothing changed", None, set()),
            ("HACKING.md's prose", ("HACKING.md", "Prose a reader", "Prose one"), {"documents"}),
            ("HACKING.md's prerequisites", ("HACKING.md", "-y cmake", "-y cmake g++"), ALL),
            ("HACKING.md's build line", ("HACKING.md", "--preset release", "--preset debug"), ALL),
            ("README.md", ("README.md", "", "more\n"), {"documents", "release"}),
            ("a comment of src/", ("src/patch.cc", "", "// why\n"), {"documents", "suites"}),
            ("a comment between two words", ("src/patch.cc", "int x;", "int/* why */x;"),
             {"documents", "suites"}),
            ("a test's comment", ("tests/patch_test.cc", "", "/* why */\n"), {"documents", "suites"}),
            ("code of src/", ("src/patch.cc", "int x;", "int z;"), ALL),
            ("two words made one", ("src/patch.cc", "int x;", "intx;"), ALL),
            ("a test", ("tests/patch_test.cc", "int y;", "int y = 1;"), ALL),
            ("what a string says, as a comment would", ("src/report.cc", "// b", "// c"), ALL),
            ("a new source file", ("src/new.cc", "", "// why\n"), ALL),
            # Read as it stands: no header this machine lacks is looked for.
            ("a comment of Windows' code", ("src/disk.cc", "", "// why\n"), {"documents", "suites"}),
            ("a macro", ("src/disk.cc", "N 1", "N 2"), ALL),
            # What a compiler would take for a comment, outside C++.
            ("README's address", ("README.md", "/a", "/b"), {"documents", "release"}),
            (".clang-tidy", (".clang-tidy", "", "# why\n"), {"documents", "suites"}),
            ("the build", ("CMakeLists.txt", "", "# why\n"), ALL),
            ("CI's own script", (".ci/run", "", "# why\n"), ALL),
            ("the sweep's record", ("tools/mutate.lines", "", "{}\n"), {"documents"}),
            ("the sweep's first catchers", ("tools/mutate.killers", "", "{}\n"), {"documents"}),
            ("a file no rule names", ("notes/new.txt", "", "new\n"), ALL),
        ]
        for what, change, expected in cases:
            with open(record, "w", encoding="utf-8") as file:
                file.write(base + "\n")
            if change:
                edit(*change)
            got = steps_run(tree)
            if got != expected:
                problems.append(f"plan: {what} runs {sorted(got)}, not {sorted(expected)}")
            git(tree, "checkout", "--quiet", "--", ".")
            git(tree, "clean", "--quiet", "-fd", "--exclude=.ci/proven")
        # What CI prints of the plan, word for word; the same from any
        # folder of the tree; against a commit given in place of the record;
        # a wrong option refused with the usage.
        edit("HACKING.md", "Prose a reader", "Prose one")
        said = plan_said(tree)
        if said != (f"run documents: HACKING.md changed since {base[:12]}\n"
                    f"skip suites: nothing it covers changed since {base[:12]}\n"
                    f"skip release: nothing it covers changed since {base[:12]}\n"):
            problems.append(f"plan: for a change of HACKING.md's prose it said {said!r}")
        if steps_run(tree, cwd=os.path.join(tree, "src")) != {"documents"}:
            problems.append("plan: run from a folder of the tree, it does not read the tree's change")
        git(tree, "-c", "user.name=t", "-c", "user.email=t@t", "commit", "--quiet", "-am", "prose")
        prose = git(tree, "rev-parse", "HEAD").strip()
        if steps_run(tree, "--base", prose) != set():
            problems.append("plan: --base COMMIT does not compare with that commit, "
                            "but with the record")
        git(tree, "reset", "--quiet", "--hard", base)
        wrong = subprocess.run([os.path.join(tree, ".ci", "plan"), "--bogus"], cwd=tree,
                               capture_output=True, text=True)
        if wrong.returncode != 2 or ".ci/plan [--all] [--base COMMIT]" not in wrong.stderr:
            problems.append(f"plan: a wrong option ended {wrong.returncode}, saying {wrong.stderr!r}")
        # Where what changed cannot be told, everything runs: without a
        # compiler to read the code, a comment is a change of it.
        edit("src/patch.cc", "", "// why\n")
        bare = os.path.join(work, "bin")
        os.mkdir(bare)
        os.symlink(shutil.which("git"), os.path.join(bare, "git"))
        os.symlink(sys.executable, os.path.join(bare, "python3"))
        if steps_run(tree, env=dict(os.environ, PATH=bare)) != ALL:
            problems.append("plan: with no compiler to read the code, a comment does not run everything")
        git(tree, "checkout", "--quiet", "--", ".")
        os.remove(record)
        if steps_run(tree) != ALL:
            problems.append("plan: with no record of a whole proof, not everything runs")
        with open(record, "w", encoding="utf-8") as file:
            file.write("0" * 40 + "\n")
        if steps_run(tree) != ALL:
            problems.append("plan: with a record that is no commit of the tree, not everything runs")
        with open(record, "w", encoding="utf-8") as file:
            file.write(base + "\n")
        if steps_run(tree, "--all") != ALL:
            problems.append("plan: --all does not run everything")
    finally:
        shutil.rmtree(work)


def check_sweep(source, problems):
    loader = importlib.machinery.SourceFileLoader("mutate", os.path.join(source, "tools", "mutate"))
    spec = importlib.util.spec_from_loader("mutate", loader)
    mutate = importlib.util.module_from_spec(spec)
    loader.exec_module(mutate)
    killers = mutate.load_killers()
    sources = mutate.catchers_sources(source)
    faults = mutate.FAULTS

    def swept(*changed):
        return mutate.faults_to_sweep(faults, list(changed), killers, sources)

    # One file of src/: its faults on every platform they run on, and no others.
    in_patch = [f for f in faults if f.path == "src/patch.cc"]
    chosen = swept("src/patch.cc")
    if chosen != in_patch or not in_patch:
        problems.append(f"sweep: a change of src/patch.cc sweeps {len(chosen)} faults, not its "
                        f"{len(in_patch)}")
    in_disk = {f.platform for f in faults if f.path == "src/disk.cc"}
    if {f.platform for f in swept("src/disk.cc")} != in_disk or len(in_disk) < 2:
        problems.append("sweep: a change of src/disk.cc does not sweep its faults on each platform")
    # A test changed: the faults it catches, in files left unchanged.
    caught = [label for label, test in killers.items()
              if test.startswith("WindowsErrorTest.") and label.startswith("src/disk-win32.cc")]
    labels = {f.label for f in swept("tests/disk_win32_test.cc")}
    if not caught or not set(caught) <= labels:
        problems.append("sweep: a change of the test that catches src/disk-win32.cc's faults "
                        "does not sweep them")
    # How suites are built or run: the whole table.
    for changed in ("CMakeLists.txt", "tests/CMakeLists.txt", "CMakePresets.json",
                    "cmake/wine-run", "tools/mutate", "tests/test_support.h"):
        if len(swept(changed)) != len(faults):
            problems.append(f"sweep: a change of {changed} does not sweep the whole table")
    # A document alone: its own faults.
    if {f.path for f in swept("HACKING.md")} != {"HACKING.md"}:
        problems.append("sweep: a change of HACKING.md alone sweeps other files' faults")
    if swept():
        problems.append("sweep: no change sweeps faults")
    if swept("tools/mutate.killers", "tools/mutate.lines"):
        problems.append("sweep: a change of the sweep's records alone sweeps faults")
    # Every catcher the table's killers name is known by what it is made of.
    unknown = sorted({test for test in killers.values()
                      if mutate.catcher_name(test) not in sources})
    if unknown:
        problems.append(f"sweep: catchers not known by their files: {', '.join(unknown)}")
    check_rules(source, mutate, problems)
    check_catches(source, mutate, problems)


# A planted tree for a sweep's lanes: its one test sees the word that its
# one fault takes away, then does what the tree's sees.sh says.
PLANTED_PRESETS = {
    "version": 6,
    "configurePresets": [{"name": "ci-gcc", "binaryDir": "${sourceDir}/build/ci-gcc"}],
    "buildPresets": [{"name": "ci-gcc", "configurePreset": "ci-gcc"}],
    "testPresets": [{"name": "ci-gcc", "configurePreset": "ci-gcc",
                     "output": {"outputJUnitFile": "junit.xml"}}],
}
PLANTED_BUILD = """cmake_minimum_required(VERSION 3.25)
project(planted NONE)
enable_testing()
add_test(NAME sees_the_word COMMAND sh sees.sh WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(sees_the_word PROPERTIES TIMEOUT 3)
"""


def check_catches(source, mutate, problems):
    """A catch stands only where its test passes without the fault, with
    room under its time limit: in a tree whose test fails as it stands, or
    comes near its limit, the fault it catches is a problem, once the last
    of the platform's lanes has swept."""
    fault = mutate.Fault(mutate.LINUX, "words.txt", "a word lost", "good", "bad")
    with tempfile.TemporaryDirectory() as work:
        def sweep(name, sees, faults, catches):
            tree = os.path.join(work, name)
            os.makedirs(os.path.join(tree, "tests"))
            shutil.copy(os.path.join(source, "tests", "check_time_limits.py"),
                        os.path.join(tree, "tests"))
            for file, text in (("CMakePresets.json", json.dumps(PLANTED_PRESETS)),
                               ("CMakeLists.txt", PLANTED_BUILD), ("words.txt", "good\n"),
                               ("sees.sh", f"grep -qx good words.txt && {sees}\n")):
                with open(os.path.join(tree, file), "w", encoding="utf-8") as out:
                    out.write(text)
            said, killers = [], {}
            mutate.mutate(mutate.LINUX, faults, tree, said, killers, [], catches)
            return said, killers

        def lanes(count):
            catches = mutate.Catches()
            for _ in range(count):
                catches.join()
            return catches

        said, killers = sweep("sound", "true", [fault], lanes(1))
        if said or killers != {fault.label: "sees_the_word"}:
            problems.append(f"catches: a fault caught in a sound tree: {said}, {killers}")
        # Slept past half its limit: too near it, whatever the machine.
        said, _ = sweep("slow", "sleep 1.6", [fault], lanes(1))
        if len(said) != 1 or "near the time limit of sees_the_word" not in said[0]:
            problems.append(f"catches: a catch by a test near its time limit stands: {said}")
        broken = lanes(2)  # the second lane still sweeps as the first ends
        said, _ = sweep("broken", "false", [fault], broken)
        if said:
            problems.append(f"catches: proven before the last lane ended: {said}")
        said, _ = sweep("last", "false", [], broken)
        if len(said) != 1 or "fails sees_the_word" not in said[0] or fault.label not in said[0]:
            problems.append("catches: a catch by a test that fails without the fault stands: "
                            f"{said}")
        # Where the platform's whole suite passes in another step of the
        # run (--proven), the lanes prove nothing of their own: the same
        # broken tree, and nothing said.
        elsewhere = mutate.Catches(elsewhere=True)
        elsewhere.join()
        said, _ = sweep("elsewhere", "false", [fault], elsewhere)
        if said:
            problems.append(f"catches: proven again where the suite passes elsewhere: {said}")
        proven, rest = mutate.proven_platforms(["--unmarked", "--proven", "linux", "linux", "armhf"])
        if (proven, rest) != ({"linux"}, ["--unmarked", "linux", "armhf"]):
            problems.append(f"catches: --proven linux read as {proven}, the rest {rest}")
        by_platform = mutate.catches_by_platform(["linux", "armhf"], {"linux"})
        if {p: c.elsewhere for p, c in by_platform.items()} != {"linux": True, "armhf": False}:
            problems.append("catches: a platform not named by --proven taken as proven elsewhere")
        # A rule's fault runs alone first its own catcher and the tests that
        # caught its file's faults; a table's fault, only its own.
        rule = mutate.Fault(mutate.LINUX, "words.txt", "line 1, a line dropped: good", "good\n", "",
                            rule=("a line dropped", "good"))
        there = {"words.txt": ["sees_the_word", "sees_it_too"]}
        picks = [mutate.first_catchers(rule, {}, there), mutate.first_catchers(fault, {}, there),
                 mutate.first_catchers(rule, {rule.label: "its_own"}, there),
                 mutate.first_catchers(rule, {}, {"words.txt": [mutate.BLIND_TESTS[0]]})]
        if picks != [["sees_the_word", "sees_it_too"], [],
                     ["its_own", "sees_the_word", "sees_it_too"], []]:
            problems.append(f"catches: the tests run first for a rule's fault, a table's, a rule's "
                            f"caught before, and one after a blind test: {picks}")
        # A catch that named no test (ctest failed, saying no name) is
        # proven by the whole suite.
        unnamed = lanes(1)
        unnamed.add(None, fault.label)
        ran = []

        def run(command, cwd, log):
            ran.append(command)
            return int(command[0] == "ctest")  # built; the test fails

        mutate.prove_catches(mutate.LINUX, "ci-gcc", work, ["ctest"], unnamed, run, [])
        if ran[-1:] != [["ctest"]]:
            problems.append(f"catches: a catch that named no test proven by {ran[-1:]}")


# A planted script of CI's: a line each rule makes a fault on, and lines
# they make none on (a comment, a blank, the syntax's own); one line twice.
PLANTED = """#!/bin/sh
# a comment

if [ "$n" -lt 3 ] && run --strict; then
  echo one
fi
if ok; then
  echo one
fi
case "$x" in
  a | b) echo one ;;
esac
"""


# A planted Python script of CI's: its docstrings are a reader's text.
PLANTED_PYTHON = '''#!/usr/bin/env python3
"""What it does.

    planted --all
"""


def run():
    """Runs it."""
    return "--all"
'''


# A planted CMakeLists.txt: the build's rules, then the test rules, each
# under a condition of its own, then the coverage target.
PLANTED_CMAKE = """add_executable(tool main.cc)
enable_testing()
if(WIN32)
  add_test(NAME windows COMMAND w)
else()
  add_test(NAME posix COMMAND p)
endif()
if(NOT MINGW)
  add_test(NAME native COMMAND n)
elseif(CMAKE_CROSSCOMPILING)
  add_test(NAME crossed COMMAND c)
endif()
if(SWF_VERSION_PATCH_COVERAGE)
  add_custom_target(coverage COMMAND gcovr)
endif()
"""


def check_rules(source, mutate, problems):
    turned = 'if [ "$n" -lt 3 ] && run --strict; then'
    made = dict(mutate.rule_edits(turned))
    wanted = {"a line dropped": None,
              "a comparison or condition turned": 'if [ "$n" -le 3 ] && run --strict; then',
              "a number moved by one": 'if [ "$n" -lt 4 ] && run --strict; then',
              "a word of a list or an option dropped": 'if [ "$n" -lt 3 ] && run; then'}
    if made != wanted:
        problems.append(f"rules: on {turned!r} they make {made}, not {wanted}")
    if dict(mutate.rule_edits("set(P a)  # what uname -m says, 2 > 1")) != {"a line dropped": None}:
        problems.append("rules: a comment that ends a line is read as code")
    if dict(mutate.rule_edits("if(NOT count EQUAL columns)")).get(
            "a comparison or condition turned") != "if(count EQUAL columns)":
        problems.append("rules: CMake's NOT is not dropped")
    if mutate.SYNTAX.match("endforeach()") is None:
        problems.append("rules: the end of a CMake block swept as a line of its own")
    if dict(mutate.rule_edits("  a | b) echo one ;;")).get(
            "a word of a list or an option dropped") != "  b) echo one ;;":
        problems.append("rules: a case's first alternative is not dropped")
    ruled = [line for _, line in mutate.ruled_lines(PLANTED_PYTHON)]
    if ruled != ["def run():", '    return "--all"']:
        problems.append(f"rules: in a Python script they make faults on the lines {ruled}")
    platforms = mutate.line_platforms("CMakeLists.txt", PLANTED_CMAKE)
    ruled = {line.strip(): platforms[i]
             for i, line in mutate.ruled_lines(PLANTED_CMAKE, "CMakeLists.txt")}
    wanted = {"enable_testing()": "linux", "if(WIN32)": "linux",
              "add_test(NAME windows COMMAND w)": "windows",
              "add_test(NAME posix COMMAND p)": "linux", "if(NOT MINGW)": "linux",
              "add_test(NAME native COMMAND n)": "linux", "elseif(CMAKE_CROSSCOMPILING)": "linux",
              "add_test(NAME crossed COMMAND c)": "windows"}
    if ruled != wanted:
        problems.append(f"rules: in a CMakeLists.txt they make faults on the lines, under the "
                        f"platforms, {ruled}, not {wanted}")
    # A line whose result the cache keeps is configured afresh; another not.
    for line, afresh in (("find_program(GIT git)", True), ('set(X "" CACHE STRING "x")', True),
                         ("add_test(NAME posix COMMAND p)", False)):
        fault = mutate.Fault("linux", "CMakeLists.txt", "planted", line, "",
                             rule=("a line dropped", line))
        if mutate.configured_afresh(fault) != afresh:
            problems.append(f"rules: the fault on {line!r} is configured afresh: "
                            f"{not afresh}, not {afresh}")
    work = tempfile.mkdtemp()
    try:
        os.makedirs(os.path.join(work, ".ci"))
        with open(os.path.join(work, ".ci", "run"), "w", encoding="utf-8") as file:
            file.write(PLANTED)

        def faults(record, only=None):
            return mutate.rule_faults(work, ".ci/run", record, only)

        every = faults({})
        lines = {f.rule[1] for f in every}
        if lines != {turned, "echo one", "if ok; then", "a | b) echo one ;;", "case \"$x\" in"}:
            problems.append(f"rules: faults made on the lines {sorted(lines)}")
        for fault in every:
            (old, new), = fault.edits
            if PLANTED.count(old) != 1 or PLANTED.replace(old, new) == PLANTED:
                problems.append(f"rules: {fault.label}: its text does not stand once, or changes nothing")
        if sum(f.rule[1] == "echo one" for f in every) != 2:
            problems.append("rules: a line that stands twice is not swept where each stands")
        shown = faults({turned: "shown"})
        if any(f.rule[1] == turned for f in shown) or len(shown) >= len(every):
            problems.append("rules: a line recorded as shown is swept again")
        marked = [f for f in faults({turned: {"marked": {"a line dropped": "why"}}})
                  if f.rule[1] == turned]
        if [f.equivalent for f in marked] != ["why", None, None, None]:
            problems.append("rules: a line's marked rule is not made marked, or its others are")
        marked = [f for f in faults({turned: {"marked": {"a line dropped": "why"}, "shown": True}})
                  if f.rule[1] == turned]
        if [f.equivalent for f in marked] != ["why"]:
            problems.append("rules: a marked line shown is swept again beyond its mark")
        if {f.rule[1] for f in faults({}, {"esac", turned})} != {turned}:
            problems.append("rules: a change's lines alone are not all that is swept")
        # The record: a line all of whose faults were caught is shown; one
        # with a survivor (of one rule of four, or its only one) is not; a
        # line the file no longer has goes.
        caught = {f.label: f.rule[1] != "echo one" and f.rule != ("a number moved by one", turned)
                  for f in every}
        record = {".ci/run": {"a line gone": "shown", "if ok; then": {"marked": {"r": "why"}}}}
        written = os.path.join(work, "lines")
        mutate.record_lines(work, record, every, caught, written)
        with open(written, encoding="utf-8") as file:
            kept = json.load(file)[".ci/run"]
        if mutate.load_lines(work, written) != {".ci/run": kept}:
            problems.append("rules: the record is not read back as written")
        with open(written, "w", encoding="utf-8") as file:
            json.dump({".ci/gone": {}}, file)
        try:
            mutate.load_lines(work, written)
            problems.append("rules: a record of a file the tree no longer has is read")
        except SystemExit:
            pass
        if kept != {"if ok; then": {"marked": {"r": "why"}, "shown": True},
                    "a | b) echo one ;;": "shown", "case \"$x\" in": "shown"}:
            problems.append(f"rules: the record kept {kept}")
        # A change's added lines, told by git.
        git(work, "init", "--quiet")
        git(work, "add", ".")
        git(work, "-c", "user.name=t", "-c", "user.email=t@t", "commit", "--quiet", "-m", "base")
        with open(os.path.join(work, ".ci", "run"), "a", encoding="utf-8") as file:
            file.write("exit 3\n")
        if mutate.added_lines(work, "HEAD", ".ci/run") != {"exit 3"}:
            problems.append("rules: the lines a change added are not told")
    finally:
        shutil.rmtree(work)
    # A preset's toolchain file is read by the Linux suite's cross builds
    # (the machines' own toolchain column), or its rules' faults run under
    # the platform whose suite that preset builds.
    with open(os.path.join(source, "CMakePresets.json"), encoding="utf-8") as file:
        presets = json.load(file)["configurePresets"]
    with open(os.path.join(source, "cmake", "machines.txt"), encoding="utf-8") as file:
        crossed = {row.split("|")[5] for row in file.read().splitlines()
                   if row and not row.startswith("#")}
    for preset in presets:
        toolchain = preset.get("toolchainFile", "").replace("${sourceDir}/", "")
        platform = mutate.rule_platform(toolchain)
        if toolchain and toolchain not in crossed and mutate.PRESETS.get(platform) != preset["name"]:
            problems.append(f"rules: the faults of {toolchain}, which {preset['name']} alone "
                            f"reads, run under {mutate.PRESETS.get(platform)}")
    # Not CI's own; a record of CI's, which each landing moves.
    for path in ("README.md", ".ci/proven"):
        refused = subprocess.run([sys.executable, os.path.join(source, "tools", "mutate"),
                                  "--rules", path], capture_output=True, text=True)
        if refused.returncode != 2:
            problems.append(f"rules: --rules on {path}, no guard of CI's, is not refused")


def main(args):
    source = args[0]
    if shutil.which("git") is None:
        print("ci_gate_test: no git, which the planted trees are made with")
        return 1 if os.environ.get("CI") else 77  # CI installs it: a skip there hides a fault
    problems = []
    check_plan(source, problems)
    check_sweep(source, problems)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
