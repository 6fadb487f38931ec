#!/usr/bin/env python3
"""KorvaneDev.exe under Wine + Xvfb with a chosen video plug-in, on the blitter cookbook demo: the
picture on the X screen against the headless runner's frame.

    korvane_dev_screenshot.py --video NAME --bin DIR --runner WINE_RUN --testdata DIR --scratch DIR
                              [--filter nearest|bilinear] [--config-extra JSON] [--check-module PATH]

The program starts with a configuration of the test's own (the named video plug-in, the stand-in
audio and input plug-ins unless the plug-in serves them) and shows the demo; the X root window is captured
with ImageMagick's `import` until a capture shows what the window must (for up to a minute; a start that
checks no picture runs --seconds). The demo's picture is static after its first fields, so the headless
runner's frame after 60 fields is what the window must show.

Where the picture lies on the screen is found from the frame's own content: the first and last
columns and rows with colour fix, for each candidate stretch, where the picture starts; every
candidate is compared whole and the best one is kept.

Tolerance: with --filter nearest (the software plug-in's 16.16 stepping, modelled exactly) every
channel of every pixel must match (difference 0) except at most 1% of the pixels, which the program's
overlay (a start-up notice) may cover. With --filter bilinear (a GL plug-in) the model is GL's linear
sampler and a channel may differ by 3 at most, under 0.5 on average, over the same 99% of pixels; with
--filter gl-nearest (a GL plug-in with the program's default point filtering) the model is GL's nearest
sampler at the pixel centre, under the same tolerance.
With --filter scanlines (the OpenGL plug-in through the shipped scan-line screen effect) the model is
GL's nearest sampler with every second emulated line at half brightness, under the bilinear tolerance.

With --pad BUTTON:MS (the SDL2 plug-in serving input) the plug-in attaches a virtual game controller whose
button BUTTON goes down MS milliseconds after input opened (after the screenshot); the machine's player-1
buttons, as the program logs them each time they change, must hold --pad-bits only from then on, and the
demo, which turns its page on the pad's B, must change the picture on the screen.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time

import numpy as np

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from pngread import read_png  # noqa: E402
from wine_checks import check, host_path, screenshot, wine_path  # noqa: E402

COVERED_FRACTION = 0.01
BILINEAR_MAX = 3
BILINEAR_MEAN = 0.5


def nearest_index(n_out, n_in):
    """Source index of each destination index: the 16.16 accumulator with its extra unit a step."""
    step = n_in * 65536 // n_out + 1
    return np.minimum(n_in - 1, (np.arange(n_out, dtype=np.int64) * step) >> 16)


def bilinear_axis(n_out, n_in):
    s = (np.arange(n_out) + 0.5) * n_in / n_out - 0.5
    i0 = np.floor(s).astype(int)
    f = s - i0
    return np.clip(i0, 0, n_in - 1), np.clip(i0 + 1, 0, n_in - 1), f


def gl_nearest_index(n_out, n_in):
    """Source index of each destination pixel for GL's nearest sampler at the pixel centre."""
    return np.minimum(n_in - 1, ((np.arange(n_out) + 0.5) * n_in / n_out).astype(np.int64))


