#!/usr/bin/env python3
"""Fails unless a Windows program declares what it must, read from its bytes
the way Windows' loader and Explorer's Properties read them:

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
import struct
import sys
import xml.etree.ElementTree as ElementTree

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


def u16(data, at):
    return struct.unpack_from("<H", data, at)[0]


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


class Program:
    """The headers and sections of a PE file."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise Problem("not a Windows program: no MZ header")
        pe = u32(data, 0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise Problem("no PE signature")
        coff = pe + 4
        self.time_stamp = u32(data, coff + 4)
        self.characteristics = u16(data, coff + 18)
        optional = coff + 20
        magic = u16(data, optional)
        if magic not in (0x10B, 0x20B):
            raise Problem(f"an optional header of unknown kind {magic:#x}")
        self.is_64_bit = magic == 0x20B
        self.subsystem = u16(data, optional + 68)
        self.dll_characteristics = u16(data, optional + 70)
        directories = optional + (112 if self.is_64_bit else 96)
        count = u32(data, directories - 4)
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i)
                            for i in range(count)]
        sections = optional + u16(data, coff + 16)
        self.sections = []
        for i in range(u16(data, coff + 2)):
            at = sections + 40 * i
            size, address, raw_size, raw_at = struct.unpack_from("<IIII", data, at + 8)
            self.sections.append((address, max(size, raw_size), raw_at))

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def offset(self, address):
        """Where in the file the byte loaded at `address` lies."""
        for start, size, raw_at in self.sections:
            if start <= address < start + size:
                return raw_at + address - start
        raise Problem(f"address {address:#x} lies in no section")

    def resource(self, kind, name):
        """The bytes of resource `name` of type `kind`, in its first language."""
        address, size = self.directory(2)
        if size == 0:
            raise Problem("no resource directory")
        root = self.offset(address)

        def entry(directory, wanted):
            named, numbered = u16(self.data, directory + 12), u16(self.data, directory + 14)
            for i in range(named + numbered):
                at = directory + 16 + 8 * i
                key, target = u32(self.data, at), u32(self.data, at + 4)
                if wanted is None or key == wanted:
                    return target
            raise Problem(f"no resource {name} of type {kind}")

        # A tree of type, name and language, each a directory, then the leaf.
        directory = root
        for wanted in (kind, name):
            target = entry(directory, wanted)
            if not target & 0x80000000:
                raise Problem(f"resource {name} of type {kind} is not laid out as Windows reads it")
            directory = root + (target & 0x7FFFFFFF)
        target = entry(directory, None)
        if target & 0x80000000:
            raise Problem(f"resource {name} of type {kind} is not laid out as Windows reads it")
        leaf = root + target
        address, size = u32(self.data, leaf), u32(self.data, leaf + 4)
        return self.data[self.offset(address):self.offset(address) + size]


