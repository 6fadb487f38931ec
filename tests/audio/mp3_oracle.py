#!/usr/bin/env python3
"""MPEG audio streams encoded here by lame (Layer III) and twolame (Layer II) from signals written here are
decoded by our frame decoder (audio_render mp3-frames) and by mpg123. On every stream the two outputs must
have the same length and differ by at most 2 LSB anywhere and by at most 1 LSB RMS. Debian packages no
Layer I encoder, so the Layer I streams are written here bit by bit: random allocations, scalefactors and
samples in stereo, joint stereo (one sample set above the bound) and mono.

A free-format Layer II stream at 44.1 or 32 kHz is the exception: the encoder (and our decoder) take the
bit allocation table of a 192 kbit/s channel for it, mpg123 another one, so there our output is checked
against the signal that was encoded (the filter bank's delay of 481 samples, and a signal-to-noise ratio
that only the encoder's table gives).

Then the mixer path: a 48 kHz stream played through the mixer (audio_render mp3) must give the decoder's
samples unchanged, and a 44.1 kHz stream must come out at 48 kHz with 1254 frames for each 1152 and the
tone where it was. The source ends when the last frame has been decoded; what of that frame the mixer had
not asked for yet is not played, so the mixed sound is up to one frame (plus the rest of the mixer's last
480-frame block) shorter than the decoded one."""
import argparse
import os
import shutil
import subprocess
import sys
import wave

import numpy as np


def write_wav(path, samples, rate):
    """samples: float array (frames, channels) in [-1, 1]."""
    pcm = np.clip(np.round(samples * 32767), -32768, 32767).astype('<i2')
    with wave.open(path, 'wb') as w:
        w.setnchannels(pcm.shape[1])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())


def read_wav(path):
    with wave.open(path, 'rb') as w:
        data = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').astype(np.int32)
        return data.reshape(-1, w.getnchannels()), w.getframerate()


def signal(rate, channels, seconds=2.5):
    """A sweep across most of the band, a steady tone, and bursts with sharp onsets (short blocks); the
    second channel differs from the first so that joint stereo has a side signal to code."""
    t = np.arange(int(rate * seconds)) / rate
    top = 0.45 * rate
    sweep = 0.3 * np.sin(2 * np.pi * (100 * t + (top - 100) * t * t / (2 * seconds)))
    tone = 0.2 * np.sin(2 * np.pi * 440 * t)
    bursts = np.zeros_like(t)
    for k in range(int(seconds / 0.3)):
        s = int((0.1 + 0.3 * k) * rate)
        n = int(0.06 * rate)
        f = min(300 + 1100 * k, 0.4 * rate)
        bursts[s:s + n] += 0.4 * np.sin(2 * np.pi * f * t[:n])
    left = sweep + tone + bursts
    if channels == 1:
        return left[:, None]
    right = 0.7 * sweep - tone + 0.5 * np.roll(bursts, int(0.01 * rate))
    return np.stack([left, right], axis=1)


