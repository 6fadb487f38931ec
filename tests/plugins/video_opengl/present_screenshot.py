#!/usr/bin/env python3
"""The OpenGL plug-in's presented picture as the X server shows it.

Runs gl_present_probe under Wine, waits until it has presented its known frame, takes a
screenshot of the X root window with ImageMagick's `import` and compares the drawn rectangle with
the frame the probe uploaded. The frame is drawn 1:1 at whole pixels, so every pixel must match
exactly (tolerance 0 per channel); the pixels just outside the rectangle are the black clear colour.
"""
import os
import subprocess
import sys
import tempfile
import time


def pattern(x, y):
    # Same as gltest::Pattern: red from x, green from y, blue from both.
    return ((x * 7) & 255, (y * 3) & 255, (x + y * 5) & 255)


def main():
    wine_run, probe = sys.argv[1], sys.argv[2]
    if not os.environ.get("DISPLAY"):
        print("no DISPLAY")
        return 1
    work = tempfile.mkdtemp(prefix="korv-present-")
    marker = os.path.join(work, "presented")
    proc = subprocess.Popen([wine_run, probe, "Z:" + marker.replace("/", "\\")])
    try:
        deadline = time.time() + 120
        while not os.path.exists(marker):
            if proc.poll() is not None:
                print("probe exited early with", proc.returncode)
                return 1
            if time.time() > deadline:
                print("probe never presented")
                return 1
            time.sleep(0.2)
        with open(marker) as f:
            x, y, w, h = (int(v) for v in f.read().split())
        time.sleep(0.5)
        shot = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    finally:
        open(marker + ".done", "w").close()
    proc.wait(timeout=60)

    # Screen size from the byte count (the Xvfb screens of the test runs are 1280 pixels wide).
    screen_w = int(os.environ.get("KORV_SCREEN_WIDTH", "1280"))
    screen_h = len(shot) // (3 * screen_w)
    if screen_h < y + h or screen_w < x + w or x < 1 or y < 1:
        print("rectangle", (x, y, w, h), "outside the screen", (screen_w, screen_h))
        return 1

    def px(sx, sy):
        i = (sy * screen_w + sx) * 3
        return tuple(shot[i:i + 3])

    bad = []
    for j in range(h):
        for i in range(w):
            got, want = px(x + i, y + j), pattern(i, j)
            if got != want:
                bad.append((i, j, got, want))
    border = [px(x - 1, y + h // 2), px(x + w, y + h // 2), px(x + w // 2, y - 1), px(x + w // 2, y + h)]
    print("screenshot %dx%d, rectangle at (%d,%d) %dx%d: %d of %d pixels differ; border %s"
          % (screen_w, screen_h, x, y, w, h, len(bad), w * h, border))
    for b in bad[:10]:
        print("  at", b[:2], "got", b[2], "want", b[3])
    if bad or any(p != (0, 0, 0) for p in border):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