class Block:
    """A node of a version resource: a key, a value and the nodes inside it,
    each aligned to 32 bits, within its own length."""

    def __init__(self, data, at=0):
        self.length, value_length, kind = struct.unpack_from("<HHH", data, at)
        end = at + self.length
        if self.length < 6 or end > len(data):
            raise Problem(f"a block at {at} runs past its parent")
        key_end = at + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
            if key_end >= end:
                raise Problem(f"a block's key at {at} has no end")
        self.key = data[at + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        # A text's length is in UTF-16 units (type 1), else in bytes.
        value_size = value_length * 2 if kind == 1 else value_length
        self.value = data[value_at:value_at + value_size]
        self.children = []
        child = (value_at + value_size + 3) & ~3
        while child < end:
            block = Block(data[:end], child)
            self.children.append(block)
            child = (child + block.length + 3) & ~3

    def child(self, key):
        # Keys are compared as VerQueryValue compares them: case aside.
        for block in self.children:
            if block.key.lower() == key.lower():
                return block
        raise Problem(f'the version resource has no "{key}" in "{self.key}"')

    def text(self):
        return self.value.decode("utf-16-le").rstrip("\0")


def check_version(program, version_h):
    with open(version_h, encoding="utf-8") as file:
        found = re.search(r'define SWF_VERSION_PATCH_VERSION "(\d{4})(\d\d)(\d\d)\.(\d+)"',
                          file.read())
    if not found:
        raise Problem(f"no version YYYYMMDD.HHMM in {version_h}")
    version = "".join(found.groups()[:3]) + "." + found.group(4)
    numbers = [int(part) for part in found.groups()]
    root = Block(program.resource(RT_VERSION, 1))
    if root.key != "VS_VERSION_INFO":
        raise Problem(f'the version resource\'s key is "{root.key}"')
    fixed = root.value
    if len(fixed) != 52 or u32(fixed, 0) != 0xFEEF04BD:
        raise Problem("the version resource has no fixed part as Windows reads it")
    for name, at in (("file", 8), ("product", 16)):
        high, low = u32(fixed, at), u32(fixed, at + 4)
        stored = [high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF]
        if stored != numbers:
            raise Problem(f"the {name} version reads {'.'.join(map(str, stored))}, "
                          f"its text {version}")
    # What the rest of the fixed part tells Windows: a program (VFT_APP),
    # not a DLL or a driver; for 32-bit Windows NT (VOS_NT_WINDOWS32); no
    # subtype; and a release: no debug, prerelease, patched or private
    # build, with the mask of the flags Windows defines.
    for name, at, wanted in (("FILEFLAGSMASK", 24, 0x3F), ("FILEFLAGS", 28, 0),
                             ("FILEOS", 32, 0x40004), ("FILETYPE", 36, 1),
                             ("FILESUBTYPE", 40, 0), ("FILEDATEMS", 44, 0), ("FILEDATELS", 48, 0)):
        if u32(fixed, at) != wanted:
            raise Problem(f"the version resource's {name} is {u32(fixed, at):#x}, not {wanted:#x}")
    # Properties finds the strings through the first language and code page
    # that Translation names, as "llllcccc" in hexadecimal.
    translation = root.child("VarFileInfo").child("Translation").value
    if len(translation) < 4:
        raise Problem("the Translation entry is empty")
    language, code_page = struct.unpack_from("<HH", translation, 0)
    table = root.child("StringFileInfo").child(f"{language:04x}{code_page:04x}")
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
        stored = table.child(key).text()
        if stored != text:
            raise Problem(f'the version resource\'s {key} reads "{stored}", not "{text}"')


def check(path, version_h, time_stamp):
    with open(path, "rb") as file:
        program = Program(file.read())
    if program.subsystem != CONSOLE:
        raise Problem(f"subsystem {program.subsystem}, not the console's ({CONSOLE})")
    wanted = DYNAMIC_BASE | NX_COMPAT | (HIGH_ENTROPY_VA if program.is_64_bit else 0)
    if program.dll_characteristics & wanted != wanted:
        raise Problem(f"DllCharacteristics {program.dll_characteristics:#06x} lack {wanted:#06x} "
                      "(ASLR, DEP, high-entropy ASLR on 64-bit)")
    if program.characteristics & RELOCS_STRIPPED or program.directory(5)[1] == 0:
        raise Problem("no relocations: Windows cannot move the program, whatever ASLR says")
    if program.time_stamp != time_stamp:
        raise Problem(f"the link time stamp is {program.time_stamp}, not {time_stamp}")
    check_manifest(program.resource(RT_MANIFEST, 1).decode("utf-8"))
    check_version(program, version_h)


def main(args):
    if len(args) not in (2, 4) or (len(args) == 4 and args[2] != "--time-stamp"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        check(args[0], args[1], int(args[3]) if len(args) == 4 else 0)
    except (Problem, struct.error, UnicodeDecodeError, IndexError) as problem:
        print(f"{args[0]}: {problem}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