# name, rate, channels, encoder command (input and output appended)
STREAMS = [
    ('l3-44k-joint-cbr128', 44100, 2, ['lame', '--quiet', '-t', '-b', '128', '-m', 'j']),
    ('l3-44k-stereo-cbr192', 44100, 2, ['lame', '--quiet', '-t', '-b', '192', '-m', 's']),
    ('l3-48k-mono-cbr64', 48000, 1, ['lame', '--quiet', '-t', '-b', '64', '-m', 'm']),
    ('l3-32k-joint-cbr96', 32000, 2, ['lame', '--quiet', '-t', '-b', '96']),
    ('l3-44k-vbr', 44100, 2, ['lame', '--quiet', '-t', '-V', '2']),
    ('l3-44k-nores', 44100, 2, ['lame', '--quiet', '-t', '-b', '128', '--nores']),
    ('l3-44k-crc-cbr320', 44100, 2, ['lame', '--quiet', '-t', '-p', '-b', '320']),
    ('l3-22k-vbr-mpeg2', 22050, 2, ['lame', '--quiet', '-t', '-V', '5']),
    ('l3-44k-free-format', 44100, 2, ['lame', '--quiet', '-t', '--freeformat', '-b', '400']),
    ('l3-22k-joint-mpeg2', 22050, 2, ['lame', '--quiet', '-t', '-b', '64']),
    ('l3-24k-mono-mpeg2', 24000, 1, ['lame', '--quiet', '-t', '-b', '32', '-m', 'm']),
    ('l3-16k-stereo-mpeg2', 16000, 2, ['lame', '--quiet', '-t', '-b', '48', '-m', 's']),
    ('l3-11k-joint-mpeg25', 11025, 2, ['lame', '--quiet', '-t', '-b', '32']),
    ('l3-12k-mono-mpeg25', 12000, 1, ['lame', '--quiet', '-t', '-b', '24', '-m', 'm']),
    ('l3-8k-stereo-mpeg25', 8000, 2, ['lame', '--quiet', '-t', '-b', '16', '-m', 's']),
    ('l2-44k-joint-192', 44100, 2, ['twolame', '--quiet', '-b', '192', '-m', 'j']),
    ('l2-48k-mono-64', 48000, 1, ['twolame', '--quiet', '-b', '64', '-m', 'm']),
    ('l2-32k-stereo-128', 32000, 2, ['twolame', '--quiet', '-b', '128', '-m', 's']),
    ('l2-44k-crc-padded-96', 44100, 2, ['twolame', '--quiet', '-p', '-d', '-b', '96', '-m', 'j']),
    ('l2-48k-free-format', 48000, 2, ['twolame', '--quiet', '--freeformat', '-b', '200', '-m', 's']),
    ('l2-44k-free-format-vs-source', 44100, 2, ['twolame', '--quiet', '--freeformat', '-b', '200', '-m', 's']),
    ('l2-22k-stereo-mpeg2', 22050, 2, ['twolame', '--quiet', '-b', '96', '-m', 's']),
    ('l2-16k-mono-mpeg2', 16000, 1, ['twolame', '--quiet', '-b', '32', '-m', 'm']),
]


def against_source(name, src_wav, ours):
    src, _ = read_wav(src_wav)
    src = src.astype(np.float64)
    best = (-1e9, 0)
    for delay in range(0, 1200):
        n = min(len(src), len(ours) - delay)
        err = ours[delay:delay + n] - src[:n]
        snr = 10 * np.log10(np.sum(src[:n] ** 2) / max(np.sum(err ** 2), 1.0))
        best = max(best, (snr, delay))
    ok = best[1] == 481 and best[0] > 15
    print(f'{name}: against the encoded signal {best[0]:.1f} dB at a delay of {best[1]} samples '
          f'{"ok" if ok else "FAILED"}')
    return ok


def layer1_stream(path, rate_index, mode, mode_ext, frames=120, seed=1):
    """448 kbit/s frames (no CRC) with the lower 12 subbands carrying random samples."""
    rng = np.random.default_rng(seed)
    rate = (44100, 48000, 32000)[rate_index]
    size = 384 * 448 * 125 // rate // 4 * 4
    channels = 1 if mode == 3 else 2
    bound = (mode_ext + 1) * 4 if mode == 1 else 32
    out = bytearray()
    for _ in range(frames):
        bits = []

        def put(v, n):
            bits.extend((int(v) >> (n - 1 - i)) & 1 for i in range(n))
        put(0xFFFF, 16)
        put((14 << 4) | (rate_index << 2), 8)
        put((mode << 6) | (mode_ext << 4), 8)
        alloc = np.zeros((2, 32), dtype=int)
        alloc[:, :12] = rng.integers(0, 8, size=(2, 12))
        alloc[1, bound:] = alloc[0, bound:]
        for sb in range(32):
            for ch in range(channels):
                if not (sb >= bound and ch == 1):
                    put(alloc[ch, sb], 4)
        for sb in range(32):
            for ch in range(channels):
                if alloc[ch, sb]:
                    put(rng.integers(8, 40), 6)
        for _s in range(12):
            for sb in range(32):
                for ch in range(channels):
                    nb = alloc[ch, sb] + 1 if alloc[ch, sb] else 0
                    if nb and not (sb >= bound and ch == 1):
                        put(rng.integers(0, (1 << nb) - 1), nb)
        bits.extend([0] * (size * 8 - len(bits)))
        out += np.packbits(np.array(bits, dtype=np.uint8)).tobytes()
    open(path, 'wb').write(out)


