#!/usr/bin/env python3
"""Modules written here are played through the mixer by audio_render and rendered by openmpt123. A row
clock walked here from the module (speed, tempo, pattern breaks) gives every note's onset; both renders
must put their onsets there, their pitches must agree (the period at the Paula clock) and so must the
song's length.

Two timing rules of our player differ from openmpt's and are modelled, not tolerated:
- our clock reads row 0 on the first tick with the tick counter starting at 0, so the first row lasts one
  tick less than the speed;
- a tempo (Fxx >= 32) read on a row sets the length of the tick that reads it; openmpt (like the Amiga's
  timer) lets that tick run at the old tempo, except on the song's very first tick."""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import wave

import numpy as np

PAULA = 7093789.2
RATE = 48000


def sine_sample(cycles=64, volume=64, finetune=0):
    """32 bytes a cycle, looped whole: the note's tone is PAULA / (2 period) / 32 Hz."""
    data = bytes((int(round(100 * np.sin(2 * np.pi * i / 32))) & 0xFF) for i in range(32 * cycles))
    return dict(data=data, volume=volume, finetune=finetune, loop_start=0, loop_words=len(data) // 2)


def write_mod(path, tag, channels, orders, patterns, samples):
    """patterns: list of dicts {(row, channel): (sample, period, effect, param)}."""
    b = bytearray(b'korvane test'.ljust(20, b'\0'))
    for k in range(31):
        if k < len(samples):
            s = samples[k]
            b += b'smp'.ljust(22, b'\0')
            b += struct.pack('>HBBHH', len(s['data']) // 2, s['finetune'] & 15, s['volume'],
                             s['loop_start'], s['loop_words'])
        else:
            b += bytes(30)
    b += bytes([len(orders), 127]) + bytes(orders).ljust(128, b'\0') + tag
    for pat in patterns:
        for row in range(64):
            for ch in range(channels):
                smp, period, fx, param = pat.get((row, ch), (0, 0, 0, 0))
                b += bytes([(smp & 0xF0) | (period >> 8), period & 0xFF, ((smp & 15) << 4) | fx, param])
    for s in samples:
        b += s['data']
    open(path, 'wb').write(b)


def song_four_channels():
    """Speed and tempo changes, breaks into the middle of a pattern, a finetuned sample, a pattern repeated."""
    p0 = {(0, 0): (1, 428, 0, 0), (8, 0): (0, 0, 0xC, 0),
          (16, 1): (1, 214, 0, 0), (16, 3): (0, 0, 0xF, 150), (24, 1): (0, 0, 0xC, 0),
          (32, 2): (2, 320, 0, 0), (40, 2): (0, 0, 0xC, 0),
          (44, 3): (0, 0, 0xD, 0x10)}
    p1 = {(10, 0): (1, 170, 0xF, 4), (20, 0): (0, 0, 0xC, 0),
          (24, 3): (1, 856, 0, 0), (28, 3): (0, 0, 0xC, 0), (30, 1): (0, 0, 0xD, 0)}
    p2 = {(0, 0): (2, 254, 0, 0), (4, 0): (0, 0, 0xC, 0), (60, 2): (1, 381, 0, 0), (63, 2): (0, 0, 0xC, 0)}
    samples = [sine_sample(), sine_sample(finetune=3)]
    return b'M.K.', 4, [0, 1, 0, 2], [p0, p1, p2], samples


def song_eight_channels():
    """Eight channels, a faster tempo from the start and notes on the upper channels."""
    p0 = {(0, 7): (0, 0, 0xF, 200), (0, 5): (1, 285, 0, 0), (6, 5): (0, 0, 0xC, 0),
          (12, 7): (1, 190, 0, 0), (18, 7): (0, 0, 0xC, 0), (24, 4): (0, 0, 0xF, 2),
          (30, 6): (1, 453, 0, 0), (40, 6): (0, 0, 0xC, 0), (48, 0): (0, 0, 0xD, 0)}
    return b'8CHN', 8, [0, 0], [p0], [sine_sample()]


def row_clock(orders, patterns, ours):
    """Note onsets (seconds, period, sample) and the song's end by the row clock of either player."""
    speed, tick = 6, 0.020
    t = 0.0
    order, row = 0, 0
    onsets = []
    first = True
    while order < len(orders):
        cells = patterns[orders[order]]
        brk = None
        old_tick = tick
        for ch in range(32):
            smp, period, fx, param = cells.get((row, ch), (0, 0, 0, 0))
            if period:
                onsets.append((t, period, smp))
            if fx == 0xF and param >= 32:
                tick = 1.0 / int(2 * param / 5)
            elif fx == 0xF and param:
                speed = param
            elif fx == 0xD and brk is None:
                brk = (param >> 4) * 10 + (param & 15)
        ticks = speed - 1 if (first and ours) else speed
        if ours or first:
            t += ticks * tick
        else:
            t += old_tick + (ticks - 1) * tick
        first = False
        row += 1
        if brk is not None:
            order, row = order + 1, brk
        elif row == 64:
            order, row = order + 1, 0
    return onsets, t


def read_wav_mono(path):
    with wave.open(path, 'rb') as w:
        n, ch, width = w.getnframes(), w.getnchannels(), w.getsampwidth()
        raw = w.readframes(n)
    if width == 2:
        x = np.frombuffer(raw, dtype='<i2').astype(np.float64)
    else:
        x = np.frombuffer(raw, dtype='<f4').astype(np.float64) * 32768.0
    return x.reshape(-1, ch).sum(axis=1)


def notes(x, rate):
    """(onset seconds, frequency Hz) of every tone burst after silence, pitch from zero crossings."""
    level = 0.05 * np.max(np.abs(x))
    loud = np.abs(x) > level
    found = []
    i = 0
    n = len(x)
    while i < n:
        if not loud[i]:
            i += 1
            continue
        start = i
        # The burst lasts while a loud sample appears at least every 10 ms.
        last = i
        j = i
        while j < n and j - last < rate // 100:
            if loud[j]:
                last = j
            j += 1
        end = last
        seg = x[start + (end - start) // 10:end - (end - start) // 10]
        up = np.nonzero((seg[:-1] < 0) & (seg[1:] >= 0))[0]
        freq = 0.0
        if len(up) > 4:
            frac = lambda k: k + seg[k] / (seg[k] - seg[k + 1])
            freq = (len(up) - 1) * rate / (frac(up[-1]) - frac(up[0]))
        # The onset: back up from the first loud sample to where the burst leaves zero.
        k = start
        while k > 0 and x[k - 1] != 0 and start - k < rate // 200:
            k -= 1
        found.append((k / rate, freq, (end - start) / rate))
        i = end + 1
    return found


def openmpt_duration(mod):
    out = subprocess.run(['openmpt123', '--info', mod], capture_output=True, text=True).stdout
    m = re.search(r'Duration\.*:\s*(\d+):(\d+(?:\.\d+)?)', out)
    if not m:
        raise RuntimeError('openmpt123 gave no duration:\n' + out)
    return int(m.group(1)) * 60 + float(m.group(2))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--render', required=True)
    ap.add_argument('--runner', default='')
    ap.add_argument('--scratch', required=True)
    a = ap.parse_args()
    if not shutil.which('openmpt123'):
        print('openmpt123 is not installed (Debian package openmpt123)')
        return 1
    os.makedirs(a.scratch, exist_ok=True)
    failures = 0
    for name, song in (('four', song_four_channels()), ('eight', song_eight_channels())):
        tag, channels, orders, patterns, samples = song
        mod = os.path.join(a.scratch, name + '.mod')
        write_mod(mod, tag, channels, orders, patterns, samples)
        ours_wav = os.path.join(a.scratch, name + '-ours.wav')
        cmd = ([a.runner] if a.runner else []) + [a.render, 'mod', mod, ours_wav, '60']
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        ref_wav = os.path.join(a.scratch, name + '-openmpt.wav')
        subprocess.run(['openmpt123', '--quiet', '--force', '--render', '--output-type', 'wav', '--no-float',
                        '--samplerate', str(RATE), '--filter', '1', '--ramping', '0', '--stereo', '0', mod],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.move(mod + '.wav', ref_wav)
        expected = {}
        for who, wav in (('ours', ours_wav), ('openmpt', ref_wav)):
            found = notes(read_wav_mono(wav), RATE)
            model, end = row_clock(orders, patterns, who == 'ours')
            expected[who] = end
            if len(found) != len(model):
                print(f'{name}/{who}: {len(found)} notes, the row clock has {len(model)}')
                failures += 1
                continue
            for k, ((t, f, _), (mt, period, smp)) in enumerate(zip(found, model)):
                # The tone of an untuned sample follows from the period alone.
                want = PAULA / (2 * period) / 32 if samples[smp - 1]['finetune'] == 0 else f
                ok = abs(t - mt) <= 0.001 and abs(f - want) / want <= 0.002
                print(f'{name}/{who} note {k}: onset {t:.4f} s (row clock {mt:.4f}), {f:.2f} Hz'
                      + (f' (period {period}: {want:.2f})' if want != f else ' (finetuned)')
                      + ('' if ok else '  <-- differs'))
                failures += 0 if ok else 1
            expected[who + '_notes'] = found
        ours_n, ref_n = expected.get('ours_notes', []), expected.get('openmpt_notes', [])
        for k, (a_, b_) in enumerate(zip(ours_n, ref_n)):
            if abs(a_[1] - b_[1]) / b_[1] > 0.002:
                print(f'{name} note {k}: {a_[1]:.2f} Hz against openmpt\'s {b_[1]:.2f} Hz  <-- differs')
                failures += 1
        # Length: our render stops in the 10 ms mix block in which the song ends; openmpt's reported
        # duration is its own estimate, a few ms off its rendering of a tempo change.
        with wave.open(ours_wav, 'rb') as w:
            ours_len = w.getnframes() / RATE
        ref_len = openmpt_duration(mod)
        ok = 0 <= ours_len - expected['ours'] < 0.0101 and abs(ref_len - expected['openmpt']) <= 0.005
        print(f'{name}: song {ours_len:.3f} s (row clock {expected["ours"]:.3f}), openmpt {ref_len:.3f} s '
              f'(row clock {expected["openmpt"]:.3f})' + ('' if ok else '  <-- differs'))
        failures += 0 if ok else 1
    print('mod oracle: ' + ('ok' if failures == 0 else f'{failures} differences'))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
