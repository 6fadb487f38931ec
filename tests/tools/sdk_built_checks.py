#!/usr/bin/env python3
"""Programs of the console maker's developer kit, built from its sources, and a timer program of our own,
run through korvane-headless; checks of what each must show or sound like.

  sdk_built_checks.py CHECK --headless PATH [--runner CMD] --testdata DIR --scratch DIR

CHECK is one of:
  timers     a 68000 program (tests/tools/timer/timers.s, assembled with binutils for m68k) reads Tom's
             timer and Jerry's two timers before and after a delay loop of known length: each register
             pair gives the prescaler's running count at the lower address and the divider's at the higher
             one, and the counts moved on by the loop's length;
  3d_demo    the 3D library demo shows its statistics: a polygon rate that is not 0 and a draw time (Tom's
             timer read by the demo) of a plausible size;
  syndemo    the kit's text on screen; the DSP synthesiser plays its tune on FM voices: sound with many
             distinct levels, its WAV header rate the samples' rate;
  musicdrv   the kit's text on screen; the synthesiser's output runs at its rate. Its scale is all but
             silent: the voice's level is the patch volume 0x4000 (the program's data) times the notes'
             level 0x7FF, shifted right by 8 (0x1FFC0), and the voice multiplies its samples by the low 16
             bits of that as a signed value, -64 / 32768 (the kit's other patches use 0x100 as full
             volume with the same code). So the eight notes come out 250 timer ticks apart at one or two
             steps of the DAC; the same program with its patch volume set to 0x100 plays them as a
             rising major scale;
  sndtool    the sound tool's editor screen (eight voice rows) while the synthesiser's output runs; it
             sounds only when driven over MIDI;
  testbpeg   the GPU picture decoder shows a photograph (many distinct colours over most of the screen).
"""
import argparse
import os
import re
import shutil
import struct
import sys
import wave

import numpy as np

sys.dont_write_bytecode = True  # keep the source folder clean
import tools_tests as tt  # noqa: E402
import cd_checks  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
NTSC_FIELD_S = 525 * 63.5555555555 * 0.5 / 1e6
SYSTEM_CLOCK_HZ = 26.590906e6  # NTSC; the 68000 runs at half of it


def built(name):
    return os.path.join(tt.ARGS.testdata, 'console-sdk-built', name)


def read_wav(path):
    with wave.open(path, 'rb') as w:
        rate, nch = w.getframerate(), w.getnchannels()
        pcm = np.frombuffer(w.readframes(w.getnframes()), '<i2').reshape(-1, nch).astype(np.float64)
    return rate, pcm


def check_rate(rate, pcm, fields, what):
    # Samples per emulated second: the program starts its clock in the first field.
    per_s = len(pcm) / (fields * NTSC_FIELD_S)
    tt.check(0.99 * rate < per_s <= 1.01 * rate,
             '%s: WAV header rate %d Hz for %.0f samples per emulated second' % (what, rate, per_s))


