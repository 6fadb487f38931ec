#!/usr/bin/env python3
"""KorvaneDev.exe under Wine + Xvfb: a script module reaches the program around the machine.

Run inside pulse_session.py (tests/plugins/audio_dsound) with --mix-hz: the private sound server's recording
must hold the MP3's tone. One start of the program, with the OpenGL and DirectSound plug-ins and the software
folder ("ROMPath") holding the blitter demo and the memory-track simulator, serves three checks:
1. The script draws a magenta framed box and a yellow line of text at the end of every overlay pass: both
   are on the X display (screenshot).
2. It reads an MP3 (a 660 Hz stereo tone that lame makes here) from the Scripts folder and plays it through the
   host mixer: the recording's peak is the tone.
3. When the test leaves a flag file, it lists the software folder, finds the running software and selects
   the one after it, which the program then opens and boots (the script sees it loaded and 60 frames run).
4. A new C source in the Scripts folder rebuilds the modules; without "ScriptsPreserveState" the rebuild
   switches the console off.
"""
import argparse
import math
import os
import shutil
import subprocess
import sys
import time
import wave

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from wine_checks import check, program_test_args, screenshot, wine_path  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = 'korv_hostfn'
TONE_HZ = 660.0


def make_tone(folder, mp3):
    """Four seconds of the tone, 16-bit stereo at 44100 Hz (the program's MPEG decoder plays stereo streams),
    encoded by lame."""
    path = os.path.join(folder, 'tone.wav')
    rate = 44100
    with wave.open(path, 'wb') as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b''.join(int(12000 * math.sin(2 * math.pi * TONE_HZ * i / rate)).to_bytes(2, 'little', signed=True) * 2
                               for i in range(rate * 4)))
    subprocess.run(['lame', '--quiet', '-m', 's', '-b', '192', path, mp3], check=True, timeout=120)


def read(path):
    return open(path, encoding='utf-8', errors='replace').read() if os.path.exists(path) else ''


def wait_for(predicate, seconds, prog):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if predicate():
            return True
        if prog.poll() is not None:
            return predicate()
        time.sleep(0.5)
    return False


def colour_box(shot, test):
    """Bounding box and count of the pixels that pass test (a function of the r, g, b planes)."""
    import numpy as np
    mask = test(shot[:, :, 0].astype(int), shot[:, :, 1].astype(int), shot[:, :, 2].astype(int))
    ys, xs = np.nonzero(mask)
    if xs.size == 0:
        return None, 0
    return (xs.min(), ys.min(), xs.max(), ys.max()), int(xs.size)


