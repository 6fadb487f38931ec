#!/usr/bin/python3
"""Draws, synthesises and writes the program's built-in pictures, sounds and music into data/.

Run by hand (with numpy) when an asset changes, with the names of the outputs to write (for example
"pad_1024.korvtex") or none for all; its output is checked in, so the build needs only the standard
library (embed_resources.py). Everything is computed, so the output is the
same on every run.

Pictures become texture containers (RGBA8 with a full mip chain; the controller pictures BC3),
written zlib-compressed as *.korvtex.z. Sounds are canonical 44-byte-header mono WAV images at
11,025 Hz (*.wav.z). Music is Standard MIDI (*.mid.z).
"""
import math
import os
import struct
import sys
import zlib

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "data")

TEX_MAGIC = 0x80087175
FMT_BC3, FMT_RGBA8 = 1, 2

# ---------------------------------------------------------------------------------------------
# Drawing: signed distances in pixels, coverage from a one-pixel ramp, straight-alpha layers.
# ---------------------------------------------------------------------------------------------


class Canvas:
    def __init__(self, w, h, ss=1):
        self.w, self.h = w, h
        ys, xs = np.mgrid[0:h, 0:w].astype(np.float64)
        self.x, self.y = xs + 0.5, ys + 0.5
        self.rgba = np.zeros((h, w, 4), np.float64)

    def paint(self, dist, colour, soft=1.0):
        """Composites colour (r, g, b, a in 0..1) over the picture where dist < 0."""
        cov = np.clip(0.5 - dist / soft, 0.0, 1.0) * colour[3]
        if isinstance(colour[0], np.ndarray) or any(isinstance(c, np.ndarray) for c in colour[:3]):
            src = np.stack([np.broadcast_to(c, dist.shape) for c in colour[:3]], -1)
        else:
            src = np.array(colour[:3], np.float64)
        dst_a = self.rgba[..., 3]
        out_a = cov + dst_a * (1.0 - cov)
        safe = np.where(out_a > 0, out_a, 1.0)
        for c in range(3):
            s = src[..., c] if src.ndim == 3 else src[c]
            self.rgba[..., c] = (s * cov + self.rgba[..., c] * dst_a * (1.0 - cov)) / safe
        self.rgba[..., 3] = out_a

    def bytes(self):
        return np.clip(np.round(self.rgba * 255.0), 0, 255).astype(np.uint8)


def d_circle(cv, cx, cy, r):
    return np.hypot(cv.x - cx, cv.y - cy) - r


def d_ellipse(cv, cx, cy, rx, ry):
    k = np.hypot((cv.x - cx) / rx, (cv.y - cy) / ry)
    return (k - 1.0) * min(rx, ry)


def d_box(cv, cx, cy, hw, hh, r=0.0):
    qx = np.abs(cv.x - cx) - (hw - r)
    qy = np.abs(cv.y - cy) - (hh - r)
    return np.hypot(np.maximum(qx, 0), np.maximum(qy, 0)) + np.minimum(np.maximum(qx, qy), 0) - r


def d_capsule(cv, x0, y0, x1, y1, r):
    px, py = cv.x - x0, cv.y - y0
    bx, by = x1 - x0, y1 - y0
    t = np.clip((px * bx + py * by) / max(bx * bx + by * by, 1e-9), 0.0, 1.0)
    return np.hypot(px - bx * t, py - by * t) - r


def d_polygon(cv, pts):
    """Signed distance to a closed polygon (negative inside)."""
    d = np.full(cv.x.shape, np.inf)
    inside = np.zeros(cv.x.shape, bool)
    n = len(pts)
    for i in range(n):
        (ax, ay), (bx, by) = pts[i], pts[(i + 1) % n]
        ex, ey = bx - ax, by - ay
        wx, wy = cv.x - ax, cv.y - ay
        t = np.clip((wx * ex + wy * ey) / (ex * ex + ey * ey), 0, 1)
        d = np.minimum(d, np.hypot(wx - ex * t, wy - ey * t))
        cross = ((ay <= cv.y) & (by > cv.y)) | ((by <= cv.y) & (ay > cv.y))
        xint = ax + (cv.y - ay) * ex / (ey if ey != 0 else 1e-9)
        inside ^= cross & (cv.x < xint)
    return np.where(inside, -d, d)


def star_points(cx, cy, r_out, r_in, n=5, rot=-math.pi / 2):
    pts = []
    for i in range(2 * n):
        r = r_out if i % 2 == 0 else r_in
        a = rot + i * math.pi / n
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def union(*ds):
    out = ds[0]
    for d in ds[1:]:
        out = np.minimum(out, d)
    return out


def vgrad(cv, top, bottom, y0=0.0, y1=None):
    """Per-pixel colour channels blending top to bottom over y0..y1."""
    y1 = cv.h if y1 is None else y1
    t = np.clip((cv.y - y0) / max(y1 - y0, 1e-9), 0, 1)
    return tuple(top[i] * (1 - t) + bottom[i] * t for i in range(3)) + (1.0,)


# ---------------------------------------------------------------------------------------------
# Texture containers
# ---------------------------------------------------------------------------------------------