def test_timers():
    rom = cd_checks.assemble(os.path.join(HERE, 'timer', 'timers.s'), tt.scratch('timers.rom'))
    ram = tt.scratch('timers.bin')
    tt.run([rom, '--fields', '10', '--ram-out', '0x10000:44:' + ram])
    words = struct.unpack('>22H', open(ram, 'rb').read()[:44])
    tt.check(words[20:22] == (0x600D, 0x600D), 'the program finished')
    # (register pair, prescaler, divider) in the order the program reads them; F10036 and F1003A are
    # timer 1's and timer 2's second pair.
    pairs = [('F00050', 999, 0xFFFF), ('F10000', 499, 0xFFFF), ('F10004', 1999, 0xFFFF),
             ('F10036', 499, 0xFFFF), ('F1003A', 1999, 0xFFFF)]
    # The loop: DELAY - 1 passes of 10 cycles and one of 14; two system cycles per 68000 cycle. The rest of
    # the work between the two samples (the loop counter, the call) takes a few dozen cycles more.
    delay = 2 * ((20000 - 1) * 10 + 14)
    starts = {}
    for i, (reg, pre, div) in enumerate(pairs):
        fast0, slow0 = words[2 * i], words[2 * i + 1]
        fast1, slow1 = words[10 + 2 * i], words[10 + 2 * i + 1]
        for fast, slow in ((fast0, slow0), (fast1, slow1)):
            tt.check(fast <= pre and slow <= div, '%s: counts %d / %d within the registers %d / %d'
                     % (reg, fast, slow, pre, div))
        # Cycles since the timer was written, from the two running counts.
        t0 = (div - slow0) * (pre + 1) + (pre - fast0)
        t1 = (div - slow1) * (pre + 1) + (pre - fast1)
        tt.check(t0 < 2000, '%s: first read %d cycles after the start' % (reg, t0))
        starts[reg] = t0
        tt.check(delay <= t1 - t0 <= delay + 1000,
                 '%s: the counts moved on by %d cycles over the %d-cycle loop (%d prescaler periods)'
                 % (reg, t1 - t0, delay, slow0 - slow1))
    # The second pairs are read a few instructions after the first ones.
    for first, second in (('F10000', 'F10036'), ('F10004', 'F1003A')):
        tt.check(0 < starts[second] - starts[first] < 400, '%s reads the same timer as %s' % (second, first))


def find_text(ram, pattern):
    return [m.group(1).decode() for m in re.finditer(pattern, ram)]


def most_common(img):
    values, counts = np.unique(img.reshape(-1, 3), axis=0, return_counts=True)
    return values[np.argmax(counts)]


def test_demo3d():
    png, ram = tt.scratch('3d_demo.png'), tt.scratch('3d_demo_stack.bin')
    tt.run([built('3d_demo.cof'), '--fields', '300', '--frame-out', png, '--ram-out', '0x1F0000:0x10000:' + ram])
    img = tt.frame(png)
    data = open(ram, 'rb').read()
    # The demo prints each line with sprintf into one buffer on its stack; the last one of a frame is the
    # draw time (Tom's timer over the drawing, printed in hex).
    times = find_text(data, rb'([0-9A-Fa-f]{8}) draw time')
    tt.check(len(times) >= 1, 'the draw time line is in the demo\'s buffer')
    draw = int(times[0], 16)
    # The demo sets Tom's timer to count system clock cycles; it shows 60 frames a second, so a frame's
    # drawing takes more than nothing and less than a field.
    tt.check(0 < draw < NTSC_FIELD_S * SYSTEM_CLOCK_HZ, 'a plausible draw time %08X (%.1f ms)'
             % (draw, draw / SYSTEM_CLOCK_HZ * 1e3))
    # The statistics: four lines of text at the top left, one every 12 rows; the third reads "<rate>
    # polys/sec". Its width in characters tells the digits of the rate: "0 polys/sec" is 11 characters.
    top = img[:64, :200]
    background = most_common(top)
    lit = np.any(top != background, axis=2) & np.any(top != 0, axis=2)
    y0 = int(np.nonzero(lit.any(axis=1))[0][0])
    extents = []
    for k in range(4):
        # The rows of the small letters only, so ascenders and descenders of the neighbours stay out.
        xs = np.nonzero(lit[y0 + 12 * k + 2:y0 + 12 * k + 9].any(axis=0))[0]
        tt.check(len(xs) > 0, 'statistics line %d is shown' % (k + 1))
        extents.append(int(xs[-1]) - int(xs[0]) + 2)
    char = extents[0] / 11.0  # "Wire Frames"
    rate_chars = round(extents[2] / char)
    tt.check(rate_chars >= 13, 'the polygon rate has at least three digits (%d characters on its line)'
             % rate_chars)
    shape = np.any(img[64:] != background, axis=2)
    tt.check(shape.sum() > 2000, 'the model is drawn (%d pixels)' % shape.sum())


def run_sound(name, fields):
    wav, png = tt.scratch(name + '.wav'), tt.scratch(name + '.png')
    tt.run([built(name + '.cof'), '--fields', str(fields), '--audio-out', wav, '--frame-out', png])
    rate, pcm = read_wav(wav)
    check_rate(rate, pcm, fields, name)
    return rate, pcm, tt.frame(png)


