#!/usr/bin/python3
# Debian's own Python, where python3-pefile is installed.
"""Fails unless a Windows program declares what it must, read from its bytes
with python3-pefile, as Windows' loader and Explorer's Properties read them:

- the console subsystem, so that cmd gives it a console and waits for it;
- ASLR (with relocations to move by) and DEP, and high-entropy ASLR on 64-bit;
- the link time stamp given, or none (0);
- the manifest as resource 1 of the manifest type, read at process start,
  each setting in the XML namespace where Microsoft documents it (Windows
  ignores a setting in another, and wine reads no manifest at all);
- the version resource: its numbers the same as the version's text, and its
  strings in the string table that the Translation entry names.

    check_exe.py PROGRAM VERSION_H [--time-stamp SECONDS]
"""
import re
import sys
import xml.etree.ElementTree as ElementTree

import pefile

CONSOLE = 3                                 # IMAGE_SUBSYSTEM_WINDOWS_CUI
HIGH_ENTROPY_VA, DYNAMIC_BASE, NX_COMPAT = 0x20, 0x40, 0x100
RELOCS_STRIPPED = 0x1                       # IMAGE_FILE_RELOCS_STRIPPED
RT_VERSION, RT_MANIFEST = 16, 24

# The manifest's settings, each by the path of namespaced elements where
# Microsoft's manifest reference puts it, with the attributes or text it
# must have.
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
WINDOWS_SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
MANIFEST_SETTINGS = [
    (f"{ASM_V3}trustInfo/{ASM_V3}security/{ASM_V3}requestedPrivileges/"
     f"{ASM_V3}requestedExecutionLevel", {"level": "asInvoker", "uiAccess": "false"}, None),
    (f"{ASM_V3}application/{ASM_V3}windowsSettings/{WINDOWS_SETTINGS_2016}longPathAware",
     {}, "true"),
] + [(f"{COMPATIBILITY}compatibility/{COMPATIBILITY}application/{COMPATIBILITY}supportedOS"
      f"[@Id='{{{os_id}}}']", {}, None)
     for os_id in ("35138b9a-5d96-4fbd-8e2d-a2440225f93a",    # 7
                   "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",    # 8
                   "1f676c76-80e1-4239-95bb-83d0f6d0da78",    # 8.1
                   "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a")]   # 10, 11


def check_manifest(text):
    """Each setting where Windows looks for it."""
    try:
        root = ElementTree.fromstring(text.encode("utf-8"))
    except ElementTree.ParseError as error:
        raise Problem(f"the manifest is no XML: {error}") from error
    if root.tag != f"{ASM_V1}assembly" or root.get("manifestVersion") != "1.0":
        raise Problem(f"the manifest's root is {root.tag}, not an asm.v1 assembly of version 1.0")
    for path, attributes, value in MANIFEST_SETTINGS:
        found = root.findall(path)
        if len(found) != 1 or any(found[0].get(k) != v for k, v in attributes.items()) or (
                value is not None and (found[0].text or "").strip() != value):
            raise Problem(f"the manifest lacks {path} {attributes or value or ''} "
                          f"where Windows reads it:\n{text}")


class Problem(Exception):
    pass


def resource(program, kind, name):
    """The bytes of resource `name` of type `kind`, in its first language,
    found as Windows finds it: type, name and language, each a directory."""
    if not hasattr(program, "DIRECTORY_ENTRY_RESOURCE"):
        raise Problem("no resource directory")
    for type_entry in program.DIRECTORY_ENTRY_RESOURCE.entries:
        if type_entry.id != kind:
            continue
        for name_entry in type_entry.directory.entries:
            if name_entry.id == name and name_entry.directory.entries:
                data = name_entry.directory.entries[0].data.struct
                return program.get_data(data.OffsetToData, data.Size)
    raise Problem(f"no resource {name} of type {kind}")


