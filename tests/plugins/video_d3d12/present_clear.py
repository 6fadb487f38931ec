#!/usr/bin/env python3
"""The Direct3D 12 plug-in's presented frames as the X server shows them.

    present_clear.py WINE_RUN PROBE

Runs d3d12_present_probe twice under Wine and takes a screenshot of the X root window each time
(ImageMagick's import): in "layer" mode every pixel of the window's client area must be the clear
colour (20, 160, 200) exactly; in "plugin" mode (the DLL driven through its record, whose frame start
clears to black) every pixel must be black, where the window's own background is white.
"""
import os
import sys

import numpy as np

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'video_opengl'))
from present_screenshot import finished, present, work_folder  # noqa: E402


def check(wine_run, probe, mode, colour):
    def judge(shot, x, y, w, h):
        got = shot[y:y + h, x:x + w].astype(int)
        differ = int((np.abs(got - np.array(colour)).max(axis=2) > 0).sum())
        return (differ == 0, '%s: client area at (%d,%d) %dx%d, %d of %d pixels differ from %s; centre %s'
                % (mode, x, y, w, h, differ, w * h, colour, tuple(shot[y + h // 2, x + w // 2])))
    work = work_folder(None, 'korv-d3d12-present-')
    ok = False
    try:
        ok, what = judge(*present(wine_run, probe, [mode], work, lambda *shot: judge(*shot)[0]))
        print(what)
    finally:
        finished(work, ok)
    return ok


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    if not os.environ.get('DISPLAY'):
        print('no DISPLAY')
        return 1
    wine_run, probe = sys.argv[1], sys.argv[2]
    ok = check(wine_run, probe, 'layer', (20, 160, 200))
    ok = check(wine_run, probe, 'plugin', (0, 0, 0)) and ok
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
