#!/usr/bin/env python3
"""Runs the instructions that README, HACKING.md and the manual page give,
as a reader who copies them would.

- Every console example (`$ ` commands with the output they show, and the
  exit status in brackets where it is not 0), of README, HACKING.md and the
  manual page's EXAMPLES as `man` shows them, runs through cram, each in a
  fresh folder of the files the examples name, with the built tool
  installed as README says and first on PATH.
- README's install command runs into a scratch DESTDIR, from a folder where
  its build path leads to this build, and each file must lie where README
  says; the page is read before installing and after, as README says.
- Every command of an `sh` block runs here, or CI runs it as written, or it
  is one of the few kinds that cannot run here, each with its reason below
  and checked as far as it can be. A command that nothing runs fails.
- Every `cmake --workflow --preset NAME` named anywhere names a workflow.
(The running text, outside the blocks, is running_text_test.py's.)

    instructions_test.py SOURCE_DIR BUILD_DIR CRAM

Exits 77 (a skip) when cram is missing and CI is not set; with CI set, that
fails.
"""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

DOCUMENTS = ("README.md", "HACKING.md")

# The files the examples work on, made afresh for each: movies of versions
# 8, 10 and 6, files that are no movie, and two downloads' checksums of
# which one was fetched.
SETUP = r"""
cp "$SWF_SAMPLE" source.swf
cp source.swf intro.swf
printf '\012' | dd of=intro.swf bs=1 seek=3 conv=notrunc status=none
printf 'some notes\n' > notes.txt
mkdir -p movies/old
cp source.swf movies/intro.swf
cp source.swf movies/old/menu.swf
printf '\006' | dd of=movies/old/menu.swf bs=1 seek=3 conv=notrunc status=none
printf 'not a movie\n' > movies/outro.swf
printf 'a download\n' > swf-version-patch-20110919.2000-win64.zip
sha256sum swf-version-patch-20110919.2000-win64.zip > SHA256SUMS
echo "$(printf 'another download\n' | sha256sum | cut -c1-64)  swf-version-patch_20110919.2000_amd64.deb" >> SHA256SUMS
"""

# The kinds of command that cannot run inside the suite, and why.
WORKFLOW = ("builds, tests and packages a whole preset: .ci/run runs the test "
            "command's workflows, and tools/dist the steps of every one that ships")
MUTATE = "a part of tools/mutate, which .ci/run runs whole; here its words are checked"
SETUP_QEMU = "sets up the machine as root; tools/setup-wine32, which .ci/run runs, runs it"


def fail(text):
    print(f"instructions_test: {text}", file=sys.stderr)
    sys.exit(1)