def check_version(program, version_h):
    with open(version_h, encoding="utf-8") as file:
        found = re.search(r'define SWF_VERSION_PATCH_VERSION "(\d{4})(\d\d)(\d\d)\.(\d+)"',
                          file.read())
    if not found:
        raise Problem(f"no version YYYYMMDD.HHMM in {version_h}")
    version = "".join(found.groups()[:3]) + "." + found.group(4)
    numbers = [int(part) for part in found.groups()]
    resource(program, RT_VERSION, 1)  # where Windows looks for it
    if not getattr(program, "VS_FIXEDFILEINFO", None):
        raise Problem("the version resource has no fixed part as Windows reads it")
    fixed = program.VS_FIXEDFILEINFO[0]
    if fixed.Signature != 0xFEEF04BD:
        raise Problem("the version resource has no fixed part as Windows reads it")
    for name in ("File", "Product"):
        high, low = getattr(fixed, f"{name}VersionMS"), getattr(fixed, f"{name}VersionLS")
        stored = [high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF]
        if stored != numbers:
            raise Problem(f"the {name.lower()} version reads {'.'.join(map(str, stored))}, "
                          f"its text {version}")
    # What the rest of the fixed part tells Windows: a program (VFT_APP),
    # not a DLL or a driver; for 32-bit Windows NT (VOS_NT_WINDOWS32); no
    # subtype; and a release: no debug, prerelease, patched or private
    # build, with the mask of the flags Windows defines.
    for name, wanted in (("FileFlagsMask", 0x3F), ("FileFlags", 0), ("FileOS", 0x40004),
                         ("FileType", 1), ("FileSubtype", 0), ("FileDateMS", 0), ("FileDateLS", 0)):
        if getattr(fixed, name) != wanted:
            raise Problem(f"the version resource's {name} is {getattr(fixed, name):#x}, not {wanted:#x}")
    # Properties finds the strings through the first language and code page
    # that Translation names, as "llllcccc" in hexadecimal; keys are
    # compared as VerQueryValue compares them, case aside.
    infos = [info for group in getattr(program, "FileInfo", []) for info in group]
    translations = [var.entry for info in infos if info.Key == b"VarFileInfo" for var in info.Var
                    if b"Translation" in var.entry]
    if not translations:
        raise Problem('the version resource has no "Translation" in "VarFileInfo"')
    language, code_page = (int(n, 16) for n in translations[0][b"Translation"].split()[:2])
    wanted_table = f"{language:04x}{code_page:04x}"
    tables = [table for info in infos if info.Key == b"StringFileInfo" for table in info.StringTable
              if table.LangID.decode().lower() == wanted_table]
    if not tables:
        raise Problem(f'the version resource has no "{wanted_table}" in "StringFileInfo"')
    strings = {key.decode().lower(): value.decode() for key, value in tables[0].entries.items()}
    expected = {
        "CompanyName": "the swf-version-patch authors",
        "FileDescription": "Sets the declared version of an SWF movie to 9 in place",
        "FileVersion": version,
        "InternalName": "swf-version-patch",
        "LegalCopyright": "Copyright (c) the swf-version-patch authors; MIT License",
        "OriginalFilename": "swf-version-patch.exe",
        "ProductName": "swf-version-patch",
        "ProductVersion": version,
    }
    for key, text in expected.items():
        stored = strings.get(key.lower())
        if stored != text:
            raise Problem(f'the version resource\'s {key} reads "{stored}", not "{text}"')


def check(path, version_h, time_stamp):
    try:
        program = pefile.PE(path)
    except pefile.PEFormatError as error:
        raise Problem(f"not a Windows program: {error}") from error
    header, optional = program.FILE_HEADER, program.OPTIONAL_HEADER
    is_64_bit = optional.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS
    if optional.Subsystem != CONSOLE:
        raise Problem(f"subsystem {optional.Subsystem}, not the console's ({CONSOLE})")
    wanted = DYNAMIC_BASE | NX_COMPAT | (HIGH_ENTROPY_VA if is_64_bit else 0)
    if optional.DllCharacteristics & wanted != wanted:
        raise Problem(f"DllCharacteristics {optional.DllCharacteristics:#06x} lack {wanted:#06x} "
                      "(ASLR, DEP, high-entropy ASLR on 64-bit)")
    relocations = optional.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    if header.Characteristics & RELOCS_STRIPPED or relocations.Size == 0:
        raise Problem("no relocations: Windows cannot move the program, whatever ASLR says")
    if header.TimeDateStamp != time_stamp:
        raise Problem(f"the link time stamp is {header.TimeDateStamp}, not {time_stamp}")
    check_manifest(resource(program, RT_MANIFEST, 1).decode("utf-8"))
    check_version(program, version_h)


def main(args):
    if len(args) not in (2, 4) or (len(args) == 4 and args[2] != "--time-stamp"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        check(args[0], args[1], int(args[3]) if len(args) == 4 else 0)
    except (Problem, UnicodeDecodeError, ValueError) as problem:
        print(f"{args[0]}: {problem}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
