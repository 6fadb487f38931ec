#!/usr/bin/python3
"""Independent reference for the disc identity hash of the cue fixtures in tests/cd.

Builds the fixture data files from the same pattern the tests use, takes the session and
track tables as laid out by hand from the cue sheets, and prints the 64-bit FNV-1a hash.
Run: /usr/bin/python3 tests/cd/tools/disc_hash_ref.py
"""
import struct

MASK = (1 << 64) - 1
ZERO_HEAD = 2000
ZERO_TAIL = 3000


def pattern_file(size, seed):
    out = bytearray(size)
    for i in range(size):
        if i < ZERO_HEAD or i >= size - ZERO_TAIL:
            continue
        out[i] = (((i * 2654435761 + seed * 40503) & MASK) >> 16) & 0xFF
    return bytes(out)


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for b in data:
        h ^= b
        h = (h * 0x100000001B3) & MASK
    return h


def disc_hash(sessions, tracks, files, max_bytes=0x800000):
    # tracks: (start, number, sector_size, session, audio, sector_count, file, file_offset)
    n = sessions[-1][0]
    t = tracks[n - 1]
    length = tracks[n][0] - t[0] if n < len(tracks) else t[5]
    data = files[t[6]]
    position = max(t[7] - t[2], 0)
    count = min(len(data) - position, t[2] * length, max_bytes)
    buf = data[position:position + count]
    g = len(buf)
    k = 0
    while k < g - 1024 and buf[k] == 0:
        k += 1
    e = g - 1
    while e > 2048 and e > k and buf[e] == 0:
        e -= 1
    tables = b"".join(struct.pack("<iii", *s) for s in sessions)
    tables += b"".join(struct.pack("<iiiii", *tr[:5]) for tr in tracks)
    return fnv1a64(buf[k:e + 1] + tables)


def main():
    # Fixture A: the toc2cue sheet, one file of 1500 sectors, three tracks in one session.
    a = pattern_file(1500 * 2352, 1)
    sessions_a = [(1, 3, 1650)]
    tracks_a = [(150, 1, 2352, 0, 0, 600, 0, 0),
                (750, 2, 2352, 0, 1, 525, 0, 600 * 2352),
                (1275, 3, 2352, 0, 1, 375, 0, 1125 * 2352)]
    print("A %016X" % disc_hash(sessions_a, tracks_a, [a]))
    # Fixture B: two sessions, two files (300 and 200 sectors).
    b1 = pattern_file(300 * 2352, 2)
    b2 = pattern_file(200 * 2352, 3)
    sessions_b = [(1, 1, 450), (2, 2, 12050)]
    tracks_b = [(150, 1, 2352, 0, 0, 300, 0, 0),
                (11850, 2, 2352, 1, 0, 200, 1, 0)]
    print("B %016X" % disc_hash(sessions_b, tracks_b, [b1, b2]))
    # Fixture C: a track shorter than 1024 bytes' worth of zeros: one 2352-byte sector file
    # holding zeros only, so the kept range starts at byte 0.
    c = bytes(2352 * 4)
    sessions_c = [(1, 1, 154)]
    tracks_c = [(150, 1, 2352, 0, 1, 4, 0, 0)]
    print("C %016X" % disc_hash(sessions_c, tracks_c, [c]))


if __name__ == "__main__":
    main()