def main():
    a = program_test_args(argparse.ArgumentParser())
    if a is None:
        return 1
    if not os.path.exists(os.path.join(a.bin, 'Plugins', 'Korvane_Video_OpenGL.dll')):
        print('no OpenGL plug-in built')
        return 0
    if not shutil.which('lame'):
        print('lame is not installed (scripts/setup.sh installs it)')
        return 1
    scripts = os.path.join(a.bin, 'Scripts')
    shutil.copy(os.path.join(HERE, 'scripts', SCRIPT + '.c'), os.path.join(scripts, SCRIPT + '.c'))
    flag = os.path.join(scripts, SCRIPT + '.next')
    probe = os.path.join(scripts, 'korv_rebuild_probe.c')
    for stale in (flag, probe):
        if os.path.exists(stale):
            os.remove(stale)
    make_tone(a.scratch, os.path.join(scripts, SCRIPT + '_tone.mp3'))
    roms = os.path.join(a.scratch, 'roms')
    os.makedirs(roms, exist_ok=True)
    first = os.path.join(roms, 'a_blitcook.cof')
    shutil.copy(os.path.join(a.testdata, 'console-sdk', 'blitcook.cof'), first)
    shutil.copy(os.path.join(a.testdata, 'console-sdk', 'nvmsim.rom'), os.path.join(roms, 'b_nvmsim.rom'))
    with open(os.path.join(roms, 'readme.txt'), 'w') as f:
        f.write('not software\n')
    config = os.path.join(a.scratch, 'hostfn.korvcfg')
    with open(config, 'w') as f:
        f.write('{"KorvaneConfig": {"VideoPlugin": "Korvane_Video_OpenGL", "AudioPlugin": "Korvane_Audio_DirectSound", '
                '"InputPlugin": "Korvane_Input_Script", "ScriptsEnabled": ["%s"], "ROMPath": "%s", '
                '"DevMode": {"ScriptsAutoReload": 1}}}'
                % (SCRIPT, wine_path(roms).replace('\\', '\\\\')))
    log = os.path.join(a.bin, 'debug_log.txt')
    if os.path.exists(log):
        os.remove(log)
    env = dict(os.environ, KORVANE_UNATTENDED='1')
    runner = [a.runner] if a.runner else []
    prog = subprocess.Popen(runner + [os.path.join(a.bin, 'KorvaneDev.exe'), wine_path(first), '-logging', '-localdata',
                                      '-cfgpathabs', wine_path(config)],
                            cwd=a.bin, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        check(wait_for(lambda: 'hostfn: registered' in read(log), 180, prog), 'the script was compiled and loaded')
        check(wait_for(lambda: 'hostfn: playing the MP3 tone' in read(log), 60, prog),
              'the script read the MP3 from the Scripts folder and started it (%s)'
              % [l for l in read(log).splitlines() if 'hostfn:' in l])
        check(wait_for(lambda: 'hostfn: loaded ' + wine_path(first) in read(log), 60, prog),
              'the script saw the first software loaded')

        # The box and the text in the overlay: magenta filling a rectangle, yellow outline and letters.
        box = text = None
        for _ in range(20):
            time.sleep(0.5)
            shot = screenshot()
            box, magenta = colour_box(shot, lambda r, g, b: (r > 200) & (g < 70) & (b > 200))
            _, yellow = colour_box(shot, lambda r, g, b: (r > 200) & (g > 200) & (b < 90))
            if box and magenta > 2000 and yellow > 200:
                text = yellow
                break
        import numpy as np
        from PIL import Image
        Image.fromarray(np.ascontiguousarray(shot)).save(os.path.join(a.scratch, 'overlay.png'))
        check(box is not None and text is not None, 'the script\'s box and text are on the display (%s)' % (box,))
        # The text's line lies below the box, starting near its left edge.
        band = shot[box[3] + 1:box[3] + 160, max(0, box[0] - 8):box[2] + 1]
        _, below = colour_box(band, lambda r, g, b: (r > 200) & (g > 200) & (b < 90))
        check(below > 200, 'yellow letters below the box (%d pixels)' % below)
        area = (box[2] - box[0] + 1) * (box[3] - box[1] + 1)
        check(magenta > 0.8 * area and box[2] - box[0] > 60 and box[3] - box[1] > 30,
              'the magenta pixels fill one rectangle (%d of %d in %s)' % (magenta, area, box))

        # The next software: selected by the script, opened by the program's turn, booted.
        open(flag, 'w').close()
        second = wine_path(os.path.join(roms, 'b_nvmsim.rom'))
        check(wait_for(lambda: 'hostfn: selected b_nvmsim.rom' in read(log), 60, prog),
              'the script selected the software after the running one')
        check(wait_for(lambda: 'hostfn: loaded ' + second in read(log), 60, prog),
              'the program opened the selected software')
        check(wait_for(lambda: read(log).split('hostfn: loaded ' + second)[-1].count('hostfn: 60 frames ran') > 0,
                       60, prog), 'the selected software boots and runs frames')
        # A new C source in the Scripts folder rebuilds the modules; with "ScriptsPreserveState" 0 (the default)
        # the rebuild switches the console off and brings nothing back.
        with open(probe, 'w') as f:
            f.write('/* probe */\n')
        check(wait_for(lambda: 'Running state not kept: the console is switched off.' in read(log), 60, prog),
              'the rebuild without "ScriptsPreserveState" switches the console off')
        check(wait_for(lambda: read(log).count('hostfn: registered') >= 2, 60, prog),
              'the rebuilt module is loaded again')
        # The reloaded module counts the runner's frames from its start: a console switched off runs none.
        time.sleep(6.0)
        after = read(log).split('Running state not kept')[-1]
        check('Running state restored' not in after and 'hostfn: 60 frames ran' not in after,
              'no software comes back after the rebuild: no frames run (%s)'
              % [l for l in after.splitlines() if 'hostfn:' in l])
        check(prog.poll() is None, 'the program runs on')
        check(subprocess.run(runner + [os.path.join(a.bin, 'korv_post_close.exe')], cwd=a.bin, env=env,
                             timeout=120).returncode == 0, 'the window was asked to close')
        check(prog.wait(timeout=120) == 0, 'the program leaves with code 0')
    finally:
        if prog.poll() is None:
            prog.kill()
        for made in (flag, probe):
            if os.path.exists(made):
                os.remove(made)
    text = read(log)
    check('not available in this build' not in text, 'no host function the script called was missing')
    return 0


if __name__ == '__main__':
    sys.exit(main())