def check_kit_text(img, what):
    # "Jaguar Developer's Kit / Sample Code" in red on black.
    red = (img[:, :, 0] > 150) & (img[:, :, 1] < 80) & (img[:, :, 2] < 80)
    ys, xs = np.nonzero(red)
    tt.check(red.sum() > 300 and len(set(ys)) > 10, '%s: the kit\'s red text is shown (%d pixels)' % (what, red.sum()))


def test_syndemo():
    rate, pcm, img = run_sound('syndemo', 300)
    check_kit_text(img, 'syndemo')
    peak, rms, levels = np.abs(pcm).max(), np.sqrt(np.mean(pcm ** 2)), len(np.unique(pcm[:, 0]))
    tt.check(peak > 1000 and rms > 100 and levels >= 1000,
             'syndemo: sound (peak %d, rms %.0f, %d distinct levels)' % (peak, rms, levels))
    # A tune: the dominant pitch changes from one stretch to the next.
    n = rate // 4
    peaks = {round(cd_checks.peak_hz(pcm[k:k + n, 0], rate) / 5) for k in range(0, len(pcm) - n, n)
             if np.sqrt(np.mean(pcm[k:k + n, 0] ** 2)) > 50}
    tt.check(len(peaks) >= 3, 'syndemo: the pitch changes (%d different dominant pitches)' % len(peaks))


def coff_patch(src, dst, address, old, new):
    """Copies a COFF executable, replacing the big-endian long at a loaded address."""
    data = bytearray(open(src, 'rb').read())
    sections, optional = struct.unpack('>H', data[2:4])[0], struct.unpack('>H', data[16:18])[0]
    for k in range(sections):
        _, _, vaddr, size, offset = struct.unpack('>8sIIII', data[20 + optional + 40 * k:44 + optional + 40 * k])
        if vaddr <= address < vaddr + size:
            at = offset + address - vaddr
            tt.check(struct.unpack('>I', data[at:at + 4])[0] == old, '%s holds %08X at %06X' % (src, old, address))
            data[at:at + 4] = struct.pack('>I', new)
            open(dst, 'wb').write(data)
            return dst
    raise AssertionError('%06X is in no section of %s' % (address, src))


def notes(pcm, gap):
    """Start and end frames of the stretches of sound separated by more than gap frames of silence."""
    sounding = np.nonzero(np.abs(pcm).max(axis=1) > 0)[0]
    if len(sounding) == 0:
        return []
    cuts = np.nonzero(np.diff(sounding) > gap)[0]
    return list(zip(np.r_[sounding[0], sounding[cuts + 1]], np.r_[sounding[cuts], sounding[-1]]))


# The score: eight notes on one compressed-sample voice, one every 250 ticks of Jerry's timer 1 (the driver
# sets its prescaler to 276 and its divider to 86), each held for 125 ticks; its pitches rise by the steps
# of a major scale.
MUSICDRV_TICK_S = 277 * 87 / SYSTEM_CLOCK_HZ
MAJOR_STEPS = ['tone', 'tone', 'semitone', 'tone', 'tone', 'tone', 'semitone']


