#!/usr/bin/env python3
"""The stereo kernels of modes 0-9 (and an unknown mode, which behaves as 2) against a NumPy model.

korv_stereo_dump writes two pictures and their combination in every mode with every swap setting; this
script computes the same pictures from the formulas in float32 (the program's precision) and compares.
A channel may differ by 1 only where the model's value before truncation lies within 0.001 of a whole
number (the two maths libraries' powf may land on either side of it; the half-colour matrices turn a
channel back into itself, so this happens often there); every other channel must agree exactly.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np

W, H = 53, 29
F = np.float32
LEFT = np.array([1.3, 0.25, -0.2], dtype=F)
RIGHT = np.array([0.1, 0.9, 1.05], dtype=F)

MATRICES = {
    2: ([[0.299, 0.587, 0.114], [0, 0, 0], [0, 0, 0]], [[0, 0, 0], [0, 1, 0], [0, 0, 1]]),
    3: ([[0.437, 0.449, 0.164], [-0.062, -0.062, -0.024], [-0.048, -0.050, -0.017]],
        [[-0.011, -0.032, -0.007], [0.377, 0.761, 0.009], [-0.026, -0.093, 1.234]]),
    4: ([[0, 0, 0], [0.299, 0.587, 0.114], [0, 0, 0]], [[1, 0, 0], [0, 0, 0], [0, 0, 1]]),
    5: ([[-0.062, -0.158, -0.039], [0.284, 0.668, 0.143], [-0.015, -0.027, 0.021]],
        [[0.529, 0.705, 0.024], [-0.016, -0.015, 0.065], [0.009, 0.075, 0.937]]),
    6: ([[0, 0, 0], [0, 0, 0], [0.299, 0.587, 0.114]], [[1, 0, 0], [0, 1, 0], [0, 0, 0]]),
    7: ([[-0.016, -0.123, -0.017], [0.006, 0.062, -0.017], [0.094, 0.185, 0.911]],
        [[1.062, -0.205, 0.299], [-0.026, 0.908, 0.068], [-0.038, -0.173, 0.022]]),
}


def load(path):
    return np.fromfile(path, dtype='<u4')


def channels(p):
    """(n, 3) float32 red, green, blue."""
    return np.stack([(p >> s) & 0xFF for s in (0, 8, 16)], axis=1).astype(F)


def pack(rgb):
    """The packed pixels (clamped, then truncated) and the channel values before truncation."""
    v = np.clip(rgb, F(0), F(255)).astype(F)
    c = v.astype(np.uint32)
    return c[:, 0] | (c[:, 1] << 8) | (c[:, 2] << 16) | np.uint32(0xFF000000), v


def linear(rgb):
    return np.power(rgb / F(255), F(2.2)).astype(F)


def lightness(rgb):
    lin = linear(rgb)
    y = (F(0.2126) * lin[:, 0] + F(0.7152) * lin[:, 1] + F(0.0722) * lin[:, 2]).astype(F)
    l = np.where(y > F(0.008856452), F(116) * np.cbrt(y) - F(16), F(903.2963) * y).astype(F)
    return (l / F(100) * F(255)).astype(F)


def rgb565_lightness(p):
    """Lightness by the 5-6-5 colour of each pixel, components widened by repeating their top bits."""
    r5, g6, b5 = (p >> 3) & 0x1F, (p >> 10) & 0x3F, (p >> 19) & 0x1F
    rgb = np.stack([(r5 << 3) | (r5 >> 2), (g6 << 2) | (g6 >> 4), (b5 << 3) | (b5 >> 2)], axis=1).astype(F)
    return lightness(rgb)


def model(mode, first, second, swap_eyes, swap_colours):
    if swap_eyes:
        first, second = second, first
    ca, cb = (RIGHT, LEFT) if swap_colours else (LEFT, RIGHT)
    if mode == 8:
        out = np.concatenate([first.reshape(H, W), second.reshape(H, W)], axis=1).reshape(-1)
        return out, channels(out)
    a, b = channels(first), channels(second)
    if mode in (0, 9):
        la = (lightness(a) if mode == 0 else rgb565_lightness(first))[:, None]
        lb = (lightness(b) if mode == 0 else rgb565_lightness(second))[:, None]
        return pack(la * ca + lb * cb)
    if mode == 1:
        return pack(a * ca + b * cb)
    ma, mb = (np.array(m, dtype=F) for m in MATRICES.get(mode, MATRICES[2]))
    if swap_colours:
        ma, mb = mb, ma
    lp, lq = linear(a), linear(b)

    def rows(m, lin):
        return (m[None, :, 0] * lin[:, 0:1] + m[None, :, 1] * lin[:, 1:2] + m[None, :, 2] * lin[:, 2:3]).astype(F)

    s = (np.clip(rows(ma, lp), F(0), F(1)) + np.clip(rows(mb, lq), F(0), F(1))).astype(F)
    return pack(F(255) * np.power(s, F(0.45454544)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--tool', required=True)
    ap.add_argument('--runner', default='')
    a = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix='korv-stereo-') as out:
        runner = [a.runner] if a.runner else []
        subprocess.run(runner + [a.tool, out], check=True)
        first, second = load(os.path.join(out, 'first.bin')), load(os.path.join(out, 'second.bin'))
        failures = 0
        for mode in range(11):
            for swap_eyes in (0, 1):
                for swap_colours in (0, 1):
                    got = load(os.path.join(out, 'mode%d_%d%d.bin' % (mode, swap_eyes, swap_colours)))
                    want = model(mode, first, second, swap_eyes, swap_colours)
                    if got.shape != want[0].shape:
                        print('mode %d swaps %d%d: %d pixels, expected %d' % (mode, swap_eyes, swap_colours,
                                                                               got.size, want[0].size))
                        failures += 1
                        continue
                    want, values = want
                    g = channels(got).astype(int)
                    w = channels(want).astype(int)
                    diff = np.abs(g - w)
                    near_whole = np.abs(values - np.round(values)) < 0.001
                    explained = (diff == 0) | ((diff == 1) & near_whole)
                    exact = float(np.mean(diff == 0))
                    alpha_ok = bool(np.all((got >> 24) == 0xFF))
                    ok = bool(np.all(explained)) and alpha_ok
                    print('mode %2d swaps %d%d: max difference %d, %.2f%% exact%s' % (
                        mode, swap_eyes, swap_colours, diff.max(), 100 * exact, '' if ok else '  FAIL'))
                    failures += 0 if ok else 1
        # Swapping both the eyes and the colours gives the same picture, except side by side.
        for mode in range(11):
            same = np.array_equal(load(os.path.join(out, 'mode%d_00.bin' % mode)),
                                  load(os.path.join(out, 'mode%d_11.bin' % mode)))
            if same != (mode != 8):
                print('mode %d: both swaps %s the picture' % (mode, 'keep' if same else 'change'))
                failures += 1
        return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