def scaled(frame, w, h, mode, rows=None):
    """The model of the frame drawn w x h, in whole values as the screen holds them (int16): its rows given by
    index (all when rows is None)."""
    rows = np.arange(h) if rows is None else np.asarray(rows)
    # The nearest samplers pick whole pixels: their models are made in bytes (a float model of a full screen,
    # rounded back, took most of a check's time) and hold the same values.
    if mode == 'nearest':
        return frame[nearest_index(h, frame.shape[0])[rows]][:, nearest_index(w, frame.shape[1])].astype(np.int16)
    if mode == 'gl-nearest':
        return frame[gl_nearest_index(h, frame.shape[0])[rows]][:, gl_nearest_index(w, frame.shape[1])].astype(np.int16)
    if mode.startswith('scanlines'):
        # The shipped scan-line effect: GL's nearest sample, every second emulated line at half brightness.
        # Which lines are odd depends on the direction the effect counts them in (both are tried).
        source = gl_nearest_index(h, frame.shape[0])[rows]
        out = frame[source][:, gl_nearest_index(w, frame.shape[1])].astype(np.float32)
        line = source if mode == 'scanlines' else frame.shape[0] - 1 - source
        return np.rint(out * np.where(line % 2 == 1, 0.5, 1.0).astype(np.float32)[:, None, None]).astype(np.int16)
    src = frame.astype(np.float64)
    x0, x1, fx = bilinear_axis(w, frame.shape[1])
    y0, y1, fy = (v[rows] for v in bilinear_axis(h, frame.shape[0]))
    top = src[y0][:, x0] * (1 - fx)[None, :, None] + src[y0][:, x1] * fx[None, :, None]
    bottom = src[y1][:, x0] * (1 - fx)[None, :, None] + src[y1][:, x1] * fx[None, :, None]
    return np.rint(top * (1 - fy)[:, None, None] + bottom * fy[:, None, None]).astype(np.int16)


