#!/usr/bin/env python3
"""The same scenes through Korvane_Video_OpenGL and Korvane_Video_D3D12, compared pixel by pixel.

    compare_plugins.py WINE_RUN PROBE SCRATCH

Runs video_compare_probe once per plug-in under Wine; the probe presents its scenes one after the other
and this script takes an X screenshot of the window's client area for each (ImageMagick's import).

Tolerance, per scene: a pixel differs when one of its colour channels differs by more than 2 (the two
rasterisers round colours and interpolation differently by a step or two). At most 0.5 % of the pixels
may differ, and only along edges: every differing pixel must lie within 1 pixel of a shape's edge in the
OpenGL picture (neighbours that differ by more than 32 in a channel), where a rasteriser's coverage rule
may put an edge pixel on the other side; the interior of every shape must match. No other difference is
expected. Each scene's two pictures are left side by side in SCRATCH/<scene>.ppm (OpenGL on the left).

The HDR scene runs on a device made with the HDR output preference. Where only the Direct3D 12 plug-in
gets the HDR window (Wine's OpenGL has no float pixel format), its picture is compared with the HDR
program's output of the OpenGL picture (hdr_output) instead.

Scenes whose Direct3D 12 picture depends on texture sampling are compared only when descriptor tables
work on this platform. That is checked once, by the first scene: where the OpenGL picture shows the
table probe's textured quad, the Direct3D 12 picture must show the texture's colour too. Stock Wine 8.0
(vkd3d 1.6 on lavapipe, no VK_EXT_descriptor_indexing) reads every sample as 0; the test set-up's patched
wined3d.dll (scripts/wined3d_fix.py) mends that, and where it cannot be made those scenes are listed as
skipped with the reason.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

import numpy as np

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from wine_checks import program_env, screenshot  # noqa: E402

CHANNEL_TOLERANCE = 2
MAX_DIFFERING_FRACTION = 0.005
EDGE_REACH = 1
EDGE_STEP = 32  # a colour change between neighbours this large is a shape's edge, not a gradient
PROBE_COLOUR = (200, 100, 50)  # the table probe's texture
HDR_GAMMA, HDR_SCALE = 2.2, 0.8  # the probe's BeginFrame for the HDR scene


def run_probe(wine_run, probe, plugin, work):
    """Answers [(name, samples, picture)] of every scene the probe showed."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    # Wine's error messages on: a probe that ends before its first scene says why.
    proc = subprocess.Popen([wine_run, probe, 'Z:' + work.replace('/', '\\'), plugin], env=program_env(None))
    scenes = []
    try:
        listing = os.path.join(work, 'scenes')
        deadline = time.time() + 120
        while not os.path.exists(listing):
            if proc.poll() is not None:
                raise RuntimeError('%s: probe exited early with %d' % (plugin, proc.returncode))
            if time.time() > deadline:
                raise RuntimeError('%s: no scene list' % plugin)
            time.sleep(0.2)
        time.sleep(0.2)
        with open(listing) as f:
            names = [line.split() for line in f if line.strip()]
        for i, (name, samples) in enumerate(names):
            marker = os.path.join(work, 'scene%d' % i)
            deadline = time.time() + 120
            while not os.path.exists(marker):
                if proc.poll() is not None:
                    raise RuntimeError('%s: probe exited with %d before scene %s' % (plugin, proc.returncode, name))
                if time.time() > deadline:
                    raise RuntimeError('%s: scene %s never presented' % (plugin, name))
                time.sleep(0.1)
            with open(marker) as f:
                x, y, w, h = (int(v) for v in f.read().split())
            time.sleep(0.4)
            shot = screenshot()
            open(marker + '.done', 'w').close()
            scenes.append((name, samples == '1', shot[y:y + h, x:x + w].astype(int)))
    finally:
        code = proc.wait(timeout=120)
    if code != 0:
        raise RuntimeError('%s: probe exited with %d' % (plugin, code))
    with open(os.path.join(work, 'hdr_window')) as f:
        hdr_window = f.read().strip() == '1'
    return scenes, hdr_window


def hdr_output(picture):
    """The HDR output program over an SDR picture, as this platform shows the 16-bit float back buffer:
    each channel made linear (power 2.2), raised to the frame's HDR gamma and scaled; the float values
    reach the X screen as they are (no sRGB encoding on the way, measured)."""
    linear = (picture / 255.0) ** 2.2
    return np.rint(np.clip(linear ** HDR_GAMMA * HDR_SCALE, 0, 1) * 255).astype(int)


