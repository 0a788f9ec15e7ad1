#!/usr/bin/env python3
"""Holds the running text of README, HACKING.md and the manual page to what
it names. Every inline code span (in the manual page, what `man` shows in
bold or italics) is of one kind, and checked as that kind:

- a command, run as written where it acts on a movie (the one-liner the
  tool is compared with, patching a copy first, a reader that has gone,
  standard input on the movie) or where it shows a page; else its program
  and options are checked: a preset, workflow or target it names exists,
  an option is one its program lists, a command prompt test is the
  example's own;
- a path, which exists in the tree, in the install tree of this build,
  on this system, or where the build or its presets put it;
- a name the build or the system knows: a preset, workflow, target, test,
  CMake or environment variable, compiler flag, Debian package, program,
  identifier of the code, message of the tool, system error text or signal;
- plain words, listed below with why each is one.

A span that is none of these fails the test, and so does each exit status
stated in prose that is not of its row of the table, and each host named
in the tree but the placeholders. A fact said in a plain sentence is held
to where it is kept (see "Sentences" below), and a number in a sentence of
README or the manual page that no check holds fails it too.

    running_text_test.py SOURCE_DIR BUILD_DIR

It needs what HACKING.md's prerequisites install, since the text names the
whole project's tools; without them it exits 77 (a skip), and with CI set,
1: README's lighter set-up on a bare machine runs the rest of the suite.
"""
import glob
import importlib.machinery
import importlib.util
import json
import os
import pwd
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile

DOCUMENTS = ("README.md", "HACKING.md")
PAGE = "src/swf-version-patch.1"

# Words that name nothing the build or system could be asked about, each
# with why it stands in the text.
PLAIN = {
    "FWS": "the plain movie's signature", "CWS": "the zlib-compressed movie's signature",
    "ZWS": "the LZMA movie's signature, which the tool refuses",
    "JSON": "an ActionScript API", "OK": "what sha256sum prints for a match",
    "bat": "the kind of README's command prompt block",
    "F": "a binfmt_misc flag", "P": "a binfmt_misc flag",
    ".exe": "the Windows program's suffix", "%": "a character of a support address",
    "*": "the wildcard of SWF_VERSION_PATCH_ALLOWED_SKIPS",
    ":": "the separator of SWF_VERSION_PATCH_ALLOWED_SKIPS",
    "main": "the C++ entry point", "long": "the C type", "cram": "the tool python3-cram holds",
    "cmd": "wine's command prompt", "dd if=nine ...": "the benchmark's form of the one-liner",
    "source.swf": "the synopsis's placeholder for a movie",
    "<!-- documents: NAME -->": "the mark that opens a part tools/documents makes",
    "<!-- /documents -->": "the mark that closes such a part",
}
# Compiler flags the text names as ones the build does not use, and why.
NOT_USED = {"-mguard=cf": "Control Flow Guard, which Debian 12's mingw GCC lacks",
            "-fstack-protector": "the weaker protector, named to say why it is not enough"}
# A command's words that are placeholders for a name the text explains.
PLACEHOLDERS = ("NAME", "PRESET", "N")


def fail(text):
    print(f"running_text_test: {text}", file=sys.stderr)
    sys.exit(1)


sys.dont_write_bytecode = True  # nothing of tools/documents cached in the tree
_LOADER = importlib.machinery.SourceFileLoader(
    "documents", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "documents"))
DOCUMENTS_TOOL = importlib.util.module_from_spec(importlib.util.spec_from_loader("documents", _LOADER))
_LOADER.exec_module(DOCUMENTS_TOOL)


def unmade(text):
    """The text without the parts tools/documents makes from the code, which
    hold what they say by being made (documents_are_current), found by its
    own marks. The page's header stays, for man to render the rest."""
    text = DOCUMENTS_TOOL.MARKDOWN.sub("", text)
    return DOCUMENTS_TOOL.ROFF.sub(lambda part: part.group(0) if part.group(2) == "title" else "", text)