def check_eight_notes(rate, pcm, what):
    found = notes(pcm, rate // 20)
    tt.check(len(found) == 8, '%s: eight notes (%d stretches of sound)' % (what, len(found)))
    spacing = np.diff([start for start, _ in found]) / (250 * MUSICDRV_TICK_S * rate)
    tt.check(np.all(np.abs(spacing - 1) < 0.01), '%s: the notes start 250 timer ticks apart (%s)'
             % (what, ' '.join('%.3f' % s for s in spacing)))
    return found


def test_musicdrv():
    rate, pcm, img = run_sound('musicdrv', 300)
    check_kit_text(img, 'musicdrv')
    # As the program's data make it: the voice's level is -64 / 32768.
    check_eight_notes(rate, pcm, 'musicdrv')
    peak = np.abs(pcm).max()
    tt.check(1 <= peak <= 4, 'musicdrv: all but silent, as its patch volume makes it (peak %d)' % peak)
    # Patch 0 of the program's table (at 93B2, copied to DRAM by the driver): its second long is the flag
    # bit 31 and the volume 0x4000.
    loud = coff_patch(built('musicdrv.cof'), tt.scratch('musicdrv_vol100.cof'), 0x93B6, 0x80004000, 0x80000100)
    wav = tt.scratch('musicdrv_vol100.wav')
    tt.run([loud, '--fields', '150', '--audio-out', wav])
    rate, pcm = read_wav(wav)
    found = check_eight_notes(rate, pcm, 'musicdrv at patch volume 0x100')
    peak = np.abs(pcm).max()
    tt.check(peak > 20, 'musicdrv at patch volume 0x100: the scale sounds (peak %d)' % peak)
    # Each note's dominant frequency over its first 100 ms, while the note is held.
    hz = [cd_checks.peak_hz(pcm[start:start + rate // 10, 0], rate) for start, _ in found]
    steps = ['tone' if b / a > 1.09 else 'semitone' if b / a > 1.03 else 'no step' for a, b in zip(hz, hz[1:])]
    tt.check(steps == MAJOR_STEPS, 'musicdrv at patch volume 0x100: a major scale (%s Hz: %s)'
             % (' '.join('%.0f' % f for f in hz), ', '.join(steps)))


def test_sndtool():
    _, _, img = run_sound('sndtool', 300)
    # The editor: a grey panel on blue with one row of buttons per voice, dark text on the buttons.
    blue = (img[:, :, 2] > 200) & (img[:, :, 0] < 60) & (img[:, :, 1] < 60)
    grey = (np.abs(img[:, :, 0].astype(int) - img[:, :, 2]) < 20) & (img[:, :, 0] > 120)
    tt.check(blue.mean() > 0.05 and grey.mean() > 0.2, 'sndtool: the editor panel (%.0f%% blue, %.0f%% grey)'
             % (100 * blue.mean(), 100 * grey.mean()))
    # Rows of the panel that hold dark text on the grey buttons, grouped into lines.
    dark = img.max(axis=2) < 90
    rows = (dark & np.roll(grey, 1, axis=1)).sum(axis=1) > 10
    lines = int(np.sum(rows[1:] & ~rows[:-1]))
    tt.check(lines >= 9, 'sndtool: the title and the eight voice rows show text (%d text lines)' % lines)


def test_testbpeg():
    png = tt.scratch('testbpeg.png')
    # The first photograph is decoded and shown by field 360; at 600 it is shown whole.
    tt.run([built('testbpeg.cof'), '--fields', '600', '--frame-out', png])
    img = tt.frame(png)
    n = len(tt.colours(img))
    tt.check(n >= 2000, 'testbpeg: a photograph of %d distinct colours' % n)
    # A photograph fills the screen with detail: most 8x8 blocks are not flat.
    h, w = (img.shape[0] // 8) * 8, (img.shape[1] // 8) * 8
    blocks = img[:h, :w].astype(np.int32).reshape(h // 8, 8, w // 8, 8, 3)
    spread = blocks.max(axis=(1, 3)) - blocks.min(axis=(1, 3))
    busy = (spread.max(axis=2) > 8).mean()
    tt.check(busy > 0.5, 'testbpeg: detail over %.0f%% of the picture' % (100 * busy))


CHECKS = ['timers', '3d_demo', 'syndemo', 'musicdrv', 'sndtool', 'testbpeg']


def main():
    p = argparse.ArgumentParser()
    p.add_argument('check', choices=CHECKS)
    p.add_argument('--headless', required=True)
    p.add_argument('--runner', default='')
    p.add_argument('--testdata', required=True)
    p.add_argument('--scratch', required=True)
    args = p.parse_args()
    tt.ARGS = cd_checks.ARGS = args
    os.makedirs(args.scratch, exist_ok=True)
    if args.check == 'timers' and not shutil.which('m68k-linux-gnu-as'):
        print('SKIPPED: m68k-linux-gnu-as not available')
        return 0
    try:
        globals()['test_' + args.check.replace('3d_demo', 'demo3d')]()
    except AssertionError as e:
        print('FAILED:', e)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
