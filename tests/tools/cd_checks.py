#!/usr/bin/env python3
"""Checks of the CD unit through korvane-headless with a disc image made here.

  cd_checks.py CHECK --headless PATH --dsp-blob-maker PATH [--runner CMD] --testdata DIR --scratch DIR

CHECK is one of:
  stream   a 68000 program (tests/tools/cd/cd_stream.s, assembled with binutils for m68k) reads the table of
           contents and the whole data track through Butch's FIFO, at single and double speed; its RAM copy
           and its checksum must match the image's bytes;
  audio    the audio track plays through the CD audio clock into the I2S output (a DSP interrupt handler
           copies the serial receive words to the transmit registers); the WAV must hold the track's samples;
  cdboot   the SDK's CD boot cartridge runs without a disc (it asks for one) and with the disc made here (its
           CD player shows the two tracks).
  oversampling
           a disc whose audio tracks are a 1 kHz tone (left) and a 1.5 kHz tone (right) plays through the DSP in
           every oversampling mode of the CD unit (command 0x70), with the program above and with the kit's
           cd_asamp.cof (4x); the tones keep their pitch, and the WAV header gives the rate the samples came at;
           cd_asamp.cof passes the rollback check with the disc.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys

import numpy as np

sys.dont_write_bytecode = True  # keep the source folder clean
import tools_tests as tt  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
# SHA-256 of the RGB pixels of cdboot.rom's frame after 300 fields: without a disc it shows the spinning
# question-mark disc; with the two-track disc of make_disc() its CD player lists tracks 1 and 2 and plays.
CDBOOT_GOLDEN = {
    False: '14df5ef7f958de01b29f72dd79e894952a7303cbf8d843c5d946cee6e44aa10d',
    True: '9465f52ca4aea278aca5e830755ef7337cf3555fe1a03f060e0c0ad3041f16e3',
}
DATA_SECTORS = 40
AUDIO_SECTORS = 40


def data_track():
    # Every byte differs from its neighbours so a lost or repeated word shows.
    i = np.arange(DATA_SECTORS * 2352, dtype=np.int64)
    return ((i * 7 + (i >> 8) * 13 + (i >> 16) * 101) & 0xFF).astype(np.uint8).tobytes()


def audio_track():
    # Stereo CD-DA: left a 441 Hz sine, right a 1,000 Hz sine at another level.
    n = np.arange(AUDIO_SECTORS * 588)
    left = np.round(12000 * np.sin(2 * np.pi * 441 * n / 44100)).astype('<i2')
    right = np.round(7000 * np.sin(2 * np.pi * 1000 * n / 44100)).astype('<i2')
    return np.stack([left, right], axis=1).tobytes()


def make_disc():
    folder = tt.scratch('disc')
    os.makedirs(folder, exist_ok=True)
    data, audio = data_track(), audio_track()
    with open(os.path.join(folder, 'data.bin'), 'wb') as f:
        f.write(data)
    with open(os.path.join(folder, 'audio.bin'), 'wb') as f:
        f.write(audio)
    cue = os.path.join(folder, 'disc.cue')
    with open(cue, 'w') as f:
        f.write('FILE "data.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n'
                'FILE "audio.bin" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n')
    return cue, data, audio


def assemble(source, out, defsyms=()):
    """68000 source -> raw bytes for 0x802000 with binutils for m68k."""
    obj, elf = out + '.o', out + '.elf'
    cmd = ['m68k-linux-gnu-as', '-m68000', '-I', os.path.dirname(out), '-o', obj, source]
    for d in defsyms:
        cmd[1:1] = ['--defsym', d]
    for c in (cmd, ['m68k-linux-gnu-ld', '-Ttext=0x802000', '-o', elf, obj],
              ['m68k-linux-gnu-objcopy', '-O', 'binary', '-j', '.text', elf, out]):
        p = subprocess.run(c, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if p.returncode != 0:
            raise AssertionError('%s failed:\n%s%s' % (' '.join(c), p.stdout, p.stderr))
    return out


def be_words(raw):
    return np.frombuffer(raw, '>u2')


def test_stream():
    cue, data, _ = make_disc()
    # The FIFO words: first byte + 256 x second byte of the disc.
    words = np.frombuffer(data, '<u2').astype(np.int64)
    for mode, name in ((0x08, 'single'), (0x0A, 'double')):
        rom = assemble(os.path.join(HERE, 'cd', 'cd_stream.s'), tt.scratch('stream_%s.rom' % name),
                       ['MODE=0x%02X' % mode])
        answers, result, buf = (tt.scratch('%s_%s.bin' % (k, name)) for k in ('answers', 'result', 'buf'))
        nbuf = (len(words) + 2) * 2
        out = tt.run([rom, '--disc', cue, '--fields', '70', '--ram-out', '0x10000:64:' + answers,
                      '--ram-out', '0x10100:12:' + result, '--ram-out', '0x20000:%d:%s' % (nbuf, buf)])
        check = tt.check
        a = be_words(open(answers, 'rb').read())
        check(a[0] == 0x1700 + mode, '%s speed: mode answer %04X' % (name, a[0]))
        # Session 0: tracks 1-2, lead-out 0:03:05 (150 + 80 sectors).
        check(list(a[1:6]) == [0x2001, 0x2102, 0x2200, 0x2303, 0x2405], 'session info %s' % [hex(x) for x in a[1:6]])
        check(list(a[6:16]) == [0x6001, 0x6110, 0x6200, 0x6302, 0x6400, 0x6002, 0x6110, 0x6200, 0x6302, 0x6428],
              'track info: track 1 at 0:02:00, track 2 at 0:02:40')
        sectors, checksum, done = struct.unpack('>III', open(result, 'rb').read())
        check(done == 0x600D600D, '%s speed: the program finished (%s)' % (name, out.strip().splitlines()[-1]))
        check(sectors == DATA_SECTORS, 'data track of %d sectors' % sectors)
        got = be_words(open(buf, 'rb').read())
        check(got[0] == 0 and np.array_equal(got[1:1 + len(words)], words),
              '%s speed: RAM holds the whole data track, word for word' % name)
        check(checksum == int(words.sum()) & 0xFFFFFFFF, 'checksum %08X matches the image' % checksum)


def test_audio():
    cue, _, audio = make_disc()
    shutil.copyfile(os.path.join(HERE, 'cd', 'cd_audio.s'), tt.scratch('cd_audio.s'))
    tt.run([tt.scratch('dsp.bin')], program=ARGS.dsp_blob_maker)
    rom = assemble(tt.scratch('cd_audio.s'), tt.scratch('audio.rom'))
    wav = tt.scratch('cd_audio.wav')
    tt.run([rom, '--disc', cue, '--fields', '60', '--audio-out', wav])
    import wave
    with wave.open(wav, 'rb') as w:
        nch = w.getnchannels()
        pcm = np.frombuffer(w.readframes(w.getnframes()), '<i2').reshape(-1, nch).astype(np.int64)
    track = np.frombuffer(audio, '<i2').reshape(-1, 2).astype(np.int64)
    left, right = track[:, 0], track[:, 1]
    # The transmit registers are written by the DSP after each clock tick and sent with the next one; the
    # right word comes from the receive latch one tick later still. Channel 0 of the output is the right
    # transmit register, channel 1 the left.
    n = len(left)
    starts = [i for i in range(len(pcm) - n) if pcm[i, 1] == left[0] and np.array_equal(pcm[i:i + 16, 1], left[:16])]
    tt.check(len(starts) >= 1, 'the track\'s left samples appear in the output')
    s = starts[0]
    tt.check(np.array_equal(pcm[s:s + n, 1], left), 'left channel: all %d samples of the track in order' % n)
    tt.check(np.array_equal(pcm[s + 1:s + 1 + n - 1, 0], right[:n - 1]),
             'right channel: the track\'s samples one frame later')
    tt.check(np.all(pcm[:s, :] == 0), 'silence before the track starts (%d frames)' % s)


TONE_SECTORS = 150
TONES = (1000.0, 1500.0)


def make_tone_disc():
    """Two audio tracks of a left 1 kHz and right 1.5 kHz tone (the kit's player plays the first track)."""
    folder = tt.scratch('tone_disc')
    os.makedirs(folder, exist_ok=True)
    n = np.arange(TONE_SECTORS * 588)
    left = np.round(12000 * np.sin(2 * np.pi * TONES[0] * n / 44100)).astype('<i2')
    right = np.round(8000 * np.sin(2 * np.pi * TONES[1] * n / 44100)).astype('<i2')
    with open(os.path.join(folder, 'tone.bin'), 'wb') as f:
        f.write(np.stack([left, right], axis=1).tobytes())
    cue = os.path.join(folder, 'tone.cue')
    with open(cue, 'w') as f:
        f.write('FILE "tone.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n'
                'FILE "tone.bin" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n')
    return cue


def read_wav(path):
    import wave
    with wave.open(path, 'rb') as w:
        rate, nch = w.getframerate(), w.getnchannels()
        pcm = np.frombuffer(w.readframes(w.getnframes()), '<i2').reshape(-1, nch).astype(np.float64)
    return rate, pcm


def peak_hz(x, rate):
    spectrum = np.abs(np.fft.rfft((x - x.mean()) * np.hanning(len(x))))
    spectrum[0] = 0
    return np.argmax(spectrum) * rate / len(x)


def check_tones(wav, fields, what):
    """The WAV's rate is its samples per emulated second; both channels carry the disc's two tones."""
    rate, pcm = read_wav(wav)
    field_s = 525 * 63.5555555555 * 0.5 / 1e6  # NTSC
    # Samples per emulated second over the run (the CD clock starts within the first field).
    tt.check(abs(len(pcm) / (fields * field_s) - rate) < 0.01 * rate,
             '%s: header rate %d Hz, %d frames in %d fields' % (what, rate, len(pcm), fields))
    loud = np.nonzero(np.abs(pcm).max(axis=1) > 1000)[0]
    tt.check(len(loud) > rate // 4, '%s: the track sounds (%d loud frames)' % (what, len(loud)))
    body = pcm[loud[0]:loud[-1] + 1]
    span_s = len(body) / rate
    tt.check(span_s > 0.25, '%s: %.2f s of sound' % (what, span_s))
    got = sorted(peak_hz(body[:, c], rate) for c in range(body.shape[1]))
    resolution = 2.0 * rate / len(body)
    tt.check(all(abs(g - t) < max(resolution, 0.01 * t) for g, t in zip(got, TONES)),
             '%s: tones at %s Hz (the disc\'s %s Hz)' % (what, ', '.join('%.1f' % g for g in got),
                                                       ', '.join('%.0f' % t for t in TONES)))
    return rate


def test_oversampling():
    cue = make_tone_disc()
    shutil.copyfile(os.path.join(HERE, 'cd', 'cd_audio.s'), tt.scratch('cd_audio.s'))
    tt.run([tt.scratch('dsp.bin')], program=ARGS.dsp_blob_maker)
    fields = 90
    # Command 0x70's parameter 0 to 4: oversampling 1, 1, 2, 4 and 8.
    for param, factor in ((0, 1), (2, 2), (3, 4), (4, 8)):
        rom = assemble(tt.scratch('cd_audio.s'), tt.scratch('os%d.rom' % param), ['OVERSAMPLE=%d' % param])
        wav = tt.scratch('os%d.wav' % param)
        tt.run([rom, '--disc', cue, '--fields', str(fields), '--audio-out', wav])
        rate = check_tones(wav, fields, 'oversampling %dx' % factor)
        tt.check(rate == 44100 * factor, 'oversampling %dx: the CD clock\'s rate %d Hz' % (factor, rate))
    wav = tt.scratch('cd_asamp.wav')
    fields = 240
    tt.run([os.path.join(ARGS.testdata, 'console-sdk-built', 'cd_asamp.cof'), '--disc', cue, '--fields',
            str(fields), '--audio-out', wav])
    check_tones(wav, fields, 'cd_asamp.cof')
    # The count of ticks given to the current disc sample is part of the saved state.
    out = tt.run([os.path.join(ARGS.testdata, 'console-sdk-built', 'cd_asamp.cof'), '--disc', cue,
                  '--rollback-check', '60'])
    tt.check('agree' in out, 'cd_asamp.cof with the disc: %s' % out.strip())


def test_cdboot():
    cue, _, _ = make_disc()
    rom = tt.sdk('cdboot.rom')
    size = os.path.getsize(rom)
    results = {}
    for with_disc in (False, True):
        image = tt.scratch('cdboot_%d.bin' % with_disc)
        args = [rom, '--fields', '300', '--frame-out', tt.scratch('cdboot_%d.png' % with_disc),
                '--ram-out', '0x802000:%d:%s' % (size, image)]
        if with_disc:
            args += ['--disc', cue]
        out = tt.run(args)
        pc = tt.end_state(out)[1]
        tt.check(open(image, 'rb').read() == open(rom, 'rb').read(), 'cartridge image intact (disc: %s)' % with_disc)
        tt.check(pc < 0x1000000, '68000 at a valid address (%06X, disc: %s)' % (pc, with_disc))
        results[with_disc] = tt.pixel_hash(tt.frame(tt.scratch('cdboot_%d.png' % with_disc)))
        tt.check(results[with_disc] == CDBOOT_GOLDEN[with_disc],
                 'frame %s (disc: %s)' % ('of the CD player with tracks 1 and 2' if with_disc else 'asking for a disc',
                                          with_disc))


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument('check', choices=['stream', 'audio', 'cdboot', 'oversampling'])
    p.add_argument('--headless', required=True)
    p.add_argument('--runner', default='')
    p.add_argument('--dsp-blob-maker')
    p.add_argument('--testdata', required=True)
    p.add_argument('--scratch', required=True)
    ARGS = p.parse_args()
    tt.ARGS = ARGS
    os.makedirs(ARGS.scratch, exist_ok=True)
    if not shutil.which('m68k-linux-gnu-as') and ARGS.check != 'cdboot':
        print('SKIPPED: m68k-linux-gnu-as not available')
        return 0
    try:
        globals()['test_' + ARGS.check]()
    except AssertionError as e:
        print('FAILED:', e)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
