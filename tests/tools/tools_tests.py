"""Runs korvane-headless on software nobody here wrote and checks what a person would see and hear.

    tools_tests.py CHECK --headless EXE [--runner CMD] [--sine-rom-maker EXE] --testdata DIR --scratch DIR

CHECK is one of blitcook, nvmsim, cdboot, sine, zip, rollback, profile. --runner prefixes each program (Wine for the
Windows build). Frames are compared by the SHA-256 of their RGB pixels; the machine is deterministic,
so the same hashes hold for every build.
"""
import argparse
import hashlib
import math
import os
import re
import shlex
import subprocess
import sys
import wave

import numpy as np

sys.dont_write_bytecode = True  # keep the source folder clean
from pngread import read_png  # noqa: E402

# SHA-256 of the RGB pixels of blitcook.cof's frames: (fields, held buttons) -> hash.
# Field 5: the first example's yellow fill; 60: the logo copied into it beside the register listing;
# 120 with B held: the next example's small logos.
BLITCOOK_GOLDEN = {
    (5, ''): '4f7774785b9ec3c795548a72149b7dade3ac9d7379f707b389a7c211337c7598',
    (60, ''): '61d354688fdf7b01caa16523f8ee0c102c1f84f3708e8a407e0ed4fd8a8d80cc',
    (120, 'b'): 'a6131de03268702c754dd46add4adcc1947917e8cc7bcf43bb6e8bc6c5b27e2e',
}

ARGS = None


def run(args, program=None):
    cmd = shlex.split(ARGS.runner or '') + [program or ARGS.headless] + args
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=240)
    if p.returncode != 0:
        raise AssertionError('%s failed (%d):\n%s%s' % (' '.join(cmd), p.returncode, p.stdout, p.stderr))
    return p.stdout


def scratch(name):
    return os.path.join(ARGS.scratch, name)


def sdk(name):
    return os.path.join(ARGS.testdata, 'console-sdk', name)


def frame(path):
    w, h, c, px = read_png(path)
    return np.frombuffer(px, np.uint8).reshape(h, w, c)[:, :, :3]


def pixel_hash(img):
    return hashlib.sha256(np.ascontiguousarray(img).tobytes()).hexdigest()


def end_state(stdout):
    m = re.search(r'68000: pc ([0-9A-F]+), ppc ([0-9A-F]+), sp ([0-9A-F]+), sr ([0-9A-F]+)', stdout)
    if not m:
        raise AssertionError('no 68000 state line in:\n' + stdout)
    return [int(g, 16) for g in m.groups()]


def colours(img):
    return {tuple(p) for p in img.reshape(-1, 3)}


def check(cond, what):
    if not cond:
        raise AssertionError(what)
    print('ok:', what)


def test_blitcook():
    frames = {}
    for (fields, hold) in BLITCOOK_GOLDEN:
        out = scratch('blitcook_%d%s.png' % (fields, hold))
        run([sdk('blitcook.cof'), '--fields', str(fields), '--frame-out', out] + (['--hold', hold] if hold else []))
        frames[(fields, hold)] = frame(out)
    first, logo, small = frames[(5, '')], frames[(60, '')], frames[(120, 'b')]
    for key, img in frames.items():
        check(len(colours(img)) >= 3, 'frame %s is not blank' % (key,))
    # The register listing is red text on the right; the first example fills a large yellow block
    # and then copies the logo (dark yellow) into it.
    red = (logo[:, :, 0] > 150) & (logo[:, :, 1] < 80) & (logo[:, :, 2] < 80)
    check(red[:, 280:].sum() > 2000 and red[:, :280].sum() == 0, 'red register listing on the right only')
    yellow = (first[:, :, 0] > 200) & (first[:, :, 1] > 200) & (first[:, :, 2] < 80)
    check(yellow[:, :280].sum() > 40000, 'a large yellow block drawn early')
    olive = (logo[:, :, 0] > 100) & (logo[:, :, 1] > 100) & (logo[:, :, 2] < 60) & (logo[:, :, 0] < 220)
    ys, xs = np.nonzero(olive[:, :280])
    check(olive.sum() > 2000 and 40 < xs.mean() < 260 and 40 < ys.mean() < 200, 'the logo in the middle')
    check(pixel_hash(first) != pixel_hash(logo) and pixel_hash(logo) != pixel_hash(small),
          'the picture changes as the demo runs and steps')
    failed = []
    for key, img in frames.items():
        h = pixel_hash(img)
        print('frame %s: %s' % (key, h))
        if BLITCOOK_GOLDEN[key] != h:
            failed.append('%s: %s, expected %s' % (key, h, BLITCOOK_GOLDEN[key]))
    check(not failed, 'golden frames match' + ('' if not failed else ':\n' + '\n'.join(failed)))


