"""Checks the built library as a file: its kind, its version, its exports and its imports.

usage: check.py LIBRARY VERSION
"""

import itertools
import pathlib
import struct
import sys

HERE = pathlib.Path(__file__).parent

MACHINE_X86 = 0x14C
MAGIC_PE32 = 0x10B
FILE_IS_DLL = 0x2000
ASLR_AND_DEP = 0x40 | 0x100
WINDOWS_XP = (5, 1)
EXPORTS, IMPORTS, RESOURCES, RELOCATIONS, DELAYED_IMPORTS = 0, 1, 2, 5, 13
BY_ORDINAL = IS_FOLDER = 0x80000000
VERSION_RESOURCE = 16
FIXED_VERSION_AT = 40
FIXED_VERSION_SIGNATURE = 0xFEEF04BD


class Image:
    """A 32-bit PE file, laid out as the loader would map it."""

    def __init__(self, file):
        (header,) = struct.unpack_from("<I", file, 0x3C)
        signature, machine, sections, self.timestamp, optional_size, self.flags = (
            struct.unpack_from("<4sHHI8xHH", file, header))
        optional = header + 24
        (magic,) = struct.unpack_from("<H", file, optional)
        if (signature, machine, magic) != (b"PE\0\0", MACHINE_X86, MAGIC_PE32):
            sys.exit("not a 32-bit x86 PE file")

        self.least_windows = struct.unpack_from("<HH", file, optional + 48)
        size, self.dll_flags = struct.unpack_from("<I10xH", file, optional + 56)
        self.tables = struct.unpack_from("<" + "I4x" * 16, file, optional + 96)
        self.memory = bytearray(size)
        for index in range(sections):
            address, length, offset = struct.unpack_from(
                "<12xIII", file, optional + optional_size + 40 * index)
            self.memory[address:address + length] = file[offset:offset + length]

    def read(self, layout, address):
        return struct.unpack_from("<" + layout, self.memory, address)

    def text(self, address):
        return self.memory[address:self.memory.index(0, address)].decode()

    def rows(self, layout, address):
        """The rows of a table that ends with one of zeros."""
        addresses = itertools.count(address, struct.calcsize("<" + layout))
        return itertools.takewhile(any, (self.read(layout, at) for at in addresses))

    def exports(self):
        """The (ordinal, name) pairs."""
        base, count, named, functions, names, slots = self.read("16x6I", self.tables[EXPORTS])
        pairs = set(zip(self.read(f"{named}H", slots),
                        map(self.text, self.read(f"{named}I", names))))
        pairs |= {(slot, "(no name)") for slot in range(count) if slot not in dict(pairs)}
        addresses = self.read(f"{count}I", functions)
        return {(base + slot, name) for slot, name in pairs if addresses[slot]}

    def imports(self):
        """The (library, function) pairs."""
        for lookups, library in self.rows("I8xI4x", self.tables[IMPORTS]):
            for (entry,) in self.rows("I", lookups):
                name = f"@{entry & 0xFFFF}" if entry & BY_ORDINAL else self.text(entry + 2)
                yield self.text(library).lower(), name

    def version(self):
        root = self.tables[RESOURCES]
        if not root:
            return None

        def entries(folder):
            at = root + (folder & ~IS_FOLDER)
            return dict(self.read("II", at + 16 + 8 * index)
                        for index in range(sum(self.read("12xHH", at))))

        entry = entries(0).get(VERSION_RESOURCE)
        if entry is None:
            return None
        while entry & IS_FOLDER:
            entry = next(iter(entries(entry).values()))
        (data,) = self.read("I", root + entry)
        signature, minor, major, revision, build = self.read("I4x4H", data + FIXED_VERSION_AT)
        if signature != FIXED_VERSION_SIGNATURE:
            return None
        return f"{major}.{minor}.{build}.{revision}"


def read_words(name):
    lines = (HERE / name).read_text().splitlines()
    return [word for line in lines for word in line.partition("#")[0].split()]


def header_faults(image, version):
    if not image.flags & FILE_IS_DLL:
        yield "it is not a DLL"
    if image.dll_flags & ASLR_AND_DEP != ASLR_AND_DEP or not image.tables[RELOCATIONS]:
        yield "it does not allow both ASLR and DEP"
    if image.least_windows > WINDOWS_XP:
        yield f"it asks for Windows {image.least_windows}"
    if image.timestamp:
        yield "it holds the time of its build"
    if image.version() != version:
        yield f"its version resource says {image.version()}, not {version}"


def export_faults(image):
    words = read_words("exports.txt")
    wanted = set(zip(map(int, words[::2]), words[1::2]))
    found = image.exports()
    for ordinal, name in sorted(wanted - found):
        yield f"{name} is not exported at ordinal {ordinal}"
    for ordinal, name in sorted(found - wanted):
        yield f"{name} should not be exported at ordinal {ordinal}"


def import_faults(image):
    allowed = set()
    for word in read_words("windows_xp.txt"):
        if word.startswith("["):
            library = word.strip("[]")
        elif word.endswith("*"):
            allowed |= {(library, word[:-1] + "A"), (library, word[:-1] + "W")}
        else:
            allowed.add((library, word))
    for library, function in sorted(set(image.imports()) - allowed):
        yield (f"it imports {function} from {library}: look that up at run time, or add it to"
               " windows_xp.txt if Windows XP has it")
    if image.tables[DELAYED_IMPORTS]:
        yield "it has delayed imports, which this check cannot see"


def main(path, version):
    image = Image(pathlib.Path(path).read_bytes())
    faults = [*header_faults(image, version), *export_faults(image), *import_faults(image)]
    for fault in faults:
        print(f"{pathlib.Path(path).name}: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