def layer3_intensity_stream(path, mode_ext, lsf=False, frames=100, seed=2):
    """Joint stereo frames without reservoir (MPEG-1 48 kHz 128 kbit/s, or MPEG-2 22.05 kHz 64 kbit/s) in
    which the right channel carries only intensity positions (random, the value meaning "none" included) and
    the left a few random values of Huffman table 1 in its first 24 lines, so the right channel is made
    from the left band by band (with mode extension 3 the bands without a position are middle/side coded).
    MPEG-2 takes the positions from its own scalefactor layout and alternates the intensity scale."""
    rng = np.random.default_rng(seed)
    table1 = {(0, 0): '1', (0, 1): '001', (1, 0): '01', (1, 1): '000'}
    size = 208 if lsf else 384
    out = bytearray()
    for frame in range(frames):
        side, main = [], []

        def put(bits, v, n):
            bits.extend((int(v) >> (n - 1 - i)) & 1 for i in range(n))
        if lsf:
            put(side, 0, 8)
            put(side, 0, 2)
        else:
            put(side, 0, 9)
            put(side, 0, 3)
            put(side, 0, 8)
        for _gr in range(1 if lsf else 2):
            left = []
            for _pair in range(12):
                x, y = rng.integers(0, 2, size=2)
                left.extend(int(c) for c in table1[(x, y)])
                if x:
                    left.append(int(rng.integers(0, 2)))
                if y:
                    left.append(int(rng.integers(0, 2)))
            right = []
            if lsf:
                # scalefac_compress / 2 = 129: three parts of seven positions of three bits each
                right_sfc = 2 * 129 + (frame & 1)
                for _sfb in range(21):
                    put(right, rng.integers(0, 8), 3)
            else:
                right_sfc = 13  # slen 3 and 2
                for sfb in range(21):
                    put(right, rng.integers(0, 8) if sfb < 11 else rng.integers(0, 4), 3 if sfb < 11 else 2)
            # Count1 table B codes a zero quadruple as 1111: four of them end each granule, so that no
            # granule's data end exactly where its scalefactors or big values do.
            left += [1] * 16
            right += [1] * 16
            for ch, data, sfc, big in ((0, left, 0, 12), (1, right, right_sfc, 0)):
                put(side, len(data), 12)
                put(side, big, 9)
                put(side, 190 if ch == 0 else 150, 8)
                put(side, sfc, 9 if lsf else 4)
                put(side, 0, 1)
                for _t in range(3):
                    put(side, 1, 5)
                put(side, 15, 4)
                put(side, 7, 3)
                if lsf:
                    put(side, 1, 2)  # scalefactor scale 0, count1 table B
                else:
                    put(side, 1, 3)  # no preflag, scalefactor scale 0, count1 table B
                main.extend(data)
        if lsf:
            head = [1] * 11 + [1, 0, 0, 1, 1] + [1, 0, 0, 0, 0, 0, 0, 0]
        else:
            head = [1] * 11 + [1, 1, 0, 1, 1] + [1, 0, 0, 1, 0, 1, 0, 0]
        bits = head + [0, 1] + [(mode_ext >> 1) & 1, mode_ext & 1] + [0] * 4 + side + main
        bits.extend([0] * (size * 8 - len(bits)))
        out += np.packbits(np.array(bits, dtype=np.uint8)).tobytes()
    open(path, 'wb').write(out)