def test_zip():
    # The demo inside a ZIP archive (deflated, behind another entry) opens like the file itself.
    import zipfile
    archive = scratch('blitcook.zip')
    with zipfile.ZipFile(archive, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('readme.txt', 'the blitter cookbook demo\n' * 20)
        z.write(sdk('blitcook.cof'), 'BLITCOOK.COF')
    out = scratch('blitcook_zip_60.png')
    run([archive, '--fields', '60', '--frame-out', out])
    h = pixel_hash(frame(out))
    check(h == BLITCOOK_GOLDEN[(60, '')], 'the archived demo shows the golden frame at field 60 (%s)' % h)


def test_nvmsim():
    ram = scratch('nvm_2400.bin')
    out = run([sdk('nvmsim.rom'), '--fields', '60', '--frame-out', scratch('nvm_plain.png'),
               '--ram-out', '0x2400:8:' + ram])
    data = open(ram, 'rb').read()
    check(data[:4] == b'_NVM', 'cookie _NVM at 0x2400')
    check(data[4:6] == b'\x4e\x56', 'dispatcher at 0x2404 starts with LINK A6')
    pc, ppc, sp, sr = end_state(out)
    # ILLEGAL has no instruction of its own in this core: the 68000 stays on it, field after field.
    op_file = scratch('nvm_op.bin')
    later = end_state(run([sdk('nvmsim.rom'), '--fields', '90', '--ram-out', '0x%X:2:%s' % (ppc, op_file)]))
    check(open(op_file, 'rb').read() == b'\x4a\xfc', 'the 68000 ends on ILLEGAL (4AFC) at %06X' % ppc)
    check(later[1] == ppc and sr & 0x2000, 'and stays there in supervisor mode')
    run([sdk('nvmsim.rom'), '--fields', '120', '--hold', 'option', '--frame-out', scratch('nvm_option.png')])
    img = frame(scratch('nvm_option.png'))
    background = np.all(img == img[0, 0], axis=2)
    rows_with_text = int(np.sum((~background).sum(axis=1) > 0))
    check(len(colours(img)) >= 2 and (~background).sum() > 2000 and rows_with_text > 40,
          'manager screen shows text (%d lit pixels on %d rows)' % ((~background).sum(), rows_with_text))


def test_cdboot():
    rom = sdk('cdboot.rom')
    size = os.path.getsize(rom)
    image = scratch('cdboot_image.bin')
    # A raw program: placed at 0x802000; nothing may write over it.
    out = run([rom, '--fields', '300', '--frame-out', scratch('cdboot.png'), '--ram-out',
               '0x802000:%d:%s' % (size, image)])
    pc = end_state(out)[1]
    check(open(image, 'rb').read() == open(rom, 'rb').read(), 'cartridge image intact after 300 fields')
    check(pc < 0x1000000, '68000 still at a valid address (%06X)' % pc)


# The DSP program of dsp_sine_rom.cpp: y[n+1] = ((C * y[n]) >> 14) - y[n-1], y0 = 0, y1 = Y1;
# the full value at F1A14C (first of each pair), half of it (>> 1) at F1A148.
SINE_C, SINE_Y1 = 31281, 4768


def test_sine():
    rom = scratch('sine.rom')
    run([rom], program=ARGS.sine_rom_maker)
    wav = scratch('sine.wav')
    run([rom, '--fields', '120', '--audio-out', wav])
    with wave.open(wav, 'rb') as w:
        rate, nch = w.getframerate(), w.getnchannels()
        pcm = np.frombuffer(w.readframes(w.getnframes()), '<i2').reshape(-1, nch).astype(np.int64)
    check(nch == 2 and abs(rate - 20774) <= 1, 'stereo at the SCLK=19 rate (%d Hz)' % rate)
    # The same oscillator in integers, as the DSP computes it.
    # Each interrupt computes the next value before storing it, so the first value heard is y2.
    n = 4096
    y = [0, SINE_Y1]
    for _ in range(n):
        y.append(((SINE_C * y[-1]) >> 14) - y[-2])
    y = np.array(y[2:], np.int64)
    first = pcm[:, 0]
    start = int(np.argmax(first != 0))
    check(first[start] != 0 and start < rate // 10, 'the oscillator starts within 0.1 s (frame %d)' % start)
    got = pcm[start:start + n]
    check(len(got) == n and np.array_equal(got[:, 0], y[:n]), 'first channel is the DSP sequence, sample for sample')
    check(np.array_equal(got[:, 1], y[:n] >> 1), 'second channel is half of it')
    expected_hz = math.acos(SINE_C / 32768.0) * rate / (2 * math.pi)
    body = pcm[start:, :].astype(np.float64)
    spectrum = np.abs(np.fft.rfft(body[:, 0] * np.hanning(len(body))))
    peak_hz = np.argmax(spectrum) * rate / len(body)
    check(abs(peak_hz - expected_hz) < 2 * rate / len(body),
          'dominant frequency %.1f Hz (expected %.1f Hz)' % (peak_hz, expected_hz))
    rms = np.sqrt(np.mean(body ** 2, axis=0))
    amplitude = SINE_Y1 / math.sin(math.acos(SINE_C / 32768.0))
    check(abs(rms[0] - amplitude / math.sqrt(2)) < 0.03 * amplitude,
          'level %.0f rms (expected %.0f)' % (rms[0], amplitude / math.sqrt(2)))
    check(abs(rms[1] * 2 - rms[0]) < 0.01 * rms[0], 'second channel at half level')


# Fields per program of the rollback check: the SDK programs and the DSP sine, each past its start-up.
ROLLBACK_FIELDS = 90


def test_rollback():
    rom = scratch('sine.rom')
    run([rom], program=ARGS.sine_rom_maker)
    programs = sorted(os.path.join(ARGS.testdata, 'console-sdk', n)
                      for n in os.listdir(os.path.join(ARGS.testdata, 'console-sdk'))
                      if n.endswith(('.cof', '.rom')))
    for program in programs + [rom]:
        out = run([program, '--rollback-check', str(ROLLBACK_FIELDS)])
        check('agree' in out, '%s: %s' % (os.path.basename(program), out.strip()))


def test_profile():
    # The unit profile only reads the host's clock: frames and saved states match a run without it.
    program = sdk('blitcook.cof')
    fields = 40
    hashes = {}
    for mode in ('plain', 'profile'):
        extra = ['--profile', '--bench'] if mode == 'profile' else []
        out = run([program, '--fields', str(fields), '--frame-hashes', scratch('frames_%s.txt' % mode),
                   '--state-hashes', scratch('states_%s.txt' % mode)] + extra)
        with open(scratch('frames_%s.txt' % mode)) as f:
            frames = f.read()
        with open(scratch('states_%s.txt' % mode)) as f:
            states = f.read().splitlines()
        hashes[mode] = (frames, states)
        if mode == 'profile':
            m = re.search(r'time per unit: 68000 ([0-9.]+)%, GPU ([0-9.]+)%, DSP ([0-9.]+)%, blitter ([0-9.]+)%, '
                          r'object processor ([0-9.]+)%, line output ([0-9.]+)%, other ([0-9.]+)%', out)
            check(m is not None, 'profile line printed')
            shares = [float(g) for g in m.groups()]
            check(abs(sum(shares) - 100.0) < 0.5, 'unit shares add up to 100%% (%.1f)' % sum(shares))
            check(shares[0] > 0 and shares[3] > 0, 'the 68000 and the blitter took time')
            check('x real time' in out, 'bench figures printed with the profile')
    check(len(hashes['plain'][1]) == fields, 'one state hash per field')
    fields_seen = [int(line.split()[0]) for line in hashes['plain'][1]]
    check(fields_seen == list(range(fields)), 'state hashes numbered by field')
    check(len(set(line.split()[2] for line in hashes['plain'][1])) > 1, 'the state changes from field to field')
    check(hashes['plain'] == hashes['profile'], 'frames and states identical with and without the profile')


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument('check', choices=['blitcook', 'nvmsim', 'cdboot', 'sine', 'zip', 'rollback', 'profile'])
    p.add_argument('--headless', required=True)
    p.add_argument('--runner', default='')
    p.add_argument('--sine-rom-maker')
    p.add_argument('--testdata', required=True)
    p.add_argument('--scratch', required=True)
    ARGS = p.parse_args()
    os.makedirs(ARGS.scratch, exist_ok=True)
    try:
        globals()['test_' + ARGS.check]()
    except AssertionError as e:
        print('FAILED:', e)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
