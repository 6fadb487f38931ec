#!/usr/bin/python3
"""Independent reader of ".korvimg" files for the CD unit's tests.

Decodes every stored sector (main data, plus subchannel when the file stores it) and writes
them back to back to the output file. Run: kvi_read.py IMAGE.korvimg OUT.raw
"""
import struct
import sys
import zlib


def inflate_raw(data, size):
    d = zlib.decompressobj(-15)
    out = d.decompress(data, size)
    if len(out) != size:
        raise ValueError("short deflate stream")
    return out


def main(src, dst):
    blob = open(src, "rb").read()
    (sig, version, nsess, ntrk, sess_off, map_off, map_rev, sector_size, flags,
     count, disc_hash, dict_count, dict_packed) = struct.unpack_from("<QIIIIIIIIQQII", blob, 0)
    assert sig == 0x3A7D02E6C4B15F98 and version == 1 and map_rev == 1
    assert sess_off == 80 and map_off == 80 + 16 * nsess + 28 * ntrk
    sub = bool(flags & 1)
    assert sector_size == (2448 if sub else 2352)
    codes = struct.unpack_from("<%dH" % count, blob, map_off)
    pos = map_off + 2 * count
    if dict_count:
        if dict_packed:
            dictionary = inflate_raw(blob[pos:pos + dict_packed], dict_count * 2352)
            pos += dict_packed
        else:
            dictionary = blob[pos:pos + dict_count * 2352]
            pos += dict_count * 2352
    out = bytearray()
    for code in codes:
        if code == 0xFFFF:
            out += bytes(sector_size)
        elif code == 0:
            out += blob[pos:pos + sector_size]
            pos += sector_size
        elif code < 0x8000:
            out += inflate_raw(blob[pos:pos + code], sector_size)
            pos += code
        else:
            entry = (code >> 7) & 0xFF
            out += dictionary[entry * 2352:(entry + 1) * 2352]
            if sub:
                k = code & 0x7F
                if k:
                    out += inflate_raw(blob[pos:pos + k], 96)
                    pos += k
                else:
                    out += blob[pos:pos + 96]
                    pos += 96
    assert pos == len(blob), "trailing bytes"
    open(dst, "wb").write(out)
    print("%016X %d" % (disc_hash, count))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
