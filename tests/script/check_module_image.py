#!/usr/bin/env python3
"""Outside check of a module image: restores the PE magic numbers in a copy, reads it with
pefile and prints what it found: whether the stored checksum matches pefile's computation over
the image as written, the exports (name and RVA, by name) and the number of 32-bit base
relocations. Exits non-zero when pefile refuses the copy."""
import struct
import sys

import pefile

data = open(sys.argv[1], "rb").read()
copy = bytearray(data)
e = struct.unpack_from("<I", copy, 0x3C)[0]
copy[0:2] = b"MZ"
copy[e:e + 4] = b"PE\0\0"
struct.pack_into("<H", copy, e + 4, 0x14C)
struct.pack_into("<H", copy, e + 24, 0x10B)
pe = pefile.PE(data=bytes(copy))

# pefile sums the restored copy; the stored checksum covers the image as written. The two
# differ only by the 16-bit words of the four restored fields (ones' complement arithmetic).
def words(buf):
    return sum(struct.unpack_from("<H", buf, i)[0] for i in range(0, len(buf) - 1, 2))
changed = [(0, 2), (e, 6), (e + 24, 2)]
delta = sum(words(copy[a:a + n]) - words(data[a:a + n]) for a, n in changed)
stored = pe.OPTIONAL_HEADER.CheckSum
restored_sum = pe.generate_checksum() - len(data)
ok = (restored_sum - delta - (stored - len(data))) % 0xFFFF == 0
print("checksum ok" if ok else "checksum bad %08X" % stored)

for sym in sorted(pe.DIRECTORY_ENTRY_EXPORT.symbols, key=lambda s: s.name):
    print("export %s %d" % (sym.name.decode(), sym.address))
count = 0
for block in getattr(pe, "DIRECTORY_ENTRY_BASERELOC", []):
    count += sum(1 for entry in block.entries if entry.type == 3)
print("relocations %d" % count)
sys.exit(0 if count > 0 else 1)
