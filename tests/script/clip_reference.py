#!/usr/bin/env python3
"""The script host's polygon clip against a reference Sutherland-Hodgman clip to the unit square.

Random convex polygons (points on an ellipse around a random centre, some wholly inside the square, some
across its edges, some around it or outside it) go through the guest's host call (the test binary's
ClipPolygonCasesForTheReference reads them); the area of every clipped polygon must equal the area of the
reference clip of the same polygon.
"""
import math
import os
import random
import subprocess
import sys
import tempfile


def clip(poly, inside, cross):
    out = []
    for i, cur in enumerate(poly):
        prev = poly[i - 1]
        if inside(cur):
            if not inside(prev):
                out.append(cross(prev, cur))
            out.append(cur)
        elif inside(prev):
            out.append(cross(prev, cur))
    return out


def at_x(x):
    return lambda p, q: (x, p[1] + (q[1] - p[1]) * (x - p[0]) / (q[0] - p[0]))


def at_y(y):
    return lambda p, q: (p[0] + (q[0] - p[0]) * (y - p[1]) / (q[1] - p[1]), y)


def reference(poly):
    for inside, cross in ((lambda p: p[0] >= 0, at_x(0.0)), (lambda p: p[0] <= 1, at_x(1.0)),
                          (lambda p: p[1] >= 0, at_y(0.0)), (lambda p: p[1] <= 1, at_y(1.0))):
        poly = clip(poly, inside, cross)
        if not poly:
            return []
    return poly


def area(poly):
    return abs(sum(p[0] * q[1] - q[0] * p[1] for p, q in zip(poly, poly[1:] + poly[:1]))) * 0.5


def f32(v):
    import struct
    return struct.unpack('<f', struct.pack('<f', v))[0]


def polygons(count, seed):
    rng = random.Random(seed)
    for _ in range(count):
        n = rng.randint(3, 12)
        cx, cy = rng.uniform(-0.8, 1.8), rng.uniform(-0.8, 1.8)
        rx, ry = rng.uniform(0.05, 1.5), rng.uniform(0.05, 1.5)
        turn = rng.uniform(0, 2 * math.pi)
        angles = sorted(rng.uniform(0, 2 * math.pi) for _ in range(n))
        if rng.random() < 0.5:
            angles.reverse()  # either winding
        pts = []
        for a in angles:
            x, y = rx * math.cos(a), ry * math.sin(a)
            pts.append((f32(cx + x * math.cos(turn) - y * math.sin(turn)),
                        f32(cy + x * math.sin(turn) + y * math.cos(turn))))
        yield pts


def main():
    binary = sys.argv[1]
    runner = sys.argv[2:]
    cases = list(polygons(400, 45))
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, 'cases.txt'), os.path.join(tmp, 'results.txt')
        with open(src, 'w') as f:
            for poly in cases:
                f.write('%d %s\n' % (len(poly), ' '.join('%.9g %.9g' % p for p in poly)))
        env = dict(os.environ, KORV_CLIP_CASES=src, KORV_CLIP_RESULTS=dst)
        subprocess.run(runner + [binary, '--gtest_filter=MachineHost.ClipPolygonCasesForTheReference'], env=env,
                       check=True, stdout=subprocess.DEVNULL)
        with open(dst) as f:
            results = [[float(v) for v in line.split()] for line in f]
    bad = 0
    clipped = 0
    for poly, got in zip(cases, results):
        n = int(got[0])
        pts = [(got[1 + 2 * i], got[2 + 2 * i]) for i in range(n)]
        want = area(reference(poly))
        have = area(pts) if n >= 3 else 0.0
        if 0 < want < area(poly) - 1e-9:
            clipped += 1
        if abs(want - have) > 1e-4:
            bad += 1
            print('area %.6f, reference %.6f: %s -> %s' % (have, want, poly, pts))
    if len(results) != len(cases):
        print('only %d of %d results' % (len(results), len(cases)))
        bad += 1
    print('%d polygons, %d of them cut by the square' % (len(cases), clipped))
    print('%d passed, %d failed' % (len(cases) - bad, bad))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
