#!/usr/bin/env python3
"""KorvaneDev.exe plays the DSP sine program through the DirectSound plug-in.

Run inside pulse_session.py (tests/plugins/audio_dsound), which gives Wine a private PulseAudio server
with a null sink, records it and checks that the recording's spectral peak is the program's tone. This
script makes the program, starts KorvaneDev on it with a configuration that picks the DirectSound
plug-in, lets it play for a few seconds and closes the window as a user would (exit code 0 expected).
"""
import argparse
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from wine_checks import program_test_args, wine_path  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--seconds', type=float, default=8.0)
    a = program_test_args(ap, testdata=False, fresh_scratch=False)
    if a is None:
        return 1
    runner = [a.runner] if a.runner else []
    rom = os.path.join(a.scratch, 'dsp_sine.rom')
    subprocess.run(runner + [os.path.join(a.bin, 'dsp_sine_rom.exe'), rom], check=True,
                   stdout=subprocess.DEVNULL, timeout=120)
    config = os.path.join(a.scratch, 'dsound.korvcfg')
    with open(config, 'w') as f:
        f.write('{"KorvaneConfig": {"VideoPlugin": "Korvane_Video_Null", '
                '"AudioPlugin": "Korvane_Audio_DirectSound", "InputPlugin": "Korvane_Input_Script"}}')
    env = dict(os.environ, KORVANE_UNATTENDED='1')
    prog = subprocess.Popen(runner + [os.path.join(a.bin, 'KorvaneDev.exe'), wine_path(rom), '-cfgpathabs',
                                      wine_path(config)],
                            cwd=a.bin, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(a.seconds)
        if prog.poll() is not None:
            print('KorvaneDev left early with code %d' % prog.returncode)
            return 1
        subprocess.run(runner + [os.path.join(a.bin, 'korv_post_close.exe')], cwd=a.bin, env=env, check=True,
                       timeout=120)
        code = prog.wait(timeout=120)
    finally:
        if prog.poll() is None:
            prog.kill()
    print('KorvaneDev left with code %d' % code)
    return 0 if code == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