def read(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def prose_of(text):
    """A Markdown text outside its fenced blocks, its lines joined."""
    return re.sub(r"^```.*?^```$", "", text, flags=re.M | re.S).replace("\n", " ")


def markdown_spans(text):
    return re.findall(r"`([^`]+)`", prose_of(text))


def page_spans(page):
    """What man shows of the page in bold or italics, headings left out."""
    shown = run(["man", "-l", page],
                env=dict(os.environ, MANWIDTH="1000", MAN_KEEP_FORMATTING="1",
                         GROFF_NO_SGR="1", LC_ALL="C.UTF-8")).stdout
    found = []
    for line in shown.splitlines():
        if not line.startswith(" "):
            continue  # a heading
        for match in re.finditer(r"(?:(.)\x08\1|_\x08.)(?:(.)\x08\2|_\x08.| (?=.\x08))*", line):
            found.append(re.sub(r".\x08", "", match.group(0)).strip())
    if len(found) < 10:
        fail("man shows the page with no bold or italic words")
    return found


def tree_files(source):
    """The tree's files, outside git's folder and the builds' and downloads'
    (a build's wine prefix holds drive Z:, a link to the root of the file
    system)."""
    for folder, folders, names in os.walk(source):
        folders[:] = sorted(set(folders) - {".git", "build", "dist"})
        for name in names:
            yield os.path.join(folder, name)


class Tree:
    """What the spans are checked against: the tree, this build installed,
    and the system."""

    def __init__(self, source, build, scratch):
        self.source, self.build, self.scratch = source, build, scratch
        presets = json.loads(read(os.path.join(source, "CMakePresets.json")))
        self.presets = presets
        self.configure = {p["name"]: p for p in presets["configurePresets"]}
        self.workflows = {p["name"] for p in presets["workflowPresets"]}
        self.all_presets = {p["name"] for kind in presets.values() if isinstance(kind, list)
                            for p in kind if not p.get("hidden")}
        self.cmake = "".join(read(f) for f in tree_files(source)
                             if os.path.basename(f) == "CMakeLists.txt")
        self.build_files = self.cmake + read(os.path.join(source, "tools/dist")) + "".join(
            read(f) for f in glob.glob(os.path.join(source, "cmake/*.cmake")))
        listed = run(["ctest", "--test-dir", build, "--show-only=json-v1"]).stdout
        self.tests = {t["name"] for t in json.loads(listed)["tests"]}
        self.tests |= set(re.findall(r"add_test\(NAME (\w+)", self.cmake))
        code = [f for pattern in ("src/*", "tests/*", "tools/*", ".ci/*", "bench/*", "cmake/*")
                for f in glob.glob(os.path.join(source, pattern)) if os.path.isfile(f)]
        # Not tools/mutate's table, which holds each fault's wrong name too.
        self.code = "".join(read(f) for f in code
                            if not f.endswith((".md", "/tools/mutate", "/tools/mutate.killers")))
        self.suites = set(re.findall(r"\bTEST(?:_P|_F)?\((\w+),", self.code))
        targets = run(["ninja", "-C", build, "-t", "targets", "all"]).stdout
        self.targets = {line.split(":")[0] for line in targets.splitlines()}
        # Every package apt knows, once: asking for each costs a second. A
        # machine that keeps no cache of apt's lists (a container's) has apt
        # build it at every call, for seconds: it is kept in this build,
        # which apt makes again when its lists change.
        cache = os.path.join(build, "apt-pkgcache.bin")
        self.packages = set(run(["apt-cache", "-o", f"Dir::Cache::pkgcache={cache}",
                                 "pkgnames"]).stdout.split())
        # What the names are looked up in, made once for every span.
        self.names = self.all_presets | self.workflows | self.tests | self.targets | self.suites
        self.code_and_cmake = self.code + self.cmake
        # What the tool's own code says of itself (src/facts.cc), read as
        # tools/documents reads it.
        facts = DOCUMENTS_TOOL.read_facts(os.path.join(build, "swf-version-patch-facts"))
        self.version = facts["version"]
        self.ci = read(os.path.join(source, ".ci/run"))
        self.hardening = read(os.path.join(source, "tests/check_hardening.cmake"))
        self.bench = read(os.path.join(source, "bench/run"))
        self.messages = set(DOCUMENTS_TOOL.messages(facts))
        self.statuses = [status for status, *_ in facts["outcome"]]
        # The manual page's roman text as man renders it, each line whole.
        # The page as written by hand, without its made parts.
        self.page_source = os.path.join(scratch, "page.1")
        with open(self.page_source, "w", encoding="utf-8") as file:
            file.write(unmade(read(os.path.join(source, PAGE))))
        self.page = run(["man", "-l", self.page_source],
                        env=dict(os.environ, MANWIDTH="10000", LC_ALL="C.UTF-8")).stdout
        self.root = os.path.join(scratch, "root")
        installed = run(["cmake", "--install", build, "--prefix", "/usr/local"],
                        env=dict(os.environ, DESTDIR=self.root))
        if installed.returncode != 0:
            fail(f"this build does not install:\n{installed.stderr}")

    def tool(self, *args, cwd):
        return run([os.path.join(self.build, "swf-version-patch"), *args], cwd=cwd)

    def tool_on_sample(self, *args):
        """A run of the tool in a folder holding a copy of the bundled movie
        as movie.swf, and that copy's bytes before and after it."""
        folder = tempfile.mkdtemp(dir=self.scratch)
        copy = os.path.join(folder, "movie.swf")
        shutil.copy(os.path.join(self.source, "samples/movie.swf"), copy)
        with open(copy, "rb") as file:
            before = file.read()
        done = self.tool(*args, cwd=folder)
        with open(copy, "rb") as file:
            after = file.read()
        shutil.rmtree(folder)
        return done, before, after


def movie(path):
    with open(path, "rb") as file:
        data = file.read()
    return len(data), data[3]


def run_command(tree, span):
    """A command that acts on a movie or shows a page, run as written in a
    folder of its own; True if the span is one."""
    sample = os.path.join(tree.source, "samples/movie.swf")
    size = os.path.getsize(sample)
    folder = tempfile.mkdtemp(dir=tree.scratch)
    environment = dict(os.environ, PATH=os.path.join(tree.root, "usr/local/bin") + os.pathsep
                       + os.environ["PATH"], MANWIDTH="80")
    shutil.copy(sample, os.path.join(folder, "movie.swf"))
    patched = (size, 9)

    def outcome(command, shell="sh"):
        return subprocess.run([shell, "-c", command], cwd=folder, env=environment,
                              capture_output=True, text=True, timeout=60)

    if "dd of=movie.swf" in span:
        # The one-liner a user would otherwise type: the byte, in place.
        done = outcome(span)
        if done.returncode != 0 or movie(os.path.join(folder, "movie.swf")) != patched:
            fail(f"`{span}` does not set byte 3 to 9 in place: {movie(os.path.join(folder, 'movie.swf'))}")
    elif span.startswith("cp ") and "swf-version-patch" in span:
        # Patching a copy first: the copy patched, the original not.
        original, copy = shlex.split(span.split("&&")[0])[-2:]
        shutil.move(os.path.join(folder, "movie.swf"), os.path.join(folder, original))
        done = outcome(span)
        if (done.returncode != 0 or movie(os.path.join(folder, original)) != (size, 8)
                or movie(os.path.join(folder, copy)) != patched):
            fail(f"`{span}` does not patch the copy alone")
    elif span.startswith("swf-version-patch movie.swf") or span == "< movie.swf":
        # A reader that has gone, standard input on the movie: the file's
        # status, and the byte written.
        command = span if span.startswith("swf") else "swf-version-patch movie.swf " + span
        done = outcome(command + '; exit "${PIPESTATUS[0]}"', shell="bash")
        if done.returncode != 0 or movie(os.path.join(folder, "movie.swf")) != patched:
            fail(f"`{span}` is not a patch with status 0: {done.stderr}")
    elif span == "swf-version-patch source.swf":
        shutil.move(os.path.join(folder, "movie.swf"), os.path.join(folder, "source.swf"))
        done = outcome(span)
        if done.stdout != "source.swf (original swf version=8) update version 9\n":
            fail(f"`{span}` does not patch source.swf: {done.stdout}{done.stderr}")
    elif span.startswith("man -l "):
        done = subprocess.run(["sh", "-c", span], cwd=tree.source, env=environment,
                              capture_output=True, text=True)
        if done.returncode != 0 or done.stderr or "\nNAME\n" not in done.stdout:
            fail(f"`{span}` shows no page: {done.stderr}")
    else:
        shutil.rmtree(folder)
        return False
    shutil.rmtree(folder)
    return True


def lists_option(program, option):
    """Whether `program`'s help, or its manual page, lists `option`."""
    # A long option without its value; a short one without one joined to it.
    name = option.split("=")[0] if option.startswith("--") else option[:2]
    for command in ([program, "--help"], ["man", "-P", "cat", program]):
        try:
            said = run(command, env=dict(os.environ, MANWIDTH="200"), timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            continue
        if re.search(rf"(^|[\s,\[]){re.escape(name)}\b", said.stdout + said.stderr, re.M):
            return True
    return False


def check_command(tree, span, bat):
    """A command that does not act on a movie: its program and words."""
    words = span.split()
    if span.lower().startswith(("if errorlevel", "%errorlevel%")):
        return span in bat or fail(f"`{span}` is not what the command prompt example runs")
    if words[0] in ("cmake", "ctest"):
        for flag, kind in (("--preset", None), ("--target", "target")):
            if flag in words:
                name = words[words.index(flag) + 1]
                if name in PLACEHOLDERS:
                    # Said of every preset: each has presets of that kind.
                    of = ("workflowPresets" if "--workflow" in words else "buildPresets"
                          if "--build" in words else "testPresets" if words[0] == "ctest"
                          else "configurePresets")
                    lacking = set(tree.configure) - {p["name"] for p in tree.presets[of]} - {
                        p for p, c in tree.configure.items() if c.get("hidden")}
                    if lacking:
                        fail(f"`{span}`: no {of[:-7]} preset for {', '.join(sorted(lacking))}")
                    continue
                known = tree.targets if kind else (
                    tree.workflows if "--workflow" in words else tree.all_presets)
                if name not in known:
                    fail(f"`{span}`: {name} is no {kind or 'preset'} this project has")
        return True
    if words[0] == "apt-get":
        for package in [w for w in words[2:] if not w.startswith("-")]:
            if package.split(":")[0] not in tree.packages:
                fail(f"`{span}`: apt knows no package {package}")
        return True
    if os.path.isfile(os.path.join(tree.source, words[0])):  # one of ours: its usage
        usage = read(os.path.join(tree.source, words[0]))
        for word in words[1:]:
            if word not in PLACEHOLDERS and word not in usage:
                fail(f"`{span}`: {words[0]} takes no {word}")
        return True
    if words[0] == "ulimit":
        if run(["bash", "-c", f"help ulimit | grep -q -- '{words[1]}'"]).returncode != 0:
            fail(f"`{span}`: bash's ulimit has no {words[1]}")
        return True
    if shutil.which(words[0]):
        for option in words[1:]:
            if option.startswith("-") and not lists_option(words[0], option):
                fail(f"`{span}`: {words[0]} lists no option {option}")
        return True
    return False


def check_path(tree, span):
    """A path: in the tree, installed, on this system, or where the build puts it."""
    if " " in span and span != "build/<preset name>":
        return False  # a command
    if span in ("build/", "dist/"):
        ignored = read(os.path.join(tree.source, ".gitignore")).split()
        return span in ignored or "/" + span in ignored or fail(f"`{span}` is not what git ignores")
    if span.startswith("build/"):
        preset, _, rest = span[len("build/"):].partition("/")
        if preset == "<preset name>":
            dirs = {p.get("binaryDir") for p in tree.configure.values()} - {None}
            return dirs == {"${sourceDir}/build/${presetName}"} or fail(
                f"`{span}`: the presets build into {dirs}")
        if preset not in tree.configure:
            fail(f"`{span}`: no preset {preset}")
        if rest in ("", "swf-version-patch"):  # the preset's folder; README's build line
            return True  # the latter run by instructions_run_as_written
        made = (re.findall(r"\$\{PROJECT_BINARY_DIR\}/(\S+)", tree.cmake) +
                re.findall(r"\$\{CMAKE_BINARY_DIR\}/(\S+)", tree.build_files))  # the toolchains
        return rest in made or fail(f"`{span}`: the build makes no {rest}")
    if span.startswith("~/"):
        return ("$ENV{HOME}/" + span[2:] + "\n") in tree.build_files.replace(" ", "\n") or fail(
            f"`{span}` is no wine prefix the toolchains name")
    if span.startswith("/usr/local/"):
        return os.path.exists(tree.root + span) or fail(f"`{span}`: not installed there")
    if span.startswith(("bin/", "share/")):
        return os.path.exists(os.path.join(tree.root, "usr/local", span)) or fail(
            f"`{span}`: the install tree has none")
    if span.startswith("/"):
        return os.path.exists(span) or fail(f"`{span}`: this system has none")
    if span == "rcrt1.o":
        # Said missing from Debian 12's armhf C library; the amd64 one has it.
        return (not glob.glob("/usr/arm-linux-gnueabihf/lib/rcrt1.o")
                and bool(glob.glob("/usr/lib/x86_64-linux-gnu/rcrt1.o"))) or fail(
            "`rcrt1.o`: not as the text says")
    if "/" in span or re.search(r"\.(cc|h|py|sh|cmake|json|1|rc|manifest|swf|killers)$", span) \
            or span in ("LICENSE", ".clang-tidy"):
        candidates = [os.path.join(tree.source, span)] + glob.glob(
            os.path.join(tree.source, "*", span))
        return any(glob.glob(c) for c in candidates) or fail(f"`{span}`: no such file in the tree")
    return False


def check_name(tree, span):
    """A name the build or the system knows."""
    if span in tree.names:
        return True
    if re.fullmatch(rf"swf-version-patch[_-]{re.escape(tree.version)}[_-][\w.-]+\.(deb|tar\.gz|zip)", span):
        return True  # a download: tools/dist holds the documents' tables to what it builds
    if span.startswith("ci: at N s: "):
        return 'echo "ci: at ${SECONDS} s: $*"' in tree.ci
    if re.fullmatch(r"-[-\w=,]+( -[-\w=,]+)*|-z relro -z now", span):
        if span in NOT_USED:
            return (span not in tree.build_files.split()) or fail(f"`{span}` is used after all")
        flags = [span] if " " not in span else ["-z,relro,-z,now"]
        # A definition is given to CMake without its -D.
        return all(re.sub(r"^-D", "", f) in tree.build_files for f in flags) or fail(
            f"`{span}`: no build uses it")
    if re.search(rf"\b{re.escape(span)}\b", tree.hardening):
        return True  # an instruction the hardening check looks for
    if span.startswith("conv="):
        return span in tree.bench or fail(
            f"`{span}`: the benchmark runs no dd with it")
    if re.fullmatch(r"_?[A-Z][A-Z0-9_]*=\w+", span) and span in tree.build_files:
        return True  # a definition the build makes
    if re.fullmatch(r"[A-Z][A-Z0-9_]+", span) and span in tree.code_and_cmake:
        return True  # a variable of the build, the tests or the code
    if re.fullmatch(r"[\w:+.-]+", span) and re.search(rf"(?<![\w]){re.escape(span)}(?![\w])", tree.code):
        return True  # an identifier, instruction or program the code names
    if "\\" in span and f'"{span}'.replace("\\", "\\\\") in tree.code:
        return True  # a path form the code writes as a C string
    if re.fullmatch(r"\w*[A-Z_]\w*", span) and run(
            ["grep", "-Rqw", span, "/usr/include", "/usr/share/mingw-w64/include"]).returncode == 0:
        return True  # declared by the C library's or Windows' headers
    if span in tree.messages or span.endswith(tuple(tree.messages)):
        return True
    if span in (os.strerror(e) for e in range(1, 134)):
        return True
    if span in signal.Signals.__members__:
        return True
    if re.fullmatch(r"[a-z0-9][a-z0-9+.:-]+", span):
        if shutil.which(span) or span.split(":")[0] in tree.packages:
            return True
        if span == "nobody":
            return bool(pwd.getpwnam(span))
    return False


def check_tool_line(tree, span):
    """The tool's own success line, as it prints it."""
    if not span.endswith("update version 9"):
        return False
    said = tree.tool_on_sample("movie.swf")[0].stdout
    return said == span + "\n" or fail(f"`{span}` is not what the tool prints: {said}")


def check_no_host(source):
    """The project names no host but example.org and example.net, beside
    the names of the formats it writes: the Debian copyright format's, and
    Microsoft's XML namespaces, which nothing fetches."""
    for path in tree_files(source):
        try:
            text = read(path)
        except (UnicodeDecodeError, OSError):
            continue
        for address in re.findall(r"[a-z]+://[^\s\"'<>)`}]+", text):
            host = re.match(r"[a-z]+://([^/:]*)", address).group(1)
            if (address != "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
                    and host not in ("example.org", "example.net", "schemas.microsoft.com")
                    and "\\" not in address):
                fail(f"{os.path.relpath(path, source)} names the host {host}")


def check_xargs(readme):
    """The option README gives xargs to print each command before it runs."""
    for option in re.findall(r"add `(-\w+)` to have `xargs` print each command", prose_of(readme)):
        try:
            done = subprocess.run(["xargs", "-0", option, "-n1", "echo"], input="a\0",
                                  capture_output=True, text=True, timeout=20)
        except subprocess.TimeoutExpired:
            fail(f"README: xargs {option} waits instead of printing each command")
        if done.returncode != 0 or done.stderr != "echo a\n" or done.stdout != "a\n":
            fail(f"README: xargs {option} does not print each command: {done.stderr!r}")


def check_xargs_status(readme):
    """The status README says xargs ends with when a run failed is the one
    its example shows, which cram holds to what xargs does."""
    said = re.findall(r"`xargs` exits with (\d+)", prose_of(readme))
    shown = re.findall(r"^\$ .*\| xargs .*\n(?:(?!\$ ).*\n)*?\[(\d+)\]$", readme, re.M)
    if not said or not shown or set(said) != set(shown):
        fail(f"README says xargs exits with {said or 'nothing'}, where its example ends {shown}")


def check_manual_references(source, documents):
    """Each manual page the documents refer to, name(N) or `man N name`, is
    one that man finds in that section: the manual page's SEE ALSO too."""
    page = read(os.path.join(source, PAGE))
    references = re.findall(r"^\.BR (\S+) \((\d)\)", page, re.M)
    for text in documents.values():
        prose = prose_of(text)
        references += re.findall(r"\b([a-z][\w.-]*)\(([1-8])\)", prose)
        references += [(name, section) for section, name in
                       re.findall(r"`man ([1-8]) ([\w.-]+)`", prose)]
    if not references:
        fail("the documents refer to no manual page: the check itself is broken")
    own = re.search(r'^\.TH \S+ (\d)', page, re.M).group(1)
    for name, section in references:
        if name == "swf-version-patch":  # installed or not, its section is the page's
            if section != own:
                fail(f"{name}({section}): the page is of section {own}")
        elif run(["man", "-w", section, name]).returncode != 0:
            fail(f"{name}({section}) is no page man finds in section {section}")


# What HACKING.md's prerequisites bring that the text names: the Windows
# headers, the package checker, the bare machine's maker, and the hardening
# checker, whose lines it quotes.
PREREQUISITES = ("/usr/share/mingw-w64/include", "/usr/bin/lintian", "/usr/sbin/debootstrap",
                 "/usr/bin/hardening-check")


def check_allowed_skips(tree, hacking):
    """The skips the test presets allow are exactly the tests HACKING.md's
    paragraphs on SWF_VERSION_PATCH_ALLOWED_SKIPS name and explain."""
    allowed = {pattern for p in tree.presets.get("testPresets", [])
               for pattern in p.get("environment", {}).get(
                   "SWF_VERSION_PATCH_ALLOWED_SKIPS", "").split(":") if pattern}
    paragraphs = [p for p in re.split(r"\n\s*\n", hacking)
                  if "`SWF_VERSION_PATCH_ALLOWED_SKIPS`" in p]
    named = {span for paragraph in paragraphs for span in re.findall(r"`([^`]+)`", paragraph)
             if re.fullmatch(r"[A-Za-z*]+\.[A-Za-z*]+", span)}
    if named != allowed:
        fail(f"the presets allow the skips {sorted(allowed)}, and HACKING.md's paragraph on "
             f"SWF_VERSION_PATCH_ALLOWED_SKIPS explains {sorted(named)}")


# Sentences. A statement of fact in plain words (a number, a stream, a
# signature's meaning, a message in quotes, a default, a package, a flag, a
# board) is held to the one place that fact is kept, as a span is.

def sentences(text):
    """A text's sentences, its spans' backticks and its lines' breaks gone."""
    plain = re.sub(r"\s+", " ", text.replace("`", ""))
    return [s for s in re.split(r"(?<=[.;:])\s+", plain) if s]


# How the documents give the version byte's offset, the value written there,
# and the first version the tool lowers (one more than that value).
OFFSET = r"\b(?:offset|byte) (\d+)(?! over)\b(?! bytes)"
VALUE = (r"\bthe byte (\d+) over\b|\bversion of an SWF movie to (\d+)\b|"
         r"\blowered to (\d+)\b|\bdeclares (\d+)\b|\ba version (\d+) movie\b")
LOWERED = r"\bversion (\d+) or later\b"


def check_patched_byte(tree, texts):
    """Each offset the text gives the version byte, and each value it says
    is written there, are what the tool changes in the bundled movie."""
    _, before, after = tree.tool_on_sample("movie.swf")
    changed = [i for i, (old, new) in enumerate(zip(before, after)) if old != new]
    if len(changed) != 1 or len(after) != len(before):
        fail(f"the tool changed the bytes {changed} of the bundled movie, not one")
    offset, value = changed[0], after[changed[0]]
    said = 0
    for document, text in texts:
        for sentence in sentences(text):
            offsets = re.findall(OFFSET, sentence)
            values = re.findall(VALUE, sentence)
            for number in re.findall(LOWERED, sentence):
                said += 1
                if int(number) != value + 1:
                    fail(f"{document}: the first version the tool lowers is {value + 1}, not {number}: {sentence}")
            for number in offsets:
                said += 1
                if int(number) != offset:
                    fail(f"{document}: the version is at offset {offset}, not {number}: {sentence}")
            for number in ("".join(v) for v in values):
                said += 1
                if int(number) != value:
                    fail(f"{document}: the tool writes {value}, not {number}: {sentence}")
    if said < 4:
        fail("the documents give the version byte's offset nowhere: the check itself is broken")


def check_streams(tree, texts):
    """Each sentence that says on which standard stream the tool prints
    something names the stream it goes to: the banner, the success line, a
    failure's line."""
    runs = {"the usage banner": tree.tool_on_sample()[0], "the success line": tree.tool_on_sample("movie.swf")[0],
            "a failure's line": tree.tool_on_sample("missing.swf")[0]}
    stream = {what: "output" if done.stdout and not done.stderr else
              "error" if done.stderr and not done.stdout else None for what, done in runs.items()}
    for document, text in texts:
        for sentence in sentences(text):
            for match in re.finditer(r"\bon standard (output|error)\b", sentence):
                before = sentence[:match.start()][-60:]
                what = ("the usage banner" if "banner" in before else
                        "a failure's line" if re.search(r"\b[Ff]ailures?\b", before) else
                        "the success line" if "success" in before or sentence[match.end():].startswith(
                            " the version the file declared") else None)
                if what is None:
                    fail(f"{document}: a stream is named for nothing this test knows: {sentence}")
                if stream[what] != match.group(1):
                    fail(f"{document}: {what} goes to standard {stream[what]}: {sentence}")


# What each signature means, in the words the text may use for it.
SIGNATURES = {"FWS": ("plain", "uncompressed"), "CWS": ("zlib",), "ZWS": ("LZMA",)}


def check_signatures(texts):
    """The words beside each signature are its own meaning, not another's:
    FWS a plain movie, CWS a zlib-compressed one, ZWS an LZMA one, as the
    PLAIN list says of them."""
    for signature, words in SIGNATURES.items():
        if words[0] not in PLAIN[signature]:
            fail(f"the PLAIN list says {signature} is {PLAIN[signature]}, the check {words}")
    paired = set()
    for document, text in texts:
        for sentence in sentences(text):
            parts = re.split(r"\b(FWS|CWS|ZWS)\b", sentence)
            for signature, after in zip(parts[1::2], parts[2::2]):
                after = re.split(r"[;)]", after)[0]
                for other, words in SIGNATURES.items():
                    if other != signature and any(w in after for w in words):
                        fail(f"{document}: {signature} is not what {other} is: {sentence}")
                if any(w in after for w in SIGNATURES[signature]):
                    paired.add(signature)
    if paired != set(SIGNATURES):
        fail(f"the documents give the meaning of only {sorted(paired)}: the check itself is broken")


# Texts in double quotes that are neither the tool's, the system's, nor a
# heading, with why each stands.
QUOTED = {"1 or more": "what `if errorlevel 1` means, in words"}


def check_quoted(tree, documents):
    """Each text in double quotes is a message of the tool, the system's
    text for an error, a heading of the documents, or a line of
    hardening-check's report on the tool."""
    headings = {h.strip() for text in documents.values()
                for h in re.findall(r"^#+ (.*)$", text, re.M)}
    system = {os.strerror(n) for n in range(1, 134)}
    report = run(["hardening-check", os.path.join(tree.build, "swf-version-patch")]).stdout
    hardening = {line.split(":")[0].strip() for line in report.splitlines()[1:]}
    for document, text in documents.items():
        prose = re.sub(r"`[^`]*`", "", prose_of(text))
        for quoted in re.findall(r'"([^"]+)"', prose):
            quoted = re.sub(r"\s+", " ", quoted)
            if not (quoted in tree.messages or quoted in system or quoted in headings
                    or quoted in hardening or quoted in QUOTED):
                fail(f'{document}: "{quoted}" is no message of the tool or the system, no '
                     "heading and no line of hardening-check's")


SIZE = r"\b(\d+) (KiB|GiB)\b"


def check_sizes(tree, texts):
    """Each size in KiB or GiB is the one the code or the benchmark holds:
    the benchmark's large
    movie, the suite's sparse ones; or the machine a measurement was made on."""
    large = {int(n) for n in re.findall(r"\$\(\((\d+) << 30\)\)", tree.bench)}
    sparse = {int(n) for n in re.findall(r"std::uintmax_t\{(\d+)\} << 30",
                                         read(os.path.join(tree.source, "tests/property_test.cc")))}
    for document, text in texts:
        for sentence in sentences(text):
            for number, unit in re.findall(SIZE, sentence):
                number = int(number)
                if unit == "GiB" and "SizeTest" in sentence:
                    ok = number in sparse
                elif unit == "GiB" and "movie" in sentence:
                    ok = number in large
                else:
                    ok = sentence.startswith("Measured on")
                if not ok:
                    fail(f"{document}: {number} {unit} is no size the code or the benchmark holds: {sentence}")


def check_ulimits(texts):
    """Each limit named beside `ulimit -X` is the one that option sets, in
    bash's own words for it."""
    described = {}
    for line in run(["bash", "-c", "help ulimit"]).stdout.splitlines():
        option = re.match(r"\s+-(\w)\s+(.*)", line)
        if option:
            described[option.group(1)] = option.group(2)

    def words(text):
        return {w.lower().rstrip("s") for w in re.findall(r"[A-Za-z]{4,}", text)} - {"limit", "maximum"}
    said = 0
    for document, text in texts:
        for sentence in sentences(text):
            for named, option in re.findall(r"((?:\S+ ){1,6})\(ulimit -(\w)\)", sentence):
                said += 1
                if not words(named.replace("-", " ")) & words(described.get(option, "")):
                    fail(f"{document}: ulimit -{option} sets {described.get(option)!r}, not "
                         f"{named!r}: {sentence}")
    if not said:
        fail("the documents name no ulimit: the check itself is broken")


# The ARM boards the downloads are offered to, and the level of their
# cores: the Pi 1 and Zero ARMv6 (ARM1176), the Pi 2 ARMv7 (Cortex-A7), the
# Pi 3 to 5 64-bit ARM (Cortex-A53, A72, A76).
BOARDS = {"1": "ARMv6", "Zero": "ARMv6", "2": "ARMv7", "3": "64-bit ARM", "4": "64-bit ARM",
          "5": "64-bit ARM"}
LEVELS = ("ARMv6", "ARMv7", "64-bit ARM")  # each runs the programs of those before it


def check_boards(source, texts):
    """The boards a download is offered to (cmake/machines.txt's offered
    column, which README's table of downloads is made from, and the
    documents' sentences) run its machine's level, and those it says it is
    not for do not."""
    rows = DOCUMENTS_TOOL.machines(source)
    levels = {row[name]: row["level"] for row in rows for name in ("processor", "debian")}
    offers = [("cmake/machines.txt", row["debian"], row["offered"]) for row in rows]
    for document, text in texts:
        for sentence in re.split(r"\n(?=\|)|(?<=[.;])\s", text):
            machine = re.search(r"_(\w+)\.deb\b|linux-static-(\w+)\.tar|for 32-bit ARM|for 64-bit ARM", sentence)
            if machine:
                offers.append((document, machine.group(1) or machine.group(2) or {
                    "for 32-bit ARM": "armhf", "for 64-bit ARM": "arm64"}[machine.group(0)], sentence))
    said = 0
    for document, name, sentence in offers:
        if "Raspberry Pi" not in sentence:
            continue
        level = levels[name]
        offered, refused = (re.split(r"\bnot\b", sentence, maxsplit=1) + [""])[:2]
        span = re.search(r"Pi (\d) to (\d)", offered)
        boards = ([str(n) for n in range(int(span.group(1)), int(span.group(2)) + 1)] if span else
                  re.findall(r"\b(\d|Zero)\b(?=[^()]*\b(?:on|OS)\b)", offered.split("Raspberry Pi", 1)[1]))
        for board in boards:
            said += 1
            if LEVELS.index(BOARDS[board]) < LEVELS.index(level):
                fail(f"{document}: a Raspberry Pi {board} is {BOARDS[board]}, below {level}: {sentence}")
        for board in re.findall(r"\b(\d|Zero)\b", refused.split("Raspberry Pi")[-1] if "Pi" in refused else ""):
            if LEVELS.index(BOARDS[board]) >= LEVELS.index(level):
                fail(f"{document}: a Raspberry Pi {board} runs {level}: {sentence}")
    for document, text in texts:
        for sentence in sentences(text):
            for level, board in re.findall(r"\b(ARMv\d) Raspberry Pi (\d|Zero)\b", sentence):
                said += 1
                if BOARDS[board] != level:
                    fail(f"{document}: a Raspberry Pi {board} is {BOARDS[board]}, not {level}")
    if said < 6:
        fail("the downloads are offered to no board: the check itself is broken")


def check_providers(tree, hacking):
    """Where HACKING.md says which package a command comes with, it is the
    package that holds it."""
    said = 0
    prose = prose_of(hacking)
    pairs = re.findall(r"`([\w.+-]+)` \(package `([\w.+-]+)`\)", prose)
    pairs += [(command, package) for package, command in re.findall(r"`([\w.+-]+)` for `([\w.+-]+)`", prose)]
    for command, package in pairs:
        held = run(["dpkg-query", "-L", package]).stdout.split()
        said += 1
        # Debian names some programs for their Python (cram3).
        if not any(re.fullmatch(rf".*/s?bin/{re.escape(command)}\d*", path) for path in held):
            fail(f"HACKING.md: {package} holds no program {command}")
    if not said:
        fail("HACKING.md says of no command which package brings it: the check itself is broken")


def check_defaults(tree, documents):
    """Each default the documents give is the one CMakeLists.txt declares:
    an option's, on or off, and a cache variable's host. A default said in
    any other form fails, as an unclassified span does."""
    options = dict(re.findall(r'option\((\w+)\s+"[^"]*"\s+(ON|OFF)\)', tree.cmake))
    variables = dict(re.findall(r'set\((\w+) "([^"]*)"\s+CACHE STRING', tree.cmake))
    said = 0
    for document, text in documents.items():
        for sentence in sentences(prose_of(text)):
            if not re.search(r"\bby default\b|\bdefaults? to\b", sentence):
                continue
            option = re.search(r"\b(\w+) \((on|off) by default\)", sentence)
            host = re.search(r"\b(\w+), a placeholder under (\S+) by default\b", sentence)
            both = re.search(r"^Both default to placeholders under (\S+?);", sentence)
            said += 1
            if option:
                if options.get(option.group(1), "").lower() != option.group(2):
                    fail(f"{document}: {option.group(1)} is {options.get(option.group(1), 'no option')} "
                         f"by default, not {option.group(2)}")
            elif host or both:
                named = [host.group(1)] if host else [v for v in variables if "SUPPORT_URL" in v]
                place = (host or both).group(2 if host else 1)
                for variable in named:
                    if not re.search(rf"@{re.escape(place)}>|//{re.escape(place)}/", variables.get(variable, "")):
                        fail(f"{document}: {variable} defaults to {variables.get(variable)!r}, not under {place}")
            else:
                fail(f"{document}: a default this test cannot hold to CMakeLists.txt: {sentence}")
    if said < 3:
        fail("the documents give no option's or variable's default: the check itself is broken")


def check_no_restated_figures(hacking):
    """HACKING.md restates no time that a script or the build holds (a
    test's limit, what a run of CI or a sweep took) and no count of marked
    faults: outside the benchmark's measurements, it says where each lives."""
    costs = re.search(r"^## What a patch costs\n.*?(?=^## )", hacking, re.M | re.S).group(0)
    for sentence in sentences(prose_of(hacking.replace(costs, ""))):
        if (re.search(r"\b\d+(\.\d+)? ?(s|ms|minutes?|min|seconds?|hours?)\b", sentence)
                or re.search(r"\b\d+ (?:marked|faults|tests|builds|runs|cases)\b", sentence)):
            fail(f"HACKING.md restates a figure that is kept elsewhere: {sentence}")


def check_time_factors(source, hacking):
    """The factors HACKING.md gives for a test's time limit are the ones
    tests/check_time_limits.py holds it to."""
    script = read(os.path.join(source, "tests/check_time_limits.py"))
    words = {2.0: "twice", 3.0: "three times"}
    prose = re.sub(r"\s+", " ", hacking)
    for name, phrase in (("DEFAULT_FACTOR", r"fails a limit under (\w+(?: times)?) what the test took"),
                         ("SLOWEST_FACTOR", r"limit must also be (\w+(?: times)?) what it took on the slowest")):
        factor = float(re.search(rf"^{name} = ([\d.]+)$", script, re.M).group(1))
        said = re.search(phrase, prose)
        if not said or said.group(1) != words.get(factor):
            fail(f"HACKING.md gives {said and said.group(1)} for {name}, which is {factor}")


def numbered_prose(tree, documents):
    """The documents' sentences, without their code spans, blocks, made
    parts, HACKING's tables (of spans, and the benchmark's dated
    measurements) and the numbers of its lists, or the page's headings and
    examples (run by instructions_test)."""
    yield "README.md", re.sub(r"`[^`]*`", "", prose_of(documents["README.md"]))
    lines = [re.sub(r"^\d+\. ", "", line) for line in documents["HACKING.md"].splitlines()
             if not line.startswith("|")]
    yield "HACKING.md", re.sub(r"`[^`]*`", "", prose_of("\n".join(lines)))
    yield "the manual page", " ".join(line for line in tree.page.splitlines()
                                      if re.match(r" {7}\S", line))


def check_numbers(tree, source, documents):
    """Every number in a sentence of the three documents is a fact that one
    of the checks here holds, or one listed with why it stands: a number no
    check holds fails, as an unclassified span does."""
    tiny = re.search(r"printf '([^']*)' >tiny\.swf", tree.bench).group(1)
    # Each pattern, and what holds what it matches.
    claims = [
        (OFFSET, "check_patched_byte"), (VALUE, "check_patched_byte"), (LOWERED, "check_patched_byte"),
        (r"exits with \d+ if any run failed", "check_xargs_status"),
        (r"\b[a-z]+\(\d\)", "check_manual_references"),
        (SIZE, "check_sizes"),
        (r"Raspberry Pi \d(?:(?:, | or | to )\d)*", "check_boards"),
        (r"\b(?:32|64)-bit\b|\bARMv7\b", "cmake/machines.txt's levels, which tools/dist holds each download to"),
    ]
    if tree.statuses[0] == 0:
        claims.append((r"(?:not|never) 0\b", "the success status, the table's"))
    claims.append((re.escape(tree.version), "src/version.h"))
    if "debootstrap --variant=minbase bookworm" in read(os.path.join(source, ".ci/bare-machine")):
        claims.append((r"\bDebian 12\b", "bookworm, the release .ci/bare-machine follows README on"))
    if len(subprocess.run(["printf", tiny], capture_output=True).stdout) == 4:
        claims.append((r"\ba 4-byte (?:one|movie)\b", "bench/run's tiny movie"))
    if "--fail-under-line 100 --fail-under-branch 100" in tree.cmake:
        claims.append((r"\b100%", "the coverage target's threshold"))
    if 'umask 077 && exec tools/dist' in read(os.path.join(source, "tools/mutate")):
        claims.append((r"\bumask 077\b", "the builder tools/mutate runs tools/dist as"))
    if "drwxr-xr-x" in read(os.path.join(source, "tools/dist")):
        claims.append((r"\bfolders are 0755\b", "the modes tools/dist holds a .deb's entries to"))
    if 'MANWIDTH"] = "80"' in read(os.path.join(source, "tests/instructions_test.py")):
        claims.append((r"\bat 80 columns\b", "the width instructions_test shows the page at"))
    patch = read(os.path.join(source, "src/patch.cc"))
    if "unsigned char header[4];" in patch and "disk.Write(&kPatchedVersion, 1, 1)" in patch:
        claims.append((r"\bone 4-byte read, one seek, one 1-byte write\b", "the patch's calls, in src/patch.cc"))
    if '[ "$status" = 1 ] && [ ! -s "$out" ] && [ ! -s "$err" ]' in read(os.path.join(source, "cmake/wine-run")):
        claims.append((r"\bends 1 having printed nothing\b", "the start cmake/wine-run tries again"))
    windows = read("/usr/share/mingw-w64/include/minwindef.h")
    if "#define MAX_PATH 260" in windows and "MAX_PATH" in read(os.path.join(source, "src/disk-win32.cc")):
        claims.append((r"\breaches 260 characters\b", "MAX_PATH, past which src/disk-win32.cc takes the long form"))
    manifest = read(os.path.join(source, "src/swf-version-patch.manifest"))
    if ("{35138b9a-5d96-4fbd-8e2d-a2440225f93a}" in manifest  # Windows 7
            and "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" in manifest):  # Windows 10 and 11
        claims.append((r"\bWindows 7 to 11\b", "the manifest's supportedOS entries"))
    claims += [(r"\babout [\d,]+ instructions\b|\babout [\d,]+ in the static one\b|"
                r"\b[\d.]+ to [\d.]+ ms\b|Measured on [^:]*:",
                "a dated measurement beside what it justifies, which bench/run prints"),
               (r"\bPi \d or Zero\b", "check_boards"), (r"\b(?:32|64) bits\b", "a machine's word")]
    plain = [(r"\bneeds (?:version )?13\b", "the first SWF version with JSON, in Adobe's ActionScript reference"),
             (r"\bcame with GCC 13\b", "the first GCC with Control Flow Guard, in its release notes"),
             (r"\bargv\[0\]", "C's name for a program's own name"), (r"\bPython 3\b", "the language"),
             (r"\bmodulo 256\b", "how POSIX shells show a status"),
             (r"\bdescriptor 1 or 2\b", "POSIX's numbers of standard output and error"),
             (r'"1 or more"', "what cmd's errorlevel test means")]
    for document, prose in numbered_prose(tree, documents):
        prose = re.sub(r"\s+", " ", prose)
        for pattern, _ in claims + plain:
            prose = re.sub(pattern, " ", prose)
        for match in re.finditer(r"(?<![\w.-])-?\d+(?:\.\d+)?\b", prose):
            fail(f"{document}: no check holds the number {match.group(0)}: "
                 f"...{prose[max(0, match.start() - 60):match.end() + 30]}...")


def main(args):
    if len(args) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    source, build = (os.path.abspath(a) for a in args)
    missing = [p for p in PREREQUISITES if not os.path.exists(p)]
    if missing:
        print(f"running_text_test: no {', '.join(missing)}: HACKING.md's prerequisites are "
              "not installed", file=sys.stderr)
        return 1 if os.environ.get("CI") else 77
    documents = {d: unmade(read(os.path.join(source, d))) for d in DOCUMENTS}
    bat = "".join(re.findall(r"^```bat\n(.*?)^```$", documents["README.md"], re.M | re.S))
    scratch = tempfile.mkdtemp(prefix="swf-version-patch-running-text-")
    try:
        tree = Tree(source, build, scratch)
        every = [(d, s) for d, text in documents.items() for s in markdown_spans(text)]
        every += [("the manual page", s) for s in page_spans(tree.page_source)]
        kinds = {}
        for document, span in every:
            span = re.sub(r"\s+", " ", span)
            try:
                kind = ("plain" if span in PLAIN else
                        "run" if run_command(tree, span) else
                        "tool's line" if check_tool_line(tree, span) else
                        "path" if check_path(tree, span) else
                        "command" if " " in span and check_command(tree, span, bat) else
                        "name" if check_name(tree, span) else
                        "command" if check_command(tree, span, bat) else None)
            except SystemExit:
                print(f"running_text_test: in {document}", file=sys.stderr)
                raise
            if kind is None:
                fail(f"{document}: `{span}` is no command, path, name or listed word")
            kinds[kind] = kinds.get(kind, 0) + 1
        check_xargs(documents["README.md"])
        check_xargs_status(documents["README.md"])
        check_manual_references(source, documents)
        check_allowed_skips(tree, documents["HACKING.md"])
        check_no_host(source)
        texts = [(d, prose_of(t)) for d, t in documents.items()] + [("the manual page", tree.page)]
        check_patched_byte(tree, texts)
        check_streams(tree, texts)
        check_signatures(texts)
        check_quoted(tree, documents)
        check_sizes(tree, texts)
        check_ulimits(texts)
        check_boards(source, list(documents.items()))
        check_providers(tree, documents["HACKING.md"])
        check_defaults(tree, documents)
        check_no_restated_figures(documents["HACKING.md"])
        check_time_factors(source, documents["HACKING.md"])
        check_numbers(tree, source, documents)
        print(f"{len(every)} spans: " + ", ".join(f"{n} {k}" for k, n in sorted(kinds.items())))
    finally:
        shutil.rmtree(scratch)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