def mip_chain(img):
    """Level 0 first; each level a 2 x 2 box filter of the one above (premultiplied)."""
    levels = [img]
    cur = img.astype(np.float64)
    while cur.shape[0] > 1 or cur.shape[1] > 1:
        h, w = cur.shape[:2]
        nh, nw = max(1, h // 2), max(1, w // 2)
        pm = cur.copy()
        pm[..., :3] *= pm[..., 3:4] / 255.0
        if h > 1:
            pm = (pm[0:2 * nh:2] + pm[1:2 * nh:2]) / 2
        if w > 1:
            pm = (pm[:, 0:2 * nw:2] + pm[:, 1:2 * nw:2]) / 2
        a = pm[..., 3:4]
        pm[..., :3] = np.where(a > 0, pm[..., :3] * 255.0 / np.where(a > 0, a, 1), 0)
        cur = pm
        levels.append(np.clip(np.round(cur), 0, 255).astype(np.uint8))
    return levels


def container(fmt, w, h, level_bytes):
    data = b"".join(level_bytes)
    return struct.pack("<8I", TEX_MAGIC, 1, fmt, w, h, len(level_bytes), len(data), 0) + data


def rgba_container(img):
    h, w = img.shape[:2]
    return container(FMT_RGBA8, w, h, [lv.tobytes() for lv in mip_chain(img)])


def to565(rgb):
    r = (rgb[..., 0].astype(np.int32) * 31 + 127) // 255
    g = (rgb[..., 1].astype(np.int32) * 63 + 127) // 255
    b = (rgb[..., 2].astype(np.int32) * 31 + 127) // 255
    return (r << 11) | (g << 5) | b


def expand565(c):
    r = ((c >> 11) << 3) | ((c >> 13) & 7)
    g = (((c >> 5) & 63) << 2) | ((c >> 9) & 3)
    b = ((c & 31) << 3) | ((c >> 2) & 7)
    return np.stack([r, g, b], -1)


def bc3_level(img):
    """BC3 blocks of one level: bounding-box endpoints, nearest palette entries."""
    h, w = img.shape[:2]
    bh, bw = (h + 3) // 4, (w + 3) // 4
    pad = np.zeros((bh * 4, bw * 4, 4), np.uint8)
    pad[:h, :w] = img
    pad[h:, :w] = img[h - 1:h] if h % 4 else pad[h:, :w]
    pad[:, w:] = pad[:, w - 1:w] if w % 4 else pad[:, w:]
    blk = pad.reshape(bh, 4, bw, 4, 4).transpose(0, 2, 1, 3, 4).reshape(bh, bw, 16, 4).astype(np.int32)
    # Alpha: a0 = max, a1 = min gives the eight-step ramp (a0 > a1) or, when flat, all a0.
    a = blk[..., 3]
    a0, a1 = a.max(-1), a.min(-1)
    apal = np.stack([a0, a1] + [((7 - i) * a0 + i * a1) // 7 for i in range(1, 7)], -1)
    flat = a0 == a1
    aidx = np.abs(a[..., :, None] - apal[..., None, :]).argmin(-1)
    aidx = np.where(flat[..., None], 0, aidx)
    # Colour: endpoints are the block's channel-wise extremes, ordered so that c0 > c1 (4 colours).
    rgb = blk[..., :3]
    c_hi = to565(rgb.max(-2))
    c_lo = to565(rgb.min(-2))
    c0 = np.maximum(c_hi, c_lo)
    c1 = np.minimum(c_hi, c_lo)
    same = c0 == c1
    c1 = np.where(same & (c0 > 0), c0 - 1, c1)
    c0 = np.where(same & (c0 == 0), 1, c0)
    e0, e1 = expand565(c0), expand565(c1)
    pal = np.stack([e0, e1, 2 * (e0 // 3) + e1 // 3, e0 // 3 + 2 * (e1 // 3)], -2)
    diff = rgb[..., :, None, :] - pal[..., None, :, :]
    cidx = (diff * diff).sum(-1).argmin(-1)
    out = np.zeros((bh, bw, 16), np.uint8)
    out[..., 0] = a0
    out[..., 1] = a1
    abits = np.zeros((bh, bw), np.uint64)
    for k in range(16):
        abits |= aidx[..., k].astype(np.uint64) << np.uint64(3 * k)
    for i in range(6):
        out[..., 2 + i] = ((abits >> np.uint64(8 * i)) & np.uint64(255)).astype(np.uint8)
    out[..., 8] = c0 & 255
    out[..., 9] = c0 >> 8
    out[..., 10] = c1 & 255
    out[..., 11] = c1 >> 8
    cbits = np.zeros((bh, bw), np.uint64)
    for k in range(16):
        cbits |= cidx[..., k].astype(np.uint64) << np.uint64(2 * k)
    for i in range(4):
        out[..., 12 + i] = ((cbits >> np.uint64(8 * i)) & np.uint64(255)).astype(np.uint8)
    return out.tobytes()


def bc3_container(img):
    h, w = img.shape[:2]
    return container(FMT_BC3, w, h, [bc3_level(lv) for lv in mip_chain(img)])


# ---------------------------------------------------------------------------------------------
# Pictures
# ---------------------------------------------------------------------------------------------

RED = (0.86, 0.13, 0.15, 1.0)
SILVER = (0.86, 0.88, 0.92, 1.0)
DARK = (0.10, 0.10, 0.12, 1.0)
WHITE = (1.0, 1.0, 1.0, 1.0)
GOLD = (1.0, 0.80, 0.20, 1.0)
GREEN = (0.13, 0.55, 0.22, 1.0)

# Stroke glyphs on a 0..1 x 0..1 cell (x right, y down) for the wordmark.
GLYPHS = {
    "K": [((0.1, 0.0), (0.1, 1.0)), ((0.85, 0.0), (0.1, 0.55)), ((0.35, 0.38), (0.9, 1.0))],
    "O": [((0.5, 0.0), (0.1, 0.25)), ((0.1, 0.25), (0.1, 0.75)), ((0.1, 0.75), (0.5, 1.0)),
          ((0.5, 1.0), (0.9, 0.75)), ((0.9, 0.75), (0.9, 0.25)), ((0.9, 0.25), (0.5, 0.0))],
    "R": [((0.1, 0.0), (0.1, 1.0)), ((0.1, 0.0), (0.7, 0.0)), ((0.7, 0.0), (0.9, 0.25)),
          ((0.9, 0.25), (0.7, 0.5)), ((0.7, 0.5), (0.1, 0.5)), ((0.45, 0.5), (0.9, 1.0))],
    "V": [((0.05, 0.0), (0.5, 1.0)), ((0.5, 1.0), (0.95, 0.0))],
    "A": [((0.05, 1.0), (0.5, 0.0)), ((0.5, 0.0), (0.95, 1.0)), ((0.25, 0.6), (0.75, 0.6))],
    "N": [((0.1, 1.0), (0.1, 0.0)), ((0.1, 0.0), (0.9, 1.0)), ((0.9, 1.0), (0.9, 0.0))],
    "B": [((0.1, 0.0), (0.1, 1.0)), ((0.1, 0.0), (0.65, 0.0)), ((0.65, 0.0), (0.8, 0.25)),
          ((0.8, 0.25), (0.6, 0.5)), ((0.1, 0.5), (0.7, 0.5)), ((0.7, 0.5), (0.9, 0.75)),
          ((0.9, 0.75), (0.7, 1.0)), ((0.7, 1.0), (0.1, 1.0))],
    "C": [((0.9, 0.1), (0.5, 0.0)), ((0.5, 0.0), (0.1, 0.25)), ((0.1, 0.25), (0.1, 0.75)),
          ((0.1, 0.75), (0.5, 1.0)), ((0.5, 1.0), (0.9, 0.9))],
    "E": [((0.85, 0.0), (0.1, 0.0)), ((0.1, 0.0), (0.1, 1.0)), ((0.1, 1.0), (0.85, 1.0)),
          ((0.1, 0.5), (0.65, 0.5))],
    "X": [((0.1, 0.0), (0.9, 1.0)), ((0.9, 0.0), (0.1, 1.0))],
    "Y": [((0.1, 0.0), (0.5, 0.5)), ((0.9, 0.0), (0.5, 0.5)), ((0.5, 0.5), (0.5, 1.0))],
    "L": [((0.15, 0.0), (0.15, 1.0)), ((0.15, 1.0), (0.85, 1.0))],
    "T": [((0.05, 0.0), (0.95, 0.0)), ((0.5, 0.0), (0.5, 1.0))],
}


def d_word(cv, text, x, y, cell_w, cell_h, gap, stroke):
    d = np.full(cv.x.shape, np.inf)
    for i, ch in enumerate(text):
        ox = x + i * (cell_w + gap)
        for (ax, ay), (bx, by) in GLYPHS[ch]:
            d = np.minimum(d, d_capsule(cv, ox + ax * cell_w, y + ay * cell_h, ox + bx * cell_w,
                                        y + by * cell_h, stroke))
    return d


def pic_logo():
    cv = Canvas(128, 128)
    cv.paint(d_circle(cv, 64, 64, 60), DARK)
    cv.paint(np.abs(d_circle(cv, 64, 64, 55)) - 3.0, RED)
    cv.paint(np.abs(d_circle(cv, 64, 64, 48)) - 1.0, SILVER)
    body = vgrad(cv, (1.0, 1.0, 1.0), (0.62, 0.66, 0.74), 30, 98)
    cv.paint(union(d_capsule(cv, 48, 32, 48, 96, 7), d_capsule(cv, 84, 32, 55, 66, 7),
                   d_capsule(cv, 60, 60, 86, 96, 7)), body)
    cv.paint(d_capsule(cv, 40, 101, 92, 101, 1.5), RED)
    return cv.bytes()


def pic_reveal():
    cv = Canvas(128, 32)
    glow = d_box(cv, 64, 16, 62, 14, 6)
    cv.paint(glow, (0.05, 0.05, 0.08, 0.85))
    body = vgrad(cv, (1.0, 0.95, 0.95), (0.95, 0.25, 0.25), 6, 26)
    cv.paint(d_word(cv, "KORVANE", 9, 7, 12, 18, 4.5, 1.6), body)
    return cv.bytes()


def pic_tree():  # theme 0: the days before Christmas
    cv = Canvas(64, 80)
    cv.paint(d_box(cv, 32, 72, 5, 7, 1), (0.45, 0.28, 0.12, 1.0))
    for i, (top, half) in enumerate([(14, 12), (26, 18), (38, 24)]):
        tier = d_polygon(cv, [(32, top), (32 + half, top + 24), (32 - half, top + 24)])
        cv.paint(tier - 0.5, vgrad(cv, (0.25, 0.70, 0.30), (0.08, 0.40, 0.15), top, top + 24))
    for bx, by, col in [(26, 34, RED), (38, 46, GOLD), (24, 56, (0.3, 0.5, 1.0, 1.0)), (42, 58, RED)]:
        cv.paint(d_circle(cv, bx, by, 2.6), col)
    cv.paint(d_polygon(cv, star_points(32, 10, 8, 3.4)), GOLD)
    return cv.bytes()


def pic_gift():  # theme 1: Christmas days
    cv = Canvas(64, 80)
    cv.paint(d_box(cv, 32, 56, 24, 20, 2), vgrad(cv, (0.95, 0.2, 0.2), (0.65, 0.08, 0.1), 36, 76))
    cv.paint(d_box(cv, 32, 38, 27, 5, 2), (0.8, 0.12, 0.14, 1.0))
    cv.paint(union(d_box(cv, 32, 56, 4, 20), d_box(cv, 32, 38, 4, 5)), GOLD)
    cv.paint(np.abs(d_ellipse(cv, 22, 27, 10, 6)) - 2.2, GOLD)
    cv.paint(np.abs(d_ellipse(cv, 42, 27, 10, 6)) - 2.2, GOLD)
    cv.paint(d_circle(cv, 32, 31, 3.5), GOLD)
    for sx, sy in [(8, 10), (54, 8), (30, 6), (58, 22), (6, 28)]:
        cv.paint(union(d_capsule(cv, sx - 3, sy, sx + 3, sy, 0.7), d_capsule(cv, sx, sy - 3, sx, sy + 3, 0.7)),
                 WHITE)
    return cv.bytes()


def pic_grass():  # theme 2a: spring, ground strip
    cv = Canvas(48, 20)
    for i in range(9):
        x = 3 + i * 5.2
        h = 8 + (i * 7) % 6
        cv.paint(d_polygon(cv, [(x - 2.2, 20), (x + 2.2, 20), (x + 1.0 + (i % 3 - 1) * 2, 20 - h)]),
                 (0.25 + 0.04 * (i % 3), 0.65, 0.2, 1.0))
    return cv.bytes()


def pic_flower():  # theme 2b: spring, a flower
    cv = Canvas(48, 52)
    cv.paint(d_capsule(cv, 24, 24, 24, 50, 1.8), (0.2, 0.6, 0.2, 1.0))
    cv.paint(d_ellipse(cv, 16, 40, 7, 3), (0.25, 0.7, 0.25, 1.0))
    for k in range(6):
        a = k * math.pi / 3
        cv.paint(d_circle(cv, 24 + 9 * math.cos(a), 18 + 9 * math.sin(a), 6.5), (1.0, 0.75, 0.85, 1.0))
    cv.paint(d_circle(cv, 24, 18, 5), GOLD)
    return cv.bytes()


def pic_ribbon():  # intro 1, 48 x 24
    cv = Canvas(48, 24)
    cv.paint(d_polygon(cv, [(2, 4), (46, 4), (40, 12), (46, 20), (2, 20), (8, 12)]),
             vgrad(cv, (0.3, 0.5, 1.0), (0.1, 0.2, 0.7), 4, 20))
    cv.paint(d_box(cv, 24, 12, 14, 2, 1), WHITE)
    return cv.bytes()


def pic_star():  # intro 2, 48 x 52
    cv = Canvas(48, 52)
    cv.paint(d_polygon(cv, star_points(24, 27, 23, 9.5)) - 0.5, vgrad(cv, (1.0, 0.95, 0.5), (1.0, 0.6, 0.1), 4, 50))
    cv.paint(d_polygon(cv, star_points(24, 27, 12, 5)), (1.0, 1.0, 0.85, 0.6))
    return cv.bytes()


def pic_egg():  # intro 3, 48 x 72
    cv = Canvas(48, 72)
    egg = d_ellipse(cv, 24, 40, 20, 29) + np.maximum(0, 40 - cv.y) * 0.12
    cv.paint(egg, (0.55, 0.8, 1.0, 1.0))
    for y0, col in [(30, (1.0, 0.55, 0.7, 1.0)), (46, (1.0, 0.9, 0.35, 1.0))]:
        band = np.maximum(egg, np.abs(cv.y - y0 - 2.5 * np.sin(cv.x / 4.0)) - 2.5)
        cv.paint(band, col)
    return cv.bytes()


def pic_lantern():  # intro 4, 56 x 72
    cv = Canvas(56, 72)
    cv.paint(d_capsule(cv, 28, 2, 28, 12, 1.5), DARK)
    cv.paint(d_box(cv, 28, 14, 12, 3, 1), DARK)
    cv.paint(d_ellipse(cv, 28, 40, 20, 24), vgrad(cv, (1.0, 0.85, 0.4), (0.95, 0.35, 0.1), 16, 64))
    for dx in (-10, 0, 10):
        cv.paint(np.maximum(d_ellipse(cv, 28, 40, 20, 24), np.abs(cv.x - 28 - dx * (1 - ((cv.y - 40) / 26) ** 2)) - 0.8),
                 (0.7, 0.2, 0.05, 1.0))
    cv.paint(d_box(cv, 28, 66, 10, 3, 1), DARK)
    return cv.bytes()


def pic_balloon():  # intro 5, 48 x 62
    cv = Canvas(48, 62)
    cv.paint(d_capsule(cv, 24, 44, 22, 61, 0.7), DARK)
    cv.paint(d_ellipse(cv, 24, 24, 19, 22), vgrad(cv, (1.0, 0.35, 0.35), (0.75, 0.05, 0.1), 2, 46))
    cv.paint(d_polygon(cv, [(21, 45), (27, 45), (24, 49)]), (0.75, 0.05, 0.1, 1.0))
    cv.paint(d_ellipse(cv, 17, 15, 4, 6), (1.0, 1.0, 1.0, 0.5))
    return cv.bytes()


def pic_cursor():
    cv = Canvas(32, 32)
    arrow = [(1, 1), (1, 24), (7, 18), (11, 28), (15, 26), (11, 17), (19, 17)]
    cv.paint(d_polygon(cv, arrow) - 1.2, DARK)
    cv.paint(d_polygon(cv, arrow) + 0.6, WHITE)
    return cv.bytes()


def pic_backdrop_pattern():
    """The touch screen's tiled backdrop: a lattice of soft diamonds with a dot between them, every feature
    on a 64-pixel lattice and measured with wrap-around, so the 128 x 128 tile repeats without a seam."""
    size = 128
    cv = Canvas(size, size)
    cv.paint(np.full((size, size), -1.0), (0.14, 0.18, 0.27, 1.0))

    def wrap(d):
        return (d + size / 2) % size - size / 2

    def d_diamond(cx, cy, r):
        return (np.abs(wrap(cv.x - cx)) + np.abs(wrap(cv.y - cy)) - r) / math.sqrt(2.0)

    def d_dot(cx, cy, r):
        return np.hypot(wrap(cv.x - cx), wrap(cv.y - cy)) - r

    diamonds = [(0, 0), (64, 64), (64, 0), (0, 64)]
    rim = union(*[np.abs(d_diamond(cx, cy, 26)) - 2.0 for cx, cy in diamonds])
    cv.paint(union(*[d_diamond(cx, cy, 26) for cx, cy in diamonds]), (0.20, 0.27, 0.40, 1.0))
    cv.paint(rim, (0.42, 0.55, 0.74, 1.0))
    cv.paint(union(*[d_diamond(cx, cy, 9) for cx, cy in diamonds]), (0.62, 0.46, 0.30, 1.0))
    dots = [(32, 32), (96, 32), (32, 96), (96, 96)]
    cv.paint(union(*[d_dot(cx, cy, 4.5) for cx, cy in dots]), (0.78, 0.80, 0.86, 1.0))
    return cv.bytes()


def dpad_arms(cv, s):
    """The four arms (left, up, right, down) from the edge of the centre square outward."""
    c, reach, half = s / 2, s * 0.46, s * 0.15
    mid, hl = (reach + half) / 2, (reach - half) / 2
    r = s * 0.03
    return [d_box(cv, c - mid, c, hl, half, r), d_box(cv, c, c - mid, half, hl, r),
            d_box(cv, c + mid, c, hl, half, r), d_box(cv, c, c + mid, half, hl, r)]


def pic_dpad():
    cv = Canvas(256, 256)
    cross = union(d_box(cv, 128, 128, 256 * 0.15 + 4, 256 * 0.15 + 4), *dpad_arms(cv, 256))
    cv.paint(cross - 6, (0, 0, 0, 0.35))
    cv.paint(cross, vgrad(cv, (0.55, 0.57, 0.62), (0.25, 0.26, 0.3), 10, 246))
    cv.paint(d_circle(cv, 128, 128, 22), (0.2, 0.2, 0.24, 0.6))
    for (x0, y0), (dx, dy) in [((40, 128), (1, 0)), ((128, 40), (0, 1)), ((216, 128), (-1, 0)), ((128, 216), (0, -1))]:
        tip = (x0, y0)
        px, py = -dy, dx
        tri = [tip, (x0 + dx * 18 + px * 12, y0 + dy * 18 + py * 12), (x0 + dx * 18 - px * 12, y0 + dy * 18 - py * 12)]
        cv.paint(d_polygon(cv, tri), (0.92, 0.93, 0.96, 0.9))
    return cv.bytes()


def pic_dpad_mask():
    # Each arm in its own colour: left red, up green, right blue, down red and green.
    cv = Canvas(256, 256)
    for arm, col in zip(dpad_arms(cv, 256), [(1, 0, 0, 1), (0, 1, 0, 1), (0, 0, 1, 1), (1, 1, 0, 1)]):
        cv.paint(arm, col, soft=0.01)
    return cv.bytes()


def pic_face_button():
    cv = Canvas(128, 128)
    cv.paint(d_circle(cv, 64, 68, 56), (0, 0, 0, 0.35))
    cv.paint(d_circle(cv, 64, 64, 56), vgrad(cv, (0.75, 0.76, 0.8), (0.3, 0.31, 0.36), 8, 120))
    cv.paint(d_circle(cv, 64, 60, 46), vgrad(cv, (0.62, 0.63, 0.68), (0.42, 0.43, 0.48), 14, 106))
    return cv.bytes()


def pic_face_mask():
    cv = Canvas(128, 128)
    cv.paint(d_circle(cv, 64, 64, 56), WHITE)
    return cv.bytes()


def pic_key():
    cv = Canvas(128, 128)
    cv.paint(d_box(cv, 64, 68, 54, 54, 18), (0, 0, 0, 0.35))
    cv.paint(d_box(cv, 64, 64, 54, 54, 18), vgrad(cv, (0.7, 0.71, 0.75), (0.28, 0.29, 0.33), 10, 118))
    cv.paint(d_box(cv, 64, 60, 44, 44, 14), vgrad(cv, (0.58, 0.59, 0.64), (0.4, 0.41, 0.46), 16, 104))
    return cv.bytes()


def pic_key_mask():
    cv = Canvas(128, 128)
    cv.paint(d_box(cv, 64, 64, 54, 54, 18), WHITE)
    return cv.bytes()


def pic_wheel_sliver():
    """The pad wheel's highlight of the selected key: a soft white band, brightest along its middle, fading out
    towards every edge (drawn tinted over the key's slice)."""
    cv = Canvas(128, 128)
    across = np.clip(1.0 - np.abs(cv.x - 64.0) / 60.0, 0.0, 1.0)
    along = np.clip(1.0 - np.abs(cv.y - 64.0) / 60.0, 0.0, 1.0)
    alpha = np.sqrt(across) * np.sqrt(along)
    cv.paint(d_box(cv, 64, 64, 60, 60, 24), (1.0, 1.0, 1.0, alpha), soft=4.0)
    return cv.bytes()


def pic_wheel_dot():
    """The pad wheel's stick dot: a white disc with a soft rim."""
    cv = Canvas(64, 64)
    cv.paint(d_circle(cv, 32, 32, 26), (1.0, 1.0, 1.0, 0.5), soft=6.0)
    cv.paint(d_circle(cv, 32, 32, 20), WHITE, soft=2.0)
    return cv.bytes()


# Where the controller's inputs sit on the 1024 x 1024 picture (the pad overlay's leader lines and the bindings
# page's cable start there): the fire buttons A, B, C, Pause and Option, the d-pad's four arms, and the keypad's
# columns and rows (1 2 3 / 4 5 6 / 7 8 9 / * 0 #).
PAD_FIRE = [(670, 432), (724, 352), (782, 286)]
PAD_PAUSE_OPTION = [(456, 412), (524, 412)]
PAD_DPAD_ARMS = [(282, 294), (274, 400), (220, 364), (338, 346)]
PAD_KEY_COLUMNS = [398, 514, 628]
PAD_KEY_ROWS = [600, 674, 748, 822]
# The keypad picture covers the big picture's square from (256, 452), at the same pixel size.
PAD_KEYPAD_ORIGIN = (256, 452)


def paint_keys(cv, s, ox, oy):
    """The twelve keypad keys with their shadows, the big picture's positions moved by (ox, oy)."""
    for ky in PAD_KEY_ROWS:
        for kx in PAD_KEY_COLUMNS:
            x, y = kx + ox, ky + oy
            cv.paint(d_box(cv, s(x), s(y + 4), s(40), s(28), s(9)), (0, 0, 0, 0.5))
            cv.paint(d_box(cv, s(x), s(y), s(40), s(28), s(9)),
                     vgrad(cv, (0.78, 0.78, 0.82), (0.5, 0.5, 0.55), s(y - 28), s(y + 28)))


def pic_pad(size):
    """The emulated controller seen from the front: body with grips, d-pad, A/B/C, Pause/Option,
    and the twelve-key keypad, each where PAD_* places it."""
    cv = Canvas(size, size)
    k = size / 1024.0
    s = lambda v: v * k
    body = union(d_box(cv, s(512), s(350), s(380), s(170), s(120)),
                 d_ellipse(cv, s(240), s(470), s(160), s(260)),
                 d_ellipse(cv, s(784), s(470), s(160), s(260)),
                 d_box(cv, s(512), s(650), s(230), s(260), s(90)))
    cv.paint(body - s(10), (0, 0, 0, 0.4))
    cv.paint(body, vgrad(cv, (0.22, 0.22, 0.25), (0.06, 0.06, 0.07), s(150), s(900)))
    cv.paint(np.abs(body + s(14)) - s(2), (0.35, 0.35, 0.4, 0.8))
    # Direction pad: one arm from its hub towards each of the four positions.
    hx = sum(x for x, _ in PAD_DPAD_ARMS) / 4.0
    hy = sum(y for _, y in PAD_DPAD_ARMS) / 4.0
    arms = [d_capsule(cv, s(hx), s(hy), s(hx + (x - hx) * 1.25), s(hy + (y - hy) * 1.25), s(24))
            for x, y in PAD_DPAD_ARMS]
    cv.paint(d_circle(cv, s(hx), s(hy), s(100)), (0.12, 0.12, 0.14, 1.0))
    cv.paint(union(*arms), vgrad(cv, (0.4, 0.4, 0.45), (0.18, 0.18, 0.2), s(hy - 80), s(hy + 80)))
    # Fire buttons A, B, C.
    for i, (bx, by) in enumerate(PAD_FIRE):
        cv.paint(d_circle(cv, s(bx), s(by + 6), s(34)), (0, 0, 0, 0.5))
        cv.paint(d_circle(cv, s(bx), s(by), s(34)), vgrad(cv, (0.95, 0.25, 0.25), (0.6, 0.08, 0.08),
                                                          s(by - 34), s(by + 34)))
        cv.paint(d_word(cv, "ABC"[i], s(bx + 30), s(by + 44), s(22), s(26), 0, s(3.5)), SILVER)
    # Pause and Option.
    for bx, by in PAD_PAUSE_OPTION:
        cv.paint(d_capsule(cv, s(bx - 14), s(by), s(bx + 14), s(by), s(11)), (0.55, 0.55, 0.6, 1.0))
    # Keypad, 3 x 4.
    cv.paint(d_box(cv, s(513), s(711), s(170), s(150), s(30)), (0.12, 0.12, 0.14, 1.0))
    paint_keys(cv, s, 0, 0)
    cv.paint(d_word(cv, "KORVANE", s(330), s(200), s(40), s(50), s(12), s(5)), (0.85, 0.15, 0.15, 0.9))
    return cv.bytes()


def pic_keypad(size):
    """The keypad picture drawn over a game's keypad card: the keys and the rim of the keypad, clear
    elsewhere so that the card shows around the keys."""
    cv = Canvas(size, size)
    k = size / 512.0
    s = lambda v: v * k
    ox, oy = -PAD_KEYPAD_ORIGIN[0], -PAD_KEYPAD_ORIGIN[1]
    rim = d_box(cv, s(513 + ox), s(711 + oy), s(170), s(150), s(30))
    cv.paint(np.abs(rim) - s(4), (0.12, 0.12, 0.14, 1.0))
    paint_keys(cv, s, ox, oy)
    return cv.bytes()


# ---------------------------------------------------------------------------------------------
# Sounds (11,025 Hz mono)
# ---------------------------------------------------------------------------------------------

RATE = 11025


def wav(samples, bits=16):
    samples = np.clip(samples, -1.0, 1.0)
    if bits == 16:
        data = np.round(samples * 32000).astype("<i2").tobytes()
    else:
        data = (np.round(samples * 120) + 128).astype(np.uint8).tobytes()
    fmt = struct.pack("<4sIHHIIHH", b"fmt ", 16, 1, 1, RATE, RATE * bits // 8, bits // 8, bits)
    return b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" + fmt + b"data" + struct.pack("<I", len(data)) + data


def t_axis(seconds):
    return np.arange(int(seconds * RATE)) / RATE


def env(t, attack=0.005, decay=8.0):
    return np.minimum(t / attack, 1.0) * np.exp(-decay * t)


def tone(freq, seconds, decay=8.0, harmonics=(1.0, 0.3, 0.1)):
    t = t_axis(seconds)
    s = sum(a * np.sin(2 * np.pi * freq * (i + 1) * t) for i, a in enumerate(harmonics))
    return s * env(t, decay=decay) / sum(harmonics)


def bell(freq, seconds, decay=5.0):
    t = t_axis(seconds)
    partials = [(1.0, 1.0), (2.76, 0.5), (5.4, 0.25), (8.93, 0.12)]
    s = sum(a * np.sin(2 * np.pi * freq * r * t) * np.exp(-decay * r * 0.5 * t) for r, a in partials)
    return s * np.minimum(t / 0.002, 1.0) / 1.9


def seq(parts, gap=0.0):
    out = []
    for p in parts:
        out.append(p)
        if gap:
            out.append(np.zeros(int(gap * RATE)))
    return np.concatenate(out)


def mix(*parts):
    n = max(len(p) for p in parts)
    out = np.zeros(n)
    for p in parts:
        out[:len(p)] += p
    return out


def noise_sweep(seconds, f0, f1):
    rng = np.random.default_rng(7)
    t = t_axis(seconds)
    n = rng.standard_normal(len(t))
    # A one-pole low-pass whose cut-off sweeps from f0 to f1: a soft whoosh.
    out = np.zeros_like(n)
    y = 0.0
    for i in range(len(n)):
        fc = f0 + (f1 - f0) * i / len(n)
        a = 1.0 - math.exp(-2 * math.pi * fc / RATE)
        y += a * (n[i] - y)
        out[i] = y
    return out * np.sin(np.pi * t / seconds) * 1.5


def note_hz(midi):
    return 440.0 * 2 ** ((midi - 69) / 12.0)


def ui_sounds(voice, base):
    """Seven interface sounds: move, select, back, open, close, error, notify."""
    n = lambda m, d=0.12: voice(note_hz(base + m), d)
    return [n(12, 0.06), seq([n(7, 0.07), n(12, 0.12)]), seq([n(7, 0.07), n(0, 0.12)]),
            seq([n(0, 0.06), n(4, 0.06), n(7, 0.12)]), seq([n(7, 0.06), n(4, 0.06), n(0, 0.12)]),
            mix(n(-6, 0.25), n(0, 0.25)) * 0.7, seq([n(12, 0.1), n(19, 0.3)])]


def jingle():
    melody = [(72, .25), (76, .25), (79, .25), (84, .5), (79, .25), (84, 1.0)]
    bass = [(48, 1.0), (43, 1.0), (48, 1.5)]
    mel = seq([tone(note_hz(m), d, decay=3.0, harmonics=(1.0, 0.4, 0.2, 0.1)) for m, d in melody])
    bas = seq([tone(note_hz(m), d, decay=1.5, harmonics=(1.0, 0.5)) for m, d in bass])
    return mix(mel * 0.7, bas * 0.5)


# ---------------------------------------------------------------------------------------------
# Music (Standard MIDI File, format 1)
# ---------------------------------------------------------------------------------------------


def vlq(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.append(0x80 | (v & 0x7F))
        v >>= 7
    return bytes(reversed(out))


def midi_track(events):
    """events: (tick, bytes); sorted and delta-encoded, end-of-track appended."""
    data, last = b"", 0
    for tick, msg in sorted(events, key=lambda e: (e[0], e[1][0] & 0xF0 != 0x80)):
        data += vlq(tick - last) + msg
        last = tick
    data += vlq(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + data


def midi_file(tracks, ppq=96):
    return b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), ppq) + b"".join(tracks)


def notes(ch, seqn, start=0, vel=96):
    ev, t = [], start
    for pitch, dur in seqn:
        if pitch is not None:
            ev.append((t, bytes([0x90 | ch, pitch, vel])))
            ev.append((t + dur - 4, bytes([0x80 | ch, pitch, 0])))
        t += dur
    return ev


def program(ch, prog):
    return [(0, bytes([0xC0 | ch, prog]))]


def song(tempo_bpm, chords, melody, lead_channels, bars_repeat=2):
    ppq, bar = 96, 384
    tempo = struct.pack(">I", int(60_000_000 / tempo_bpm))[1:]
    meta = [(0, b"\xff\x51\x03" + tempo), (0, b"\xff\x58\x04\x04\x02\x18\x08")]
    tracks = [midi_track(meta + [(0, b"\xff\x03\x07Korvane")])]
    bass, pads, arps, drums = [], [], [], []
    for rep in range(bars_repeat):
        for i, (root, third, fifth) in enumerate(chords):
            t0 = (rep * len(chords) + i) * bar
            bass += notes(0, [(root - 12, 96), (root - 12, 96), (root - 5, 96), (root - 12, 96)], t0, 100)
            pads += notes(1, [(root, bar)], t0, 60) + notes(1, [(third, bar)], t0, 60) + notes(1, [(fifth, bar)], t0, 60)
            arps += notes(2, [(p, 48) for p in (root + 12, third + 12, fifth + 12, third + 12) * 2], t0, 70)
            drums += notes(9, [(36, 96), (38, 96), (36, 96), (38, 96)], t0, 100)
            drums += notes(9, [(42, 48)] * 8, t0, 70)
    lead = []
    for ch in lead_channels:
        lead += notes(ch, melody, 0, 100)
    tracks += [midi_track(program(0, 33) + bass), midi_track(program(1, 89) + pads),
               midi_track(program(2, 81) + arps), midi_track(drums)]
    for ch, prog in zip(lead_channels, (80, 73, 56, 81)):
        tracks.append(midi_track(program(ch, prog) + [e for e in lead if (e[1][0] & 0x0F) == ch]))
    return midi_file(tracks, ppq)


def track1():
    chords = [(60, 64, 67), (57, 60, 64), (53, 57, 60), (55, 59, 62)]
    q = 96
    mel = [(72, q), (74, q), (76, 2 * q), (72, q), (69, q), (72, 2 * q), (69, q), (65, q), (69, q), (72, q),
           (71, 2 * q), (67, 2 * q)] * 2
    # Channels 3, 4 and 5 carry the lead voices, so muting them leaves the accompaniment.
    return song(112, chords, mel, (3, 4, 5))


def track2():
    chords = [(57, 60, 64), (53, 57, 60), (48, 52, 55), (55, 59, 62)]
    e = 48
    mel = [(76, e), (None, e), (76, e), (79, e), (81, 2 * e), (79, e), (76, e), (74, 2 * e), (72, e), (74, e),
           (76, 4 * e), (None, 4 * e)] * 4
    return song(128, chords, mel, (3,), bars_repeat=4)


LYRICS = """\ufeff
Lights on the grid and a cartridge in hand,
Sixty-four bits in a four-colour land.
Tom draws the sky while the blitter runs fast,
Jerry keeps time till the final bar's past.

Spin up the disc and the Butch starts to sing,
Bytes in the FIFO, a frame on the wing.
Pause on the pad and the world holds its breath,
Press it again and we race past the rest.

Korvane, Korvane, the field never ends,
Half-lines and interrupts, old silicon friends.
"""

ABOUT = """\ufeffKorvane %ls

An emulator of the Jaguar console and its CD add-on.

Cartridges, executables and disc images run on an emulated 68000, the Tom and Jerry chips and the Butch CD controller.

Press Back to visit the project's web page."""


# ---------------------------------------------------------------------------------------------
# The text layout's inline controller icons: 26 pictures in the cells of an 8 x 8 grid of 128 x 128
# pixels, row by row, in the order of the "cglyph" numbers.
# ---------------------------------------------------------------------------------------------

ICON_CELL = 128
BLUE = (0.15, 0.40, 0.90, 1.0)
YELLOW = (0.95, 0.80, 0.10, 1.0)
LIGHT = (0.92, 0.92, 0.95, 1.0)
STICK_DIRS = {"rest": (0, 0), "right": (1, 0), "up": (0, -1), "down": (0, 1), "left": (-1, 0)}


def icon_face(cv, letter, colour):
    cv.paint(d_circle(cv, 64, 64, 56), DARK)
    cv.paint(d_circle(cv, 64, 64, 50), colour)
    cv.paint(d_word(cv, letter, 44, 36, 40, 56, 0, 6), WHITE)


def icon_pill(cv, forward):
    cv.paint(d_box(cv, 64, 64, 58, 34, 34), DARK)
    cv.paint(d_box(cv, 64, 64, 52, 28, 28), LIGHT)
    tip, back = (92, 40) if forward else (36, 88)
    cv.paint(d_polygon(cv, [(tip, 64), (back, 44), (back, 84)]), DARK)


def icon_dpad(cv, arm):
    cv.paint(union(d_box(cv, 64, 64, 22, 58, 6), d_box(cv, 64, 64, 58, 22, 6)), DARK)
    cv.paint(union(d_box(cv, 64, 64, 16, 52, 4), d_box(cv, 64, 64, 52, 16, 4)), SILVER)
    dx, dy = STICK_DIRS[arm]
    cv.paint(d_box(cv, 64 + dx * 34, 64 + dy * 34, 16 if dx else 14, 14 if dx else 16, 4), GOLD)


def icon_shoulder(cv, side):
    cv.paint(d_box(cv, 64, 64, 60, 30, 14), DARK)
    cv.paint(d_box(cv, 64, 64, 54, 24, 10), SILVER)
    cv.paint(d_word(cv, side + "B", 28, 44, 30, 40, 12, 5), DARK)


def icon_trigger(cv, side):
    cv.paint(d_polygon(cv, [(28, 12), (100, 12), (112, 116), (16, 116)]), DARK)
    cv.paint(d_polygon(cv, [(34, 20), (94, 20), (104, 108), (24, 108)]), SILVER)
    cv.paint(d_word(cv, side + "T", 28, 46, 30, 40, 12, 5), DARK)


def icon_stick(cv, side, direction, pressed=False):
    cv.paint(d_circle(cv, 64, 64, 58), DARK)
    cv.paint(d_circle(cv, 64, 64, 52), SILVER if not pressed else GOLD)
    dx, dy = STICK_DIRS[direction]
    cv.paint(d_circle(cv, 64 + dx * 18, 64 + dy * 18, 30), DARK)
    cv.paint(d_word(cv, side, 52 + dx * 18, 50 + dy * 18, 24, 28, 0, 4), WHITE)
    if direction != "rest":
        tip = (64 + dx * 58, 64 + dy * 58)
        bx, by = 64 + dx * 40, 64 + dy * 40
        px, py = -dy * 14, dx * 14
        cv.paint(d_polygon(cv, [tip, (bx + px, by + py), (bx - px, by - py)]), GOLD)


def pic_font_icons():
    draws = [
        lambda cv: icon_face(cv, "A", GREEN), lambda cv: icon_face(cv, "B", RED),
        lambda cv: icon_pill(cv, False), lambda cv: icon_pill(cv, True),
        lambda cv: icon_face(cv, "X", BLUE), lambda cv: icon_face(cv, "Y", YELLOW),
        lambda cv: icon_dpad(cv, "right"), lambda cv: icon_dpad(cv, "up"),
        lambda cv: icon_dpad(cv, "down"), lambda cv: icon_dpad(cv, "left"),
        lambda cv: icon_shoulder(cv, "L"), lambda cv: icon_shoulder(cv, "R"),
        lambda cv: icon_stick(cv, "L", "rest"), lambda cv: icon_stick(cv, "L", "rest", True),
        lambda cv: icon_stick(cv, "R", "rest", True), lambda cv: icon_stick(cv, "L", "right"),
        lambda cv: icon_stick(cv, "R", "right"), lambda cv: icon_stick(cv, "L", "up"),
        lambda cv: icon_stick(cv, "R", "up"), lambda cv: icon_stick(cv, "L", "down"),
        lambda cv: icon_stick(cv, "R", "down"), lambda cv: icon_stick(cv, "L", "left"),
        lambda cv: icon_stick(cv, "R", "left"), lambda cv: icon_stick(cv, "R", "rest"),
        lambda cv: icon_trigger(cv, "L"), lambda cv: icon_trigger(cv, "R"),
    ]
    page = np.zeros((8 * ICON_CELL, 8 * ICON_CELL, 4), np.uint8)
    for n, draw in enumerate(draws):
        cv = Canvas(ICON_CELL, ICON_CELL)
        draw(cv)
        y, x = (n // 8) * ICON_CELL, (n % 8) * ICON_CELL
        page[y:y + ICON_CELL, x:x + ICON_CELL] = cv.bytes()
    return page


def write(name, data, compress=True):
    path = os.path.join(OUT, name + (".z" if compress else ""))
    with open(path, "wb") as f:
        f.write(zlib.compress(data, 9) if compress else data)


def main(only=None):
    """Writes every asset, or with names (e.g. "pad_1024.korvtex") only the pictures named."""
    only = set(only) if only else None
    os.makedirs(OUT, exist_ok=True)
    pictures = {
        "ui_logo_128.korvtex": pic_logo, "ui_reveal_128x32.korvtex": pic_reveal,
        "theme0_64x80.korvtex": pic_tree, "theme1_64x80.korvtex": pic_gift,
        "theme2a_48x20.korvtex": pic_grass, "theme2b_48x52.korvtex": pic_flower,
        "intro1_48x24.korvtex": pic_ribbon, "intro2_48x52.korvtex": pic_star, "intro3_48x72.korvtex": pic_egg,
        "intro4_56x72.korvtex": pic_lantern, "intro5_48x62.korvtex": pic_balloon,
        "cursor_32.korvtex": pic_cursor, "touch_dpad_256.korvtex": pic_dpad,
        "touch_dpad_mask_256.korvtex": pic_dpad_mask, "touch_facebtn_128.korvtex": pic_face_button,
        "touch_facebtn_mask_128.korvtex": pic_face_mask, "touch_numbtn_128.korvtex": pic_key,
        "touch_numbtn_mask_128.korvtex": pic_key_mask, "wheel_sliver_128.korvtex": pic_wheel_sliver,
        "wheel_dot_64.korvtex": pic_wheel_dot, "backdrop_pattern_128.korvtex": pic_backdrop_pattern,
    }
    for name, fn in pictures.items():
        if not only or name in only:
            write(name, rgba_container(fn()))
    if not only or "pad_1024.korvtex" in only:
        write("pad_1024.korvtex", bc3_container(pic_pad(1024)))
    if not only or "pad_512.korvtex" in only:
        write("pad_512.korvtex", bc3_container(pic_keypad(512)))
    if not only or "font_icons_1024.korvtex" in only:
        write("font_icons_1024.korvtex", rgba_container(pic_font_icons()))
    if only:
        return

    ring = lambda f, d: bell(f, d, decay=6.0)
    soft = lambda f, d: tone(f, d, decay=10.0, harmonics=(1.0, 0.2))
    square = lambda f, d: tone(f, d, decay=12.0, harmonics=(1.0, 0.0, 0.33, 0.0, 0.2))
    for i, s in enumerate(ui_sounds(ring, 72)):
        write("ui0_%d.wav" % (i + 1), wav(s * 0.8))
    for i, s in enumerate(ui_sounds(soft, 67)):
        write("ui1_%d.wav" % (i + 1), wav(s * 0.8))
    for i, s in enumerate(ui_sounds(square, 69)[:5]):
        write("ui2_%d.wav" % (i + 1), wav(s * 0.8, bits=8))
    write("intro_jingle.wav", wav(jingle()))
    write("intro_sound1.wav", wav(noise_sweep(0.8, 200.0, 3000.0) * 0.5))
    write("intro_sound2.wav", wav(seq([bell(note_hz(84), 0.15), bell(note_hz(91), 0.6)]) * 0.7))

    write("hidden_track1.mid", track1())
    write("hidden_track3.mid", track2())
    with open(os.path.join(OUT, "hidden_track2_lyrics.txt"), "wb") as f:
        f.write(LYRICS.replace("\n", "\r\n").encode("utf-16-le"))
    with open(os.path.join(OUT, "about.txt"), "wb") as f:
        f.write(ABOUT.replace("\n", "\r\n").encode("utf-16-le"))


if __name__ == "__main__":
    main(sys.argv[1:])