def read(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


def section(text, heading):
    """The text under `heading` (a whole line), up to the next heading of its
    level or above outside a fenced block, as tools/doc-block reads it."""
    level = heading.index(" ")
    lines = text.splitlines(keepends=True)
    if heading + "\n" not in lines:
        fail(f'no section "{heading}"')
    taken, fenced = [], False
    for line in lines[lines.index(heading + "\n") + 1:]:
        if line.startswith("```"):
            fenced = not fenced if line.strip() == "```" or not fenced else fenced
        elif not fenced and re.match(rf"#{{1,{level}}} ", line):
            break
        taken.append(line)
    return "".join(taken)


def blocks(text, kind):
    return re.findall(rf"^```{kind}\n(.*?)^```$", text, re.M | re.S)


def commands(block):
    """A shell block's commands, continuation lines joined, comments left out."""
    found = []
    for line in re.sub(r"\\\n\s*", "", block).splitlines():
        line = re.sub(r"(^|\s)#.*$", "", line).strip()
        if line:
            found.append(line)
    return found


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def manual_examples(source):
    """The EXAMPLES of the manual page as man shows them: each example's lines."""
    shown = run(["man", "-l", os.path.join(source, "src/swf-version-patch.1")],
                env=dict(os.environ, MANWIDTH="200", MAN_KEEP_FORMATTING="", LC_ALL="C.UTF-8"))
    if shown.returncode != 0:
        fail(f"man shows no page:\n{shown.stderr}")
    text = re.search(r"^EXAMPLES\n(.*?)^\S", shown.stdout, re.M | re.S)
    if not text:
        fail("the manual page has no EXAMPLES")
    examples, current = [], None
    for line in text.group(1).splitlines():
        if line.startswith(" " * 14) and (line.strip().startswith("$ ") or current is not None):
            if line.strip().startswith("$ ") and current is None:
                current = []
                examples.append(current)
            current.append(line[14:])
        elif not line.strip() and current is not None:
            current = None
        elif line.strip():
            current = None
    return ["\n".join(example) + "\n" for example in examples]


def commands_ci_runs(source):
    """The commands that CI's scripts take from the documents, as
    tools/doc-block gives them to those scripts."""
    runs = set()
    for script in (".ci/run", ".ci/bare-machine"):
        for document, heading, number in re.findall(
                r"tools/doc-block (\S+) '([^']+)'(?: (\d+))?", read(os.path.join(source, script))):
            given = run([os.path.join(source, "tools/doc-block"), os.path.join(source, document),
                         heading] + ([number] if number else []))
            if given.returncode != 0:
                fail(f"{script} reads no block of {document} under {heading}:\n{given.stderr}")
            runs.update(commands(given.stdout))
    return runs


def check_sh_blocks(source, scratch):
    """Each command of every sh block: run here, run by CI as written, or of a kind that cannot."""
    ci = read(os.path.join(source, ".ci/run"))
    ci_lines = [line.strip() for line in ci.splitlines()]
    by_ci = commands_ci_runs(source)
    presets = json.loads(read(os.path.join(source, "CMakePresets.json")))
    workflows = {w["name"] for w in presets["workflowPresets"]}
    configured = built = 0
    for document in DOCUMENTS:
        text = read(os.path.join(source, document))
        for name in re.findall(r"cmake --workflow --preset ([a-z0-9][a-z0-9.-]*)", text):
            if name not in workflows:
                fail(f"{document} names a workflow that does not exist: {name}")
        for block in blocks(text, "sh"):
            for command in commands(block):
                words = shlex.split(command)
                if "--target demo" in command:
                    build_as_written(source, scratch, command)
                    built += 1
                    continue
                if words[:2] == ["cmake", "--preset"]:
                    configure(source, scratch, words)
                    configured += 1
                    continue
                if command in by_ci or command in ci_lines:
                    continue
                if words[:2] == ["cmake", "--install"]:
                    continue  # run by check_install
                if words[:3] == ["cmake", "--workflow", "--preset"] and len(words) == 4:
                    print(f"{document}: `{command}` {WORKFLOW}")
                elif words[0] == "tools/mutate":
                    # Its words, as it takes them, without the sweep; not
                    # --check, which a fault under tools/mutate would fail.
                    checked = run([os.path.join(source, "tools/mutate"), "--list"]
                                  + [w for w in words[1:] if w != "--check"])
                    if checked.returncode != 0:
                        fail(f"{document}: `{command}` is refused:\n{checked.stdout}{checked.stderr}")
                    print(f"{document}: `{command}` is {MUTATE}")
                elif words == ["tools/setup-qemu"] and "setup-qemu" in read(
                        os.path.join(source, "tools/setup-wine32")):
                    print(f"{document}: `{command}` {SETUP_QEMU}")
                else:
                    fail(f"{document}: nothing runs the command `{command}`")
    if built != 1:
        fail(f"{built} build lines with the demo, not README's one")
    return configured


def copy_tree(source, scratch):
    """A copy of the source tree as a clone holds it: no build, no downloads."""
    tree = os.path.join(scratch, "tree")
    shutil.rmtree(tree, ignore_errors=True)
    shutil.copytree(source, tree, symlinks=True,
                    ignore=shutil.ignore_patterns(".git", "build", "dist"))
    return tree


def configure(source, scratch, words):
    """A configuring command, run in a copy of the tree: each -D value must reach the cache."""
    tree = copy_tree(source, scratch)
    done = run(words, cwd=tree)
    if done.returncode != 0:
        fail(f"`{shlex.join(words)}` fails:\n{done.stdout}{done.stderr}")
    cache = read(os.path.join(tree, "build", words[2], "CMakeCache.txt"))
    for word in words[3:]:
        name, _, value = word[2:].partition("=")
        # A name the project does not know is cached untyped.
        if not re.search(rf"^{re.escape(name)}:(?!UNINITIALIZED)\w+={re.escape(value)}$",
                         cache, re.M):
            fail(f"`{shlex.join(words)}` did not set the project's {name} to {value}")


def check_install(source, build, scratch):
    """README's install command, and the page read as README says; returns the prefix's root."""
    install = section(read(os.path.join(source, "README.md")), "## Install")
    lines = [c for block in blocks(install, "sh") for c in commands(block)
             if c.startswith("cmake --install ")]
    if len(lines) != 1:
        fail(f"README gives {len(lines)} install commands, not one")
    words = shlex.split(lines[0])
    prefix = words[words.index("--prefix") + 1]
    work = os.path.join(scratch, "work")
    os.makedirs(os.path.join(work, "build"))
    os.symlink(build, os.path.join(work, words[2]))
    root = os.path.join(scratch, "root")
    installed = run(["sh", "-c", lines[0]], cwd=work, env=dict(os.environ, DESTDIR=root))
    if installed.returncode != 0:
        fail(f"{lines[0]} failed:\n{installed.stdout}{installed.stderr}")
    place = root + prefix
    for path, executable in (("bin/swf-version-patch", True),
                             ("share/man/man1/swf-version-patch.1.gz", False),
                             ("share/doc/swf-version-patch/README.md", False),
                             ("share/doc/swf-version-patch/changelog.gz", False),
                             ("share/doc/swf-version-patch/copyright", False)):
        full = os.path.join(place, path)
        if not os.path.isfile(full) or executable != os.access(full, os.X_OK):
            fail(f"{lines[0]} put no {'program' if executable else 'file'} {prefix}/{path}")
    if "Permission is hereby granted" not in read(
            os.path.join(place, "share/doc/swf-version-patch/copyright")):
        fail("the installed copyright file lacks the licence")
    page = re.search(r"`(man -l [^`]+)`", install)
    if not page:
        fail("README says no way to read the page before installing")
    for command, options in ((page.group(1), {"cwd": source}),
                             ("man swf-version-patch",
                              {"env": dict(os.environ, MANPATH=os.path.join(place, "share/man"))})):
        options.setdefault("env", dict(os.environ))
        options["env"]["MANWIDTH"] = "80"
        shown = run(["sh", "-c", command], **options)
        if shown.returncode != 0 or shown.stderr or not re.search(r"^NAME$", shown.stdout, re.M):
            fail(f"{command} shows no page:\n{shown.stderr}{shown.stdout[:400]}")
    return place


def run_examples(source, scratch, place, cram):
    examples = [(document, example) for document in DOCUMENTS
                for example in blocks(read(os.path.join(source, document)), "console")]
    examples += [("the manual page", example) for example in manual_examples(source)]
    if sum(document == "the manual page" for document, _ in examples) < 3:
        fail("the manual page shows fewer than 3 examples")
    setup = os.path.join(scratch, "setup.sh")
    with open(setup, "w", encoding="utf-8") as file:
        file.write(SETUP)
    test = os.path.join(scratch, "instructions.t")
    with open(test, "w", encoding="utf-8") as file:
        for number, (document, example) in enumerate(examples, 1):
            file.write(f"\nExample {number}, from {document}, in a folder of its own:\n\n"
                       f"  $ cd \"$(mktemp -d \"$CRAMTMP/example.XXXXXX\")\" && . \"$SWF_SETUP\"\n")
            for line in example.splitlines():
                file.write(("  " + line if line else "  ") + "\n")
    environment = dict(os.environ,
                       PATH=os.path.join(place, "bin") + os.pathsep + os.environ["PATH"],
                       SWF_SAMPLE=os.path.join(source, "samples/movie.swf"), SWF_SETUP=setup)
    ran = run([cram, "--shell=/bin/sh", test], cwd=scratch, env=environment)
    if ran.returncode != 0:
        fail(f"the examples do not run as shown:\n{ran.stdout}{ran.stderr}")
    print(f"{len(examples)} examples run as shown")


def snapshot(tree):
    """Every file of a tree outside build/, with its bytes."""
    files = {}
    for folder, folders, names in os.walk(tree):
        if folder == tree:
            folders[:] = [f for f in folders if f != "build"]
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as file:
                files[os.path.relpath(path, tree)] = file.read()
    return files


def build_as_written(source, scratch, command):
    """README's build line, in a copy of the tree with no build yet: it must
    print the sample's patch line, make the tool where README says, and
    change nothing outside build/."""
    said = re.findall(r"`(build/[^`]*/swf-version-patch)`",
                      section(read(os.path.join(source, "README.md")), "## Install"))
    if len(said) != 1:
        fail(f"README names {len(said)} places for the built tool, not one")
    tree = copy_tree(source, scratch)
    before = snapshot(tree)
    built = run(["sh", "-c", command], cwd=tree)
    line = "movie.swf (original swf version=8) update version 9"
    if built.returncode != 0 or line not in built.stdout.splitlines():
        fail(f"`{command}` did not print \"{line}\":\n{built.stdout[-2000:]}{built.stderr}")
    if not os.access(os.path.join(tree, said[0]), os.X_OK):
        fail(f"`{command}` made no {said[0]}, where README says the tool is")
    after = snapshot(tree)
    changed = sorted(name for name in before.keys() | after.keys()
                     if before.get(name) != after.get(name))
    if changed:
        fail(f"`{command}` changed the tree outside build/: {', '.join(changed)}")


def main(args):
    if len(args) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    source, build, cram = (os.path.abspath(a) if os.path.exists(a) else a for a in args)
    if shutil.which(cram) is None:
        print(f"instructions_test: no {cram} (Debian's python3-cram) to run the examples",
              file=sys.stderr)
        return 1 if os.environ.get("CI") else 77
    scratch = tempfile.mkdtemp(prefix="swf-version-patch-instructions-")
    try:
        place = check_install(source, build, scratch)
        run_examples(source, scratch, place, cram)
        configured = check_sh_blocks(source, scratch)
        print(f"{configured} configuring commands run as written")
    finally:
        shutil.rmtree(scratch)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
