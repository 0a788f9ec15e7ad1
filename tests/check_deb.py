#!/usr/bin/python3
# Debian's own Python, where python3-debian is installed.
"""Reads a .deb as Debian's own tools do and fails, saying why, unless what it
says about itself is right for this tool and agrees with the one source:

- its control fields, parsed as deb822: the package, the version (VERSION,
  from src/version.h), Section utils, Priority optional, the architecture
  its file name says, a maintainer, a description, and as its homepage HOME,
  the project's home as the program's banner gives it (the first support
  address);
- its machine-readable copyright file, parsed with python3-debian's DEP-5
  parser: every field that is there has a value, the format, the upstream
  name, where the source lives, a Files
  paragraph for every file of the source tree (their names on standard
  input, one a line), and the Expat licence, whose text once parsed is
  LICENSE's from "Permission is hereby granted" on.

    check_deb.py DEB LICENSE VERSION HOME < list-of-source-files
"""
import os
import re
import subprocess
import sys
import tempfile

from debian import copyright as dep5
from debian import deb822

PACKAGE = "swf-version-patch"


def main(args):
    if len(args) != 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    deb, licence_file, version, home = args
    name = os.path.basename(deb)
    problems = []

    control = deb822.Deb822(subprocess.run(["dpkg-deb", "--field", deb], check=True,
                                           capture_output=True, text=True).stdout)
    architecture = re.fullmatch(rf"{PACKAGE}_[^_]+_([a-z0-9]+)\.deb", name)
    expected = {"Package": PACKAGE, "Version": version, "Section": "utils",
                "Priority": "optional", "Homepage": home,
                "Architecture": architecture.group(1) if architecture else "(from the name)"}
    for field, value in expected.items():
        if control.get(field) != value:
            problems.append(f"{field}: {control.get(field)!r}, not {value!r}")
    for field, pattern in (("Maintainer", r".+ <[^@ ]+@[^@ ]+>"), ("Homepage", r"https://\S+"),
                           ("Description", r"[a-z].*\n .+"), ("Depends", r".*\blibc6\b.*")):
        if not re.fullmatch(pattern, control.get(field, ""), re.S):
            problems.append(f"{field}: {control.get(field)!r}")

    with tempfile.TemporaryDirectory() as root:
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        path = os.path.join(root, "usr/share/doc", PACKAGE, "copyright")
        with open(path, encoding="utf-8") as file:
            try:
                parsed = dep5.Copyright(file, strict=True)
            except (dep5.Error, ValueError) as error:
                problems.append(f"its copyright file does not parse: {error}")
                parsed = None
    if parsed is not None:
        header = parsed.header
        for paragraph in [header] + list(parsed.all_files_paragraphs()):
            for field, value in deb822.Deb822(paragraph.dump()).items():
                if not value.strip():
                    problems.append(f"copyright {field}: empty")
        if header.upstream_name != PACKAGE:
            problems.append(f"copyright Upstream-Name: {header.upstream_name!r}")
        if not re.fullmatch(r"https?://\S+", header.source or ""):
            problems.append(f"copyright Source: {header.source!r}, not where the source lives")
        sources = [line for line in sys.stdin.read().splitlines() if line]
        if not sources:
            problems.append("no source files given to check the copyright's Files against")
        uncovered = [f for f in sources if parsed.find_files_paragraph(f) is None]
        if uncovered:
            problems.append(f"copyright Files cover not {', '.join(uncovered[:5])}")
        with open(licence_file, encoding="utf-8") as file:
            licence = file.read()
        licence = licence[licence.index("Permission is hereby granted"):].strip()
        paragraphs = {p.license.synopsis: p.license.text for p in parsed.all_files_paragraphs()}
        paragraphs.update({p.license.synopsis: p.license.text
                           for p in parsed.all_license_paragraphs()})
        for synopsis in paragraphs:
            if synopsis != "Expat":
                problems.append(f"copyright names the licence {synopsis!r}, not Expat")
        texts = [text for text in paragraphs.values() if text]
        if texts != [licence]:
            problems.append("copyright's Expat text, as parsed, is not LICENSE's")
    for problem in problems:
        print(f"{name}: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
