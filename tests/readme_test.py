#!/usr/bin/env python3
"""Runs README's instructions to a user of the tool as a user would run them.

Installs the build as README's install command does (into a scratch
DESTDIR, from a folder where README's build path leads to this build) and
checks that each file lies where README says; reads the page as README
says; then runs every console example of README (a fenced block marked
`console`, its commands after `$ `) through cram, with the installed tool
first on PATH, in a folder holding the files the examples name. Each
example's output, and its exit status in brackets where it is not 0, must
be what README shows.

    readme_test.py SOURCE_DIR BUILD_DIR CRAM

Exits 77 (a skip) when cram is missing and CI is not set; with CI set, that
fails.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

# What the examples work on: movies of versions 8, 10 and 6, files that are
# no movie, and two downloads' checksums of which one was
# fetched.
SETUP = r"""
  $ cp "$SWF_README_SAMPLE" source.swf
  $ cp source.swf intro.swf
  $ printf '\012' | dd of=intro.swf bs=1 seek=3 conv=notrunc status=none
  $ printf 'some notes\n' > notes.txt
  $ mkdir -p movies/old
  $ cp source.swf movies/intro.swf
  $ cp source.swf movies/old/menu.swf
  $ printf '\006' | dd of=movies/old/menu.swf bs=1 seek=3 conv=notrunc status=none
  $ printf 'not a movie\n' > movies/outro.swf
  $ printf 'a download\n' > swf-version-patch-20110919.2000-win64.zip
  $ sha256sum swf-version-patch-20110919.2000-win64.zip > SHA256SUMS
  $ echo "$(printf 'another download\n' | sha256sum | cut -c1-64)  swf-version-patch_20110919.2000_amd64.deb" >> SHA256SUMS
"""


def fail(text):
    print(f"readme_test: {text}", file=sys.stderr)
    sys.exit(1)


def section(readme, heading):
    """The text of README's section headed `heading`, up to the next heading."""
    found = re.search(rf"^## {re.escape(heading)}\n(.*?)(?=^## |\Z)", readme, re.M | re.S)
    if not found:
        fail(f'README has no section "{heading}"')
    return found.group(1)


def blocks(text, kind):
    return re.findall(rf"^```{kind}\n(.*?)^```$", text, re.M | re.S)


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def main(args):
    if len(args) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    source, build, cram = (os.path.abspath(a) if os.path.exists(a) else a for a in args)
    if shutil.which(cram) is None:
        print(f"readme_test: no {cram} (Debian's python3-cram) to run README's examples",
              file=sys.stderr)
        return 1 if os.environ.get("CI") else 77
    with open(os.path.join(source, "README.md"), encoding="utf-8") as file:
        readme = file.read()
    scratch = tempfile.mkdtemp(prefix="swf-version-patch-readme-")
    try:
        # README's install command, as it stands, from a folder in which its
        # build path is this build.
        install = section(readme, "Installing and packages")
        commands = [line for block in blocks(install, "sh") for line in block.splitlines()
                    if line.startswith("cmake --install ")]
        if len(commands) != 1:
            fail(f"README gives {len(commands)} install commands, not one")
        words = commands[0].split()
        prefix = words[words.index("--prefix") + 1]
        work = os.path.join(scratch, "work")
        os.makedirs(os.path.join(work, "build"))
        os.symlink(build, os.path.join(work, words[2]))
        root = os.path.join(scratch, "root")
        installed = run(["sh", "-c", commands[0]], cwd=work, env=dict(os.environ, DESTDIR=root))
        if installed.returncode != 0:
            fail(f"{commands[0]} failed:\n{installed.stdout}{installed.stderr}")
        # Where README says each file goes.
        place = root + prefix
        for path, executable in (("bin/swf-version-patch", True),
                                 ("share/man/man1/swf-version-patch.1.gz", False),
                                 ("share/doc/swf-version-patch/README.md", False),
                                 ("share/doc/swf-version-patch/changelog.gz", False),
                                 ("share/doc/swf-version-patch/copyright", False)):
            full = os.path.join(place, path)
            if not os.path.isfile(full) or executable != os.access(full, os.X_OK):
                fail(f"{commands[0]} put no {'program' if executable else 'file'} {prefix}/{path}")
        with open(os.path.join(place, "share/doc/swf-version-patch/copyright"), encoding="utf-8") as file:
            if "Permission is hereby granted" not in file.read():
                fail("the installed copyright file lacks the license")

        # The page, read before installing as README says, and once installed.
        read = re.search(r"`(man -l [^`]+)`", install)
        if not read:
            fail("README says no way to read the page before installing")
        for command, options in ((read.group(1), {"cwd": source}),
                                 ("man swf-version-patch",
                                  {"env": dict(os.environ, MANPATH=os.path.join(place, "share/man"))})):
            options.setdefault("env", dict(os.environ))
            options["env"]["MANWIDTH"] = "80"
            shown = run(["sh", "-c", command], **options)
            if shown.returncode != 0 or shown.stderr or not re.search(r"^NAME$", shown.stdout, re.M):
                fail(f"{command} shows no page:\n{shown.stderr}{shown.stdout[:400]}")

        # Every console example, each command with its output.
        examples = blocks(readme, "console")
        if len(examples) < 4:
            fail(f"README has {len(examples)} console examples; the test expects 4 or more")
        test = os.path.join(scratch, "readme.t")
        with open(test, "w", encoding="utf-8") as file:
            file.write("The files README's examples work on:\n" + SETUP)
            for number, example in enumerate(examples, 1):
                file.write(f"\nExample {number}:\n\n")
                for line in example.splitlines():
                    file.write(("  " + line if line else "  ") + "\n")
        environment = dict(os.environ,
                           PATH=os.path.join(place, "bin") + os.pathsep + os.environ["PATH"],
                           SWF_README_SAMPLE=os.path.join(source, "samples/movie.swf"))
        ran = run([cram, "--shell=/bin/sh", test], cwd=scratch, env=environment)
        if ran.returncode != 0:
            fail(f"README's examples do not run as it shows:\n{ran.stdout}{ran.stderr}")
        print(ran.stdout.strip())
    finally:
        shutil.rmtree(scratch)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
