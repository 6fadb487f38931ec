#!/usr/bin/env python3
"""The OpenGL plug-in's presented picture as the X server shows it.

    present_screenshot.py pattern WINE_RUN PROBE
    present_screenshot.py headless WINE_RUN PROBE --headless EXE --testdata DIR --scratch DIR

Runs gl_present_probe under Wine, waits until it has presented its frame, takes a screenshot of the
X root window with ImageMagick's `import` and compares the drawn rectangle with what the frame must
look like there.

pattern: the probe's test pattern drawn 1:1 at whole pixels; every pixel must match exactly
(tolerance 0) and the pixels just outside the rectangle are the black clear colour.

headless: the headless runner's frame of blitcook.cof after 60 fields, drawn at twice its size with
linear filtering. The expected picture is the same frame scaled by a bilinear model of the GL
sampler (texel centres at half-texel offsets, edges clamped); the screenshot may differ from it only
by the filter's rounding: at most 3 per channel at any pixel and under 0.5 on average.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from pngread import read_png  # noqa: E402
from wine_checks import screenshot  # noqa: E402

MAX_FILTER_DIFF = 3
MEAN_FILTER_DIFF = 0.5


def pattern(w, h):
    # Same as gltest::Pattern: red from x, green from y, blue from both.
    y, x = np.mgrid[0:h, 0:w]
    return np.stack([(x * 7) & 255, (y * 3) & 255, (x + y * 5) & 255], axis=-1).astype(np.uint8)


def bilinear(img, w, h):
    """img (H, W, 3) scaled to (h, w) the way GL_LINEAR samples a clamped texture."""
    sh, sw = img.shape[:2]
    src = img.astype(np.float64)

    def axis(n_out, n_in):
        s = (np.arange(n_out) + 0.5) * n_in / n_out - 0.5
        i0 = np.floor(s).astype(int)
        f = s - i0
        return np.clip(i0, 0, n_in - 1), np.clip(i0 + 1, 0, n_in - 1), f

    x0, x1, fx = axis(w, sw)
    y0, y1, fy = axis(h, sh)
    top = src[y0][:, x0] * (1 - fx)[None, :, None] + src[y0][:, x1] * fx[None, :, None]
    bottom = src[y1][:, x0] * (1 - fx)[None, :, None] + src[y1][:, x1] * fx[None, :, None]
    return top * (1 - fy)[:, None, None] + bottom * fy[:, None, None]


def present(wine_run, probe, extra, work, accept=lambda shot, x, y, w, h: True, seconds=15):
    """Runs the probe until its frame is on screen; answers (screenshot, x, y, w, h). The probe presents its
    frame again and again until it is told it is done: the screen is grabbed until a grab that accept takes
    (the X server may show the first presents a moment after the probe made them; a busy machine makes that
    moment long), the last grab when none was taken within seconds."""
    marker = os.path.join(work, 'presented')
    proc = subprocess.Popen([wine_run, probe, 'Z:' + marker.replace('/', '\\')] + extra)
    try:
        deadline = time.time() + 120
        while not os.path.exists(marker):
            if proc.poll() is not None:
                raise RuntimeError('probe exited early with %d' % proc.returncode)
            if time.time() > deadline:
                raise RuntimeError('probe never presented')
            time.sleep(0.2)
        with open(marker) as f:
            x, y, w, h = (int(v) for v in f.read().split())
        if x < 1 or y < 1:
            raise RuntimeError('rectangle %s outside the screen' % ((x, y, w, h),))
        deadline = time.time() + seconds
        while True:
            shot = screenshot()
            inside = y + h < shot.shape[0] and x + w < shot.shape[1]
            if (inside and accept(shot, x, y, w, h)) or time.time() >= deadline or proc.poll() is not None:
                break
            time.sleep(0.2)
    finally:
        open(marker + '.done', 'w').close()
    proc.wait(timeout=60)
    if y + h >= shot.shape[0] or x + w >= shot.shape[1]:
        raise RuntimeError('rectangle %s outside the screen %s' % ((x, y, w, h), shot.shape))
    return shot, x, y, w, h


def check_pattern(args, work):
    def judge(shot, x, y, w, h):
        got = shot[y:y + h, x:x + w].astype(int)
        diff = np.abs(got - pattern(w, h).astype(int))
        border = [shot[y + h // 2, x - 1], shot[y + h // 2, x + w], shot[y - 1, x + w // 2], shot[y + h, x + w // 2]]
        return (diff.max() == 0 and all(int(b.max()) == 0 for b in border),
                'pattern at (%d,%d) %dx%d: %d of %d pixels differ; border %s'
                % (x, y, w, h, int((diff.max(axis=2) > 0).sum()), w * h, [tuple(b) for b in border]))
    found = present(args.wine_run, args.probe, [], work, lambda *shot: judge(*shot)[0])
    ok, what = judge(*found)
    print(what)
    return ok


def check_headless(args, work):
    png = os.path.join(work, 'blitcook_60.png')
    cmd = [args.wine_run, args.headless, os.path.join(args.testdata, 'console-sdk', 'blitcook.cof'),
           '--fields', '60', '--frame-out', png]
    subprocess.run(cmd, check=True, timeout=240, stdout=subprocess.DEVNULL)
    fw, fh, channels, px = read_png(png)
    frame = np.frombuffer(px, np.uint8).reshape(fh, fw, channels)[:, :, :3]
    # The picture must not be blank: the demo's frame has colour.
    if frame.max() == 0:
        print('the headless frame is black')
        return False
    rgba = np.concatenate([frame, np.full((fh, fw, 1), 255, np.uint8)], axis=2)
    raw = os.path.join(work, 'frame.rgba')
    rgba.tofile(raw)
    rw, rh = fw * 2, fh * 2
    extra = ['Z:' + raw.replace('/', '\\'), str(fw), str(fh), '4', '4', str(rw), str(rh)]

    def judge(shot, x, y, w, h):
        got = shot[y:y + h, x:x + w].astype(np.float64)
        diff = np.abs(got - np.rint(bilinear(frame, w, h)))
        return (diff.max() <= MAX_FILTER_DIFF and diff.mean() < MEAN_FILTER_DIFF,
                'headless frame %dx%d drawn at (%d,%d) %dx%d: max difference %d, mean %.4f (limits %d, %.1f)'
                % (fw, fh, x, y, w, h, int(diff.max()), diff.mean(), MAX_FILTER_DIFF, MEAN_FILTER_DIFF))
    found = present(args.wine_run, args.probe, extra, work, lambda *shot: judge(*shot)[0])
    ok, what = judge(*found)
    print(what)
    return ok


def work_folder(scratch, prefix):
    """A new folder for one check's files (in scratch, else the system's temporary folder)."""
    if scratch:
        os.makedirs(scratch, exist_ok=True)
    return tempfile.mkdtemp(prefix=prefix, dir=scratch)


def finished(work, ok):
    """A passed check's folder is removed; a failed one's is kept and named for the reader."""
    if ok:
        shutil.rmtree(work, ignore_errors=True)
    else:
        print('kept for a look: %s' % work, flush=True)
    return ok


def main():
    p = argparse.ArgumentParser()
    p.add_argument('mode', choices=['pattern', 'headless'])
    p.add_argument('wine_run')
    p.add_argument('probe')
    p.add_argument('--headless')
    p.add_argument('--testdata')
    p.add_argument('--scratch')
    args = p.parse_args()
    if not os.environ.get('DISPLAY'):
        print('no DISPLAY')
        return 1
    work = work_folder(args.scratch, 'korv-present-')
    ok = False
    try:
        ok = check_pattern(args, work) if args.mode == 'pattern' else check_headless(args, work)
    finally:
        finished(work, ok)
    return 0 if ok else 1

if __name__ == '__main__':
    sys.exit(main())