def run_ours(a, mode, src, dst):
    cmd = ([a.runner] if a.runner else []) + [a.render, mode, src, dst]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--render', required=True)
    ap.add_argument('--runner', default='')
    ap.add_argument('--scratch', required=True)
    a = ap.parse_args()
    for tool in ('lame', 'twolame', 'mpg123'):
        if not shutil.which(tool):
            print(f'{tool} is not installed (Debian package {tool})')
            return 1
    os.makedirs(a.scratch, exist_ok=True)
    failures = 0
    layer1 = [('l1-48k-stereo', 1, 0, 0), ('l1-44k-joint-bound8', 0, 1, 1), ('l1-32k-mono', 2, 3, 0)]
    written = [(n, 0, 0, (r, m, e)) for n, r, m, e in layer1] + \
        [('l3-48k-intensity', 0, 0, (1,)), ('l3-48k-intensity-mid-side', 0, 0, (3,)),
         ('l3-22k-intensity-mpeg2', 0, 0, (1, True)), ('l3-22k-intensity-mid-side-mpeg2', 0, 0, (3, True))]
    for name, rate, channels, enc in STREAMS + written:
        src = os.path.join(a.scratch, name + '.wav')
        mp = os.path.join(a.scratch, name + '.mp3')
        if name.startswith('l1-'):
            layer1_stream(mp, *enc)
        elif '-intensity' in name:
            layer3_intensity_stream(mp, *enc)
        else:
            write_wav(src, signal(rate, channels), rate)
            subprocess.run(enc + [src, mp], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ref_wav = os.path.join(a.scratch, name + '-mpg123.wav')
        subprocess.run(['mpg123', '--quiet', '--no-gapless', '-w', ref_wav, mp], check=True)
        ours_wav = os.path.join(a.scratch, name + '-ours.wav')
        run_ours(a, 'mp3-frames', mp, ours_wav)
        ref, ref_rate = read_wav(ref_wav)
        ours, ours_rate = read_wav(ours_wav)
        if name.endswith('-vs-source'):
            failures += 0 if against_source(name, src, ours) else 1
            continue
        if ref.shape != ours.shape or ref_rate != ours_rate:
            print(f'{name}: ours {ours.shape} at {ours_rate} Hz, mpg123 {ref.shape} at {ref_rate} Hz')
            failures += 1
            continue
        d = ours - ref
        worst = int(np.abs(d).max())
        rms = float(np.sqrt(np.mean(d.astype(np.float64) ** 2)))
        level = float(np.sqrt(np.mean(ref.astype(np.float64) ** 2)))
        ok = worst <= 2 and rms <= 1.0 and level > 500
        print(f'{name}: {len(ref)} frames, max difference {worst} LSB, RMS {rms:.3f} LSB '
              f'(signal RMS {level:.0f}) {"ok" if ok else "FAILED"}')
        failures += 0 if ok else 1

    # Through the mixer: the 48 kHz mono stream cannot play (the source plays two channels only), so
    # a stereo 48 kHz stream is made for it.
    src = os.path.join(a.scratch, 'mix48.wav')
    mp48 = os.path.join(a.scratch, 'mix48.mp3')
    write_wav(src, signal(48000, 2, 1.5), 48000)
    subprocess.run(['lame', '--quiet', '-t', '-b', '160', src, mp48], check=True, stdout=subprocess.DEVNULL)
    dec = os.path.join(a.scratch, 'mix48-frames.wav')
    mix = os.path.join(a.scratch, 'mix48-mixer.wav')
    run_ours(a, 'mp3-frames', mp48, dec)
    run_ours(a, 'mp3', mp48, mix)
    decoded, _ = read_wav(dec)
    mixed, mix_rate = read_wav(mix)
    n = len(decoded)
    k = min(len(mixed), n)
    same = mix_rate == 48000 and n - 1152 - 480 < len(mixed) <= n and np.array_equal(mixed[:k], decoded[:k])
    print(f'mixer 48 kHz: {n} decoded frames, {len(mixed)} mixed, {"identical" if same else "DIFFERENT"}')
    failures += 0 if same else 1

    mp44 = os.path.join(a.scratch, 'l3-44k-joint-cbr128.mp3')
    mix = os.path.join(a.scratch, 'mix44-mixer.wav')
    run_ours(a, 'mp3', mp44, mix)
    mixed, _ = read_wav(mix)
    decoded, _ = read_wav(os.path.join(a.scratch, 'l3-44k-joint-cbr128-ours.wav'))
    frames = len(decoded) // 1152
    want = frames * 1254
    length_ok = want - 1254 - 480 < len(mixed) <= want
    # The 440 Hz tone, alone in the last half second of the signal (the sweep is near its top there,
    # filtered out below 2 kHz here).
    seg = mixed[int(2.0 * 48000):int(2.4 * 48000), 0].astype(np.float64)
    spec = np.abs(np.fft.rfft(seg * np.hanning(len(seg))))
    freqs = np.fft.rfftfreq(len(seg), 1 / 48000)
    low = freqs < 2000
    peak = freqs[low][np.argmax(spec[low])]
    tone_ok = abs(peak - 440) <= 5
    print(f'mixer 44.1 kHz: {frames} frames of 1152 -> {len(mixed)} frames at 48 kHz (want {want}), '
          f'tone at {peak:.1f} Hz {"ok" if length_ok and tone_ok else "FAILED"}')
    failures += 0 if length_ok and tone_ok else 1
    print(f'{failures} failed' if failures else 'all streams agree')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