def placements(content_lo, content_hi, shot_lo, shot_hi, n_in, limit):
    """(offset, size) pairs whose stretch puts the frame's content span on the screenshot's."""
    out = []
    for n_out in range(n_in // 2, limit + 1):
        if n_out <= 0:
            continue
        idx = nearest_index(n_out, n_in)
        first = int(np.searchsorted(idx, content_lo))
        last = int(np.searchsorted(idx, content_hi, side='right')) - 1
        if abs((last - first) - (shot_hi - shot_lo)) <= 2:
            for d in (-1, 0, 1):
                out.append((shot_lo - first + d, n_out))
    return out


def locate_and_compare(shot, frame, mode, worst=None):
    """The best placement of the frame's model on the screenshot: (fraction of pixels beyond the tolerance, x,
    y, w, h, per-pixel difference), the first of the candidates in their order among equally good ones; None
    when either shows no colour, or (worst given) when none has at most that fraction beyond the tolerance."""
    content = frame.max(axis=2) > 24
    ys, xs = np.nonzero(content)
    lit = shot.max(axis=2) > 24
    sys_, sxs = np.nonzero(lit)
    if len(xs) == 0 or len(sxs) == 0:
        return None
    cx = placements(xs.min(), xs.max(), sxs.min(), sxs.max(), frame.shape[1], shot.shape[1])
    cy = placements(ys.min(), ys.max(), sys_.min(), sys_.max(), frame.shape[0], shot.shape[0])
    candidates = []
    for x, w in cx:
        for y, h in cy:
            # Keep the console's shape: the host draws it 4:3.
            if abs(w * 3 - h * 4) > 8:
                continue
            # A window placed partly off the screen is compared where it is seen.
            x0, y0 = max(x, 0), max(y, 0)
            x1, y1 = min(x + w, shot.shape[1]), min(y + h, shot.shape[0])
            if x1 - x0 < w // 2 or y1 - y0 < h // 4:
                continue
            candidates.append((len(candidates), x, y, w, h, x0, y0, x1, y1))
    # Pixels are compared as integers (the model rounded, as the screen holds whole values).
    screen = shot.astype(np.int16)
    limit = 0 if mode == 'nearest' else BILINEAR_MAX

    # Hundreds of placements of a full-screen picture each compared whole took most of a minute. Every
    # sixteenth row orders them first, so the placement that fits is compared early; the others are then
    # compared a band of rows at a time and given up once their bad pixels so far (the sampled rows' count
    # first: those are part of the whole) already make them worse than the best. What is kept is the same as
    # comparing every candidate whole in order.
    def rough(c):
        _, x, y, w, h, x0, y0, x1, y1 = c
        sample = scaled(frame, w, h, mode, np.arange(y0 - y, y1 - y, 16))[:, x0 - x:x1 - x]
        diff = np.abs(screen[y0:y1:16, x0:x1] - sample).max(axis=2)
        return int((diff > limit).sum())

    ranked = sorted(((rough(c),) + c for c in candidates), key=lambda c: (c[0] / ((c[8] - c[6]) * (c[9] - c[7])), c[1]))
    best = None
    band = 64
    bound = float('inf') if worst is None else worst
    for sampled, order, x, y, w, h, x0, y0, x1, y1 in ranked:
        total = (x1 - x0) * (y1 - y0)
        if sampled / total > bound:
            continue
        bad_pixels = 0
        rows = []
        given_up = False
        for top in range(y0, y1, band):
            bottom = min(top + band, y1)
            # The model is made a band at a time: a placement given up early needs no whole one.
            want = scaled(frame, w, h, mode, np.arange(top - y, bottom - y))
            diff = np.abs(screen[top:bottom, x0:x1] - want[:, x0 - x:x1 - x]).max(axis=2)
            bad_pixels += int((diff > limit).sum())
            rows.append(diff)
            if bad_pixels / total > bound:
                given_up = True
                break
        if given_up:
            continue
        bad = bad_pixels / total
        if best is None or bad < best[0] or (bad == best[0] and order < best[6]):
            best = (bad, x, y, w, h, np.concatenate(rows), order)
            bound = bad
    return best[:6] if best else None


def check_tone(path, hz, tolerance):
    """The disk driver's file (48 kHz 16-bit stereo, as the program opens the device) holds the tone."""
    check(os.path.exists(path), 'SDL\'s disk driver wrote its file')
    samples = np.fromfile(path, dtype='<i2')
    left = samples[0::2].astype(np.float64)
    loud = np.nonzero(np.abs(left) > 1000)[0]
    check(len(loud) > 48000, 'the recording holds over a second of sound (%d loud samples)' % len(loud))
    part = left[loud[0]:loud[0] + 65536]
    spectrum = np.abs(np.fft.rfft(part * np.hanning(len(part))))
    peak = np.argmax(spectrum[1:]) + 1
    found = peak * 48000.0 / len(part)
    print('strongest frequency %.1f Hz' % found)
    check(abs(found - hz) <= tolerance, 'the sound is the %.0f Hz tone (%.1f Hz)' % (hz, found))


def check_pad(text, button, bits):
    """The log's player-1 lines: the pad bits appear only after the controller's button went down."""
    down = text.find('Test controller: button %d down.' % button)
    check(down >= 0, 'the test controller\'s button went down')
    lines = [(m.start(), int(m.group(1), 16), int(m.group(2)))
             for m in re.finditer(r'Pad 1 buttons ([0-9A-F]+) at field (\d+)\.', text)]
    early = [v for at, v, _ in lines if at < down and v & bits]
    check(not early, 'pad 1 holds none of %06X before the button went down' % bits)
    late = [(v, field) for at, v, field in lines if at > down and v & bits == bits]
    check(bool(late), 'the machine sees pad 1 with %06X after the button went down (%s)'
          % (bits, ', '.join('%06X at field %d' % x for x in late[:3])))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--tone-file', help='only check that this recording (48 kHz 16-bit stereo) holds --tone')
    ap.add_argument('--video')
    ap.add_argument('--bin')
    ap.add_argument('--runner')
    ap.add_argument('--testdata')
    ap.add_argument('--scratch')
    ap.add_argument('--filter', choices=['nearest', 'bilinear', 'gl-nearest', 'scanlines'], default='nearest',
                    help='scanlines: the picture through the shipped scan-line screen effect')
    ap.add_argument('--config-extra', default='{}')
    ap.add_argument('--seconds', type=float, default=8.0, help='how long a start without a picture check runs')
    ap.add_argument('--plugin-all', action='store_true', help='the video plug-in also serves audio and input')
    ap.add_argument('--software', help='software to run instead of the demo (no picture check)')
    ap.add_argument('--tone', type=float, help='with --plugin-all: SDL\'s disk driver records the sound, '
                    'whose strongest frequency must be this one')
    ap.add_argument('--tone-tolerance', type=float, default=5.0)
    ap.add_argument('--no-picture', action='store_true', help='check start-up, the plug-in kinds and the exit only')
    ap.add_argument('--pad', help='BUTTON:MS, with --plugin-all: a virtual controller\'s button goes down after MS ms')
    ap.add_argument('--pad-bits', type=lambda v: int(v, 0), default=0x40,
                    help='the pad bits the button gives player 1 (default 0x40, the pad\'s B)')
    a = ap.parse_args()
    if a.tone_file:
        check_tone(a.tone_file, a.tone, a.tone_tolerance)
        return 0
    if not os.environ.get('DISPLAY'):
        print('no DISPLAY: KorvaneDev needs an X server (Xvfb)')
        return 1
    shutil.rmtree(a.scratch, ignore_errors=True)
    os.makedirs(a.scratch)
    testdata = host_path(a.testdata)
    demo = os.path.join(testdata, 'console-sdk', 'blitcook.cof')
    binary = a.bin
    runner = [a.runner] if a.runner else []
    check(os.path.exists(os.path.join(binary, 'Plugins', a.video + '.dll')), 'the program folder holds ' + a.video)

    settings = {'VideoPlugin': a.video, 'AudioPlugin': 'Korvane_Audio_Null', 'InputPlugin': 'Korvane_Input_Script'}
    if a.plugin_all:
        settings['AudioPlugin'] = settings['InputPlugin'] = a.video
    settings.update(json.loads(a.config_extra))
    config = os.path.join(a.scratch, 'video.korvcfg')
    with open(config, 'w') as f:
        json.dump({'KorvaneConfig': settings}, f)
    env = dict(os.environ, KORVANE_UNATTENDED='1')
    sound = os.path.join(a.scratch, 'sdl_disk_out.raw')
    if a.plugin_all:
        # No sound server under the test: SDL's disk driver plays into a file.
        env.update(SDL_AUDIODRIVER='disk', SDL_DISKAUDIOFILE=wine_path(sound))
    if a.pad:
        env.update(KORVANE_SDL_TEST_PAD=a.pad)
    if a.software:
        demo = a.software
    log = os.path.join(binary, 'debug_log.txt')
    if os.path.exists(log):
        os.remove(log)
    picture = not (a.software or a.no_picture)
    if picture:
        # What the window must show: the headless runner's frame after 60 fields (the picture is static then).
        png = os.path.join(a.scratch, 'blitcook_60.png')
        subprocess.run(runner + [os.path.join(binary, 'korvane-headless.exe'), wine_path(demo), '--fields', '60',
                                 '--frame-out', wine_path(png)], check=True, stdout=subprocess.DEVNULL, timeout=300)
        fw, fh, channels, px = read_png(png)
        frame = np.frombuffer(px, np.uint8).reshape(fh, fw, channels)[:, :, :3]
        check(frame.max() > 0, 'the headless frame has colour')

    def match(shot, worst=None):
        # With worst given, placements worse than that are given up early (a capture of a picture not yet
        # drawn is refused in a second or two); the best one is the same when it is within.
        best = locate_and_compare(shot, frame, a.filter, worst)
        if a.filter == 'scanlines' and not (best is not None and best[0] == 0.0):
            flipped = locate_and_compare(shot, frame, 'scanlines-flipped', worst)
            if best is None or (flipped is not None and flipped[0] < best[0]):
                best = flipped
        return best

    def passes(best):
        if best is None or best[0] > COVERED_FRACTION:
            return False
        diff = best[5]
        return a.filter == 'nearest' or \
            float(np.sort(diff.ravel())[:int(diff.size * (1 - COVERED_FRACTION))].mean()) < BILINEAR_MEAN

    # "-bginput": the pads are read whether or not the window has the focus (no window manager under Xvfb).
    prog = subprocess.Popen(runner + [os.path.join(binary, 'KorvaneDev.exe'), wine_path(demo), '-logging',
                                      '-localdata', '-bginput', '-cfgpathabs', wine_path(config)],
                            cwd=binary, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 120
        while time.time() < deadline:
            time.sleep(0.5)
            if prog.poll() is not None:
                break
            if os.path.exists(log) and 'Start-up: entering the main loop' in open(log, errors='replace').read():
                break
        check(prog.poll() is None, 'the program runs')
        if picture:
            # The window shows the demo's picture once its first fields are drawn and a start-up notice has
            # gone: screenshots until one matches the headless frame, for up to a minute.
            deadline = time.time() + max(a.seconds, 60.0)
            while True:
                shot = screenshot()
                best = match(shot, COVERED_FRACTION)
                if passes(best) or time.time() > deadline or prog.poll() is not None:
                    break
                time.sleep(0.5)
            if not passes(best):
                best = match(shot)  # how far the last capture is from the frame, for the one who reads the failure
        else:
            time.sleep(a.seconds)
            shot = screenshot()
        np.save(os.path.join(a.scratch, 'screenshot.npy'), shot)
        check(prog.poll() is None, 'the program keeps running while it shows the demo')
        if a.pad:
            check('Test controller: button %s down.' % a.pad.split(':')[0] not in open(log, errors='replace').read(),
                  'the button was still up when the screenshot was taken')
            deadline = time.time() + 90
            while time.time() < deadline and 'Pad 1 buttons' not in open(log, errors='replace').read():
                time.sleep(0.5)
            # The demo turns its page within a few fields; a loaded machine may take some seconds to show it.
            deadline = time.time() + 20
            while True:
                time.sleep(1)
                after = screenshot()
                changed = float((np.abs(after.astype(int) - shot.astype(int)).max(axis=2) > 24).mean())
                if changed > 0.01 or time.time() > deadline:
                    break
            print('%.2f%% of the screen changed after the button went down' % (changed * 100))
            check(changed > 0.01, 'the demo answered the pad: the picture changed')
        closer = subprocess.run(runner + [os.path.join(binary, 'korv_post_close.exe')], cwd=binary, env=env,
                                timeout=120)
        check(closer.returncode == 0, 'the main window was found and asked to close')
        code = prog.wait(timeout=120)
        check(code == 0, 'the program leaves with code 0 (%d)' % code)
    finally:
        if prog.poll() is None:
            prog.kill()
    text = open(log, encoding='utf-8', errors='replace').read()
    check('Start-up: video up.' in text, 'the video plug-in came up')
    if a.tone:
        check('Start-up: audio open.' in text, 'the audio kind opened')
        check_tone(sound, a.tone, a.tone_tolerance)
    if a.plugin_all:
        check('Start-up: audio open.' in text and 'Start-up: input open.' in text,
              'the plug-in serves audio and input as well')
        check('The video plug-in\'s window is the main window.' in text, 'the program took the plug-in\'s window')
        check('The video plug-in\'s window was closed.' in text and 'Shut down.' in text,
              'closing the plug-in\'s window shut the program down')
    if a.pad:
        check_pad(text, int(a.pad.split(':')[0]), a.pad_bits)
    if not picture:
        return 0

    check(best is not None, 'the screenshot shows the demo\'s colours')
    bad, x, y, w, h, diff = best
    print('picture found at (%d,%d) %dx%d (%d x %d pixels of it on the screen); %.4f%% of pixels beyond the '
          'tolerance; max difference %d, mean %.4f'
          % (x, y, w, h, diff.shape[1], diff.shape[0], bad * 100, int(diff.max()), diff.mean()))
    check(bad <= COVERED_FRACTION, 'the window shows the headless frame (%s filter)' % a.filter)
    if a.filter != 'nearest':
        check(float(np.sort(diff.ravel())[:int(diff.size * (1 - COVERED_FRACTION))].mean()) < BILINEAR_MEAN,
              'the mean difference stays under %.1f' % BILINEAR_MEAN)
    return 0


if __name__ == '__main__':
    sys.exit(main())
