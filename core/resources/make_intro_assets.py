#!/usr/bin/python3
"""Synthesises the intro's two sounds and the cube's texture (standard library only; run at build time).

usage: make_intro_assets.py OUTPUT_DIR

Writes into OUTPUT_DIR:
  intro_sound_a.wav   mono 16-bit 48,000 Hz, 108,219 samples (216,482 bytes): a chime on 392 Hz
  intro_sound_b.wav   mono 16-bit 48,000 Hz, 30,400 samples (60,844 bytes): a strike on 1,568 Hz
  intro_cube_64.korvtex  RGBA8 texture container, 64 x 64 with 7 levels (21,876 bytes)
The intro inflates these to exactly those sizes and refuses anything else, so the sizes are fixed here.
Everything is computed, so every run writes the same bytes.
"""
import math
import os
import struct
import sys
import wave

RATE = 48000
SOUND_A_SAMPLES = 108219
SOUND_B_SAMPLES = 30400
SOUND_A_HZ = 392.0
SOUND_B_HZ = 1568.0

TEX_MAGIC = 0x80087175
FMT_RGBA8 = 2


def noise(seed):
    """A small deterministic generator of values in -1..1 (the ANSI C example generator)."""
    state = seed
    while True:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        yield ((state >> 8) & 0xFFFF) / 32767.5 - 1.0


def write_wav(path, samples):
    frames = b"".join(struct.pack("<h", max(-32767, min(32767, int(round(s))))) for s in samples)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)


def sound_a():
    """A bell-like chime: the fundamental with two soft partials, a breath of noise on the attack."""
    out = []
    rnd = noise(7)
    for i in range(SOUND_A_SAMPLES):
        t = i / RATE
        attack = min(t / 0.02, 1.0)
        env = attack * math.exp(-t * 1.2) * (1.0 - i / SOUND_A_SAMPLES) ** 0.5
        v = (math.sin(2 * math.pi * SOUND_A_HZ * t) + 0.25 * math.sin(2 * math.pi * SOUND_A_HZ * 2 * t) +
             0.12 * math.sin(2 * math.pi * SOUND_A_HZ * 3 * t))
        v += 0.15 * next(rnd) * math.exp(-t * 12.0)
        out.append(14000.0 * env * v)
    return out


def sound_b():
    """A short metallic strike."""
    out = []
    for i in range(SOUND_B_SAMPLES):
        t = i / RATE
        env = min(t / 0.005, 1.0) * math.exp(-t * 5.0) * (1.0 - i / SOUND_B_SAMPLES)
        v = math.sin(2 * math.pi * SOUND_B_HZ * t) + 0.3 * math.sin(2 * math.pi * SOUND_B_HZ * 1.5 * t)
        out.append(15000.0 * env * v)
    return out


def cube_texture():
    """The cube's face: a dark tile with a lit frame and a diagonal band, box-filtered down to 1 x 1."""
    size = 64
    level = []
    for y in range(size):
        for x in range(size):
            edge = min(x, y, size - 1 - x, size - 1 - y)
            if edge < 3:
                px = (230, 200, 90, 255)
            elif abs(x - y) < 5 or abs(x + y - size + 1) < 5:
                px = (200, 60, 30, 255)
            else:
                shade = 40 + ((x // 8 + y // 8) & 1) * 24
                px = (shade, shade, shade + 30, 255)
            level.append(px)
    levels = [level]
    side = size
    while side > 1:
        half = side // 2
        prev = levels[-1]
        nxt = []
        for y in range(half):
            for x in range(half):
                quad = [prev[(2 * y + dy) * side + 2 * x + dx] for dy in (0, 1) for dx in (0, 1)]
                nxt.append(tuple((sum(p[c] for p in quad) + 2) // 4 for c in range(4)))
        levels.append(nxt)
        side = half
    data = b"".join(bytes(p) for lv in levels for p in lv)
    header = struct.pack("<8I", TEX_MAGIC, 1, FMT_RGBA8, size, size, len(levels), len(data), 0)
    return header + data


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write_wav(os.path.join(out, "intro_sound_a.wav"), sound_a())
    write_wav(os.path.join(out, "intro_sound_b.wav"), sound_b())
    with open(os.path.join(out, "intro_cube_64.korvtex"), "wb") as f:
        f.write(cube_texture())
    for name, size in (("intro_sound_a.wav", 216482), ("intro_sound_b.wav", 60844), ("intro_cube_64.korvtex", 21876)):
        got = os.path.getsize(os.path.join(out, name))
        if got != size:
            sys.exit("%s: %d bytes, the intro expects %d" % (name, got, size))


if __name__ == "__main__":
    main()
