#!/usr/bin/env python3
"""The sound goes on while the user rewinds: KorvaneDev.exe plays the DSP sine program through the
DirectSound plug-in, and a recording of the sound server taken while the rewind key is held holds the
program's tone, as one taken before it does.

Run inside pulse_session.py (tests/plugins/audio_dsound), which gives Wine a private PulseAudio server with
a null sink; this script records that sink's monitor itself (parec), once while the machine runs forward and
once while it runs back. While rewinding the audio path plays each re-run frame's samples in reverse order:
a steady tone reversed is the same tone, so both recordings peak at the same frequency. Once the ring is
spent (fewer than two slots left) the path plays silence while the key stays down.
"""
import argparse
import os
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tools'))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'plugins', 'audio_dsound'))
sys.path.insert(0, HERE)
from wine_checks import check, find_main_window, program_test_args  # noqa: E402
from korvane_dev_tools import close, running  # noqa: E402
from korvane_dev_rewind import KEY, rewind_key_config  # noqa: E402
from pulse_session import RATE, SILENCE_LEVEL, rms, spectral_peak  # noqa: E402

TONE_HZ = 1000.0


def record(seconds, path):
    """The sink's monitor for the given time, as the left channel's samples."""
    import numpy as np
    with open(path, 'wb') as out:
        rec = subprocess.Popen(['parec', '-d', os.environ.get('PULSE_SOURCE', 'korvnull.monitor'),
                                '--format=s16le', '--rate=%d' % RATE, '--channels=2', '--latency-msec=10', '--raw'],
                               stdout=out, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        time.sleep(seconds)
        rec.send_signal(signal.SIGINT)
        rec.wait(timeout=10)
    raw = open(path, 'rb').read()
    data = np.frombuffer(raw[:len(raw) // 4 * 4], dtype='<i2').astype(np.float64)
    return data[0::2]


def silent_windows(left):
    """How many 100 ms windows of the recording are silent."""
    win = RATE // 10
    return sum(1 for i in range(0, left.size - win + 1, win) if rms(left[i:i + win]) < SILENCE_LEVEL)


def describe(name, left):
    level = rms(left)
    peak = spectral_peak(left) if left.size > RATE // 10 else 0.0
    print('%s: %.2f s recorded, level %.0f, peak %.2f Hz' % (name, left.size / RATE, level, peak))
    return level, peak


def main():
    a = program_test_args(argparse.ArgumentParser(), testdata=False)
    if a is None:
        return 1
    if not os.environ.get('PULSE_SERVER'):
        print('no PULSE_SERVER: run inside pulse_session.py')
        return 1
    runner = [a.runner] if a.runner else []
    rom = os.path.join(a.scratch, 'dsp_sine.rom')
    subprocess.run(runner + [os.path.join(a.bin, 'dsp_sine_rom.exe'), rom], check=True,
                   stdout=subprocess.DEVNULL, timeout=120)
    env = dict(os.environ, KORVANE_UNATTENDED='1')
    args = rewind_key_config(a, runner, env, rom, os.path.join(a.scratch, 'rewind_sound.korvcfg'),
                             audio='Korvane_Audio_DirectSound')
    held = False
    with running(a, runner, env, args) as prog:
        try:
            window = find_main_window()
            subprocess.run(['xdotool', 'windowfocus', '--sync', window], capture_output=True, timeout=30)
            # Let the rewind ring fill (120 slots, two seconds of fields) before going back.
            time.sleep(4.0)
            forward = record(1.5, os.path.join(a.scratch, 'forward.raw'))
            subprocess.run(['xdotool', 'keydown', KEY], capture_output=True, timeout=30)
            held = True
            # The device plays what was queued before the key went down for a few hundred milliseconds.
            time.sleep(0.4)
            back = record(1.2, os.path.join(a.scratch, 'back.raw'))
            # 120 slots last two seconds of rewinding (longer on a machine that runs behind); with fewer than
            # two left the path plays silence.
            spent = None
            for attempt in range(8):
                chunk = record(1.0, os.path.join(a.scratch, 'spent.raw'))
                if silent_windows(chunk) >= 2:
                    spent = attempt + 1
                    break
            subprocess.run(['xdotool', 'keyup', KEY], capture_output=True, timeout=30)
            held = False
            close(a, runner, env, prog)
        finally:
            if held:
                subprocess.run(['xdotool', 'keyup', KEY], capture_output=True, timeout=30)
    level_fwd, peak_fwd = describe('running forward', forward)
    level_back, peak_back = describe('rewinding', back)
    # A busy machine leaves gaps in the device's stream (and parec needs a moment to start): the peaks are
    # read to within a few bins of a short recording, not to the hertz.
    check(level_fwd > SILENCE_LEVEL and abs(peak_fwd - TONE_HZ) < 15,
          'the tone plays while running forward (%.2f Hz)' % peak_fwd)
    check(level_back > SILENCE_LEVEL, 'the sound goes on while rewinding (level %.0f)' % level_back)
    check(abs(peak_back - TONE_HZ) < 15, 'while rewinding the sound is the same tone (%.2f Hz)' % peak_back)
    check(spent is not None, 'with the ring spent, rewinding goes silent (after %s s more)' % spent)
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main())
    except AssertionError as e:
        print('FAILED:', e)
        sys.exit(1)