def save_ppm(path, picture):
    h, w = picture.shape[:2]
    with open(path, 'wb') as f:
        f.write(b'P6 %d %d 255\n' % (w, h))
        f.write(np.clip(picture, 0, 255).astype(np.uint8).tobytes())


def edges(picture, reach=EDGE_REACH):
    """Pixels within reach of a colour change in the picture."""
    change = np.zeros(picture.shape[:2], bool)
    dx = np.abs(picture[:, 1:] - picture[:, :-1]).max(axis=2) > EDGE_STEP
    dy = np.abs(picture[1:] - picture[:-1]).max(axis=2) > EDGE_STEP
    change[:, 1:] |= dx
    change[:, :-1] |= dx
    change[1:] |= dy
    change[:-1] |= dy
    near = change.copy()
    for _ in range(reach):
        grown = near.copy()
        grown[1:] |= near[:-1]
        grown[:-1] |= near[1:]
        grown[:, 1:] |= near[:, :-1]
        grown[:, :-1] |= near[:, 1:]
        near = grown
    return near


def compare(gl, d3d, reach=EDGE_REACH):
    """(differing pixels, differing pixels off the edges, largest channel difference)."""
    diff = np.abs(gl - d3d).max(axis=2)
    differ = diff > CHANNEL_TOLERANCE
    off_edge = differ & ~edges(gl, reach)
    return int(differ.sum()), int(off_edge.sum()), int(diff.max())


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('wine_run')
    parser.add_argument('probe')
    parser.add_argument('scratch')
    args = parser.parse_args()
    if not os.environ.get('DISPLAY'):
        print('no DISPLAY')
        return 1
    wine_run, probe, scratch = args.wine_run, args.probe, args.scratch
    gl, gl_hdr = run_probe(wine_run, probe, 'Korvane_Video_OpenGL', os.path.join(scratch, 'opengl'))
    d3d, d3d_hdr = run_probe(wine_run, probe, 'Korvane_Video_D3D12', os.path.join(scratch, 'd3d12'))
    print('HDR window: OpenGL %d, Direct3D 12 %d' % (gl_hdr, d3d_hdr))
    if [s[0] for s in gl] != [s[0] for s in d3d] or not gl:
        print('the two runs showed different scene lists')
        return 1

    # The table probe: where the OpenGL picture shows the texture's colour (the textured quad), the
    # Direct3D 12 picture must show it too.
    quad = (np.abs(gl[0][2] - np.array(PROBE_COLOUR)).max(axis=2) <= CHANNEL_TOLERANCE)
    if quad.sum() < 100:
        print('table_probe          FAIL the OpenGL picture shows no textured quad (%d pixels)' % quad.sum())
        return 1
    inside = d3d[0][2][quad]
    tables = bool((np.abs(inside - np.array(PROBE_COLOUR)).max(axis=1) <= CHANNEL_TOLERANCE).all())
    print('descriptor tables %s: the Direct3D 12 textured quad shows %s over %d pixels (texture %s)'
          % ('work' if tables else 'do not work', tuple(inside[len(inside) // 2]), len(inside), PROBE_COLOUR))

    ok = True
    area = gl[0][2].shape[0] * gl[0][2].shape[1]
    for (name, samples, a), (_, _, b) in zip(gl, d3d):
        if name == 'hdr' and d3d_hdr and not gl_hdr:
            # Only the Direct3D 12 device has the HDR window here: its picture is the HDR program's output
            # of what the OpenGL plug-in shows.
            a = hdr_output(a)
        elif name == 'hdr' and d3d_hdr != gl_hdr:
            print('%-20s FAIL only the OpenGL plug-in made the HDR window' % name)
            ok = False
            continue
        if a.shape != b.shape:
            print('%-20s FAIL picture sizes %s and %s' % (name, a.shape, b.shape))
            ok = False
            continue
        differ, off_edge, largest = compare(a, b)
        # Both pictures beside each other, for a look when a scene fails.
        save_ppm(os.path.join(scratch, name + '.ppm'), np.concatenate([a, b], axis=1))
        measured = '%d of %d pixels differ (%d off edges), largest channel difference %d' % (
            differ, area, off_edge, largest)
        if samples and not tables:
            print('%-20s skipped: samples textures and descriptor tables do not work here (%s)' % (name, measured))
            continue
        # A scene that draws nothing would compare equal whatever the plug-ins do.
        if name != 'clear' and not (np.abs(a).max(axis=2) > 0).any():
            print('%-20s FAIL the OpenGL picture is empty' % name)
            ok = False
            continue
        passed = differ <= MAX_DIFFERING_FRACTION * area and off_edge == 0
        print('%-20s %s %s' % (name, 'ok  ' if passed else 'FAIL', measured))
        ok = ok and passed
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
