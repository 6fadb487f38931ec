#!/usr/bin/env python3
"""KorvaneDev.exe under Wine + Xvfb started without software: the intro, heard and seen.

One start with the OpenGL and DirectSound plug-ins into a private PulseAudio server with a null sink (recorded
with parec), the date theme forced to Easter 2027 (KORVANE_THEME_DATE):
1. the title page (stage 9) on the X display: the fire burns red above the logo and the white title is drawn;
2. ten seconds on the title page later, Easter's picture (a pale cyan egg) rises into the canvas;
3. the recording holds intro sound A (392 Hz) once and intro sound B (1,568 Hz) once, B about 3.9 s after A.
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time
import shutil

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tools'))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'plugins', 'audio_dsound'))
from wine_checks import check, program_test_args, wine_path  # noqa: E402
from pulse_session import RATE, start_server, stop  # noqa: E402

SOUND_A_HZ, SOUND_B_HZ = 392.0, 1568.0
TITLE_PAGE_S = 9.2        # stage 9 begins
THEME_S = TITLE_PAGE_S + 10.0  # the date theme's animation begins


def grab():
    import numpy
    from PIL import ImageGrab
    return numpy.asarray(ImageGrab.grab(xdisplay=os.environ['DISPLAY']).convert('RGB'), dtype=numpy.int16)


def band_runs(left, hz, until):
    """Plays (start s, length s): 50 ms windows where the level at hz is above a tenth of its loudest."""
    import numpy
    win = RATE // 20
    n = min(left.size, int(until * RATE)) // win
    t = numpy.arange(win) / RATE
    probe = numpy.exp(-2j * numpy.pi * hz * t) * numpy.hanning(win)
    level = numpy.array([abs(numpy.dot(left[i * win:(i + 1) * win], probe)) for i in range(n)])
    if level.size == 0 or level.max() <= 0:
        return [], 0.0
    on = level > level.max() * 0.1
    # A sound's decaying tail flickers about the threshold, and a device underrun leaves a gap: windows less
    # than half a second apart belong to one play.
    join = 10
    runs = []
    for i in numpy.nonzero(on)[0]:
        if runs and i - runs[-1][1] <= join:
            runs[-1][1] = i
        else:
            runs.append([i, i])
    runs = [(first * win / RATE, (last - first + 1) * win / RATE) for first, last in runs]
    return runs, float(level.max())


def main():
    a = program_test_args(argparse.ArgumentParser(), testdata=False)
    if a is None:
        return 1
    for dll in ('Korvane_Video_OpenGL.dll', 'Korvane_Audio_DirectSound.dll'):
        if not os.path.exists(os.path.join(a.bin, 'Plugins', dll)):
            print('no %s built' % dll)
            return 0
    import numpy
    runner = [a.runner] if a.runner else []
    log = os.path.join(a.bin, 'debug_log.txt')
    if os.path.exists(log):
        os.remove(log)
    config = os.path.join(a.scratch, 'intro.korvcfg')
    with open(config, 'w') as f:
        f.write('{"KorvaneConfig": {"VideoPlugin": "Korvane_Video_OpenGL", '
                '"AudioPlugin": "Korvane_Audio_DirectSound", "InputPlugin": "Korvane_Input_Script"}}')
    folder = tempfile.mkdtemp(prefix='korv-intro-pulse-')
    server = recorder = prog = None
    raw_path = os.path.join(a.scratch, 'intro.raw')
    try:
        server, address = start_server(folder)
        env = dict(os.environ, PULSE_SERVER=address, PULSE_SINK='korvnull', PULSE_SOURCE='korvnull.monitor',
                   KORVANE_UNATTENDED='1', KORVANE_THEME_DATE='2027-03-28')
        recorder = subprocess.Popen(
            ['parec', '-s', address, '-d', 'korvnull.monitor', '--format=s16le', '--rate=%d' % RATE,
             '--channels=2', '--latency-msec=10', '--raw'],
            stdout=open(raw_path, 'wb'), stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, env=env)
        time.sleep(0.3)
        recording_start = time.time()
        # The first token is the software's place: an empty one names none.
        prog = subprocess.Popen(runner + [os.path.join(a.bin, 'KorvaneDev.exe'), '', '-logging', '-localdata',
                                          '-cfgpathabs', wine_path(config)],
                                cwd=a.bin, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started = None
        deadline = time.time() + 120
        while time.time() < deadline and prog.poll() is None:
            text = open(log, encoding='utf-8', errors='replace').read() if os.path.exists(log) else ''
            if 'entering the main loop' in text:
                started = time.time()
                break
            time.sleep(0.1)
        check(started is not None, 'the program reached its main loop')
        text = open(log, encoding='utf-8', errors='replace').read()
        check('date theme 2)' in text, 'the forced date (Easter Sunday 2027) chose the Easter theme')

        # 1. The title page: red fire above the logo, the white title.
        time.sleep(max(0.0, started + TITLE_PAGE_S + 4.0 - time.time()))
        title = grab()
        from PIL import Image
        Image.fromarray(title.astype(numpy.uint8)).save(os.path.join(a.scratch, 'intro-title.png'))
        red = ((title[..., 0] > 150) & (title[..., 1] < 90) & (title[..., 2] < 90)).sum()
        white = (title.min(axis=2) > 200).sum()
        check(red > 5000, 'the fire burns red on the title page (%d pixels)' % red)
        check(white > 300, 'the title is drawn in white (%d pixels)' % white)
        check('Intro: the title page' in open(log, encoding='utf-8', errors='replace').read(),
              'the log names the title page')

        # 2. The Easter picture, a pale cyan egg: green and blue well above red, which nothing else on the
        # title page has once the theme dims the canvas.
        def cyan(shot):
            return ((shot[..., 1] > shot[..., 0] + 40) & (shot[..., 2] > shot[..., 0] + 40)).sum()
        time.sleep(max(0.0, started + THEME_S + 7.0 - time.time()))
        theme = grab()
        Image.fromarray(theme.astype(numpy.uint8)).save(os.path.join(a.scratch, 'intro-easter.png'))
        check(cyan(theme) > 2000 and cyan(theme) > 10 * cyan(title) + 100,
              'the Easter picture rose into the title page (%d cyan pixels, %d before)' % (cyan(theme), cyan(title)))

        # 3. Close the program, then read what the sink played before the theme's own sound.
        subprocess.run(runner + [os.path.join(a.bin, 'korv_post_close.exe')], cwd=a.bin, env=env, check=True,
                       timeout=120)
        check(prog.wait(timeout=120) == 0, 'the program leaves with code 0')
        time.sleep(0.3)
        stop(recorder, signal.SIGINT)
        recorder = None
        data = numpy.frombuffer(open(raw_path, 'rb').read(), dtype='<i2').astype(numpy.float64)
        left = data[0::2]
        until = started - recording_start + THEME_S - 1.0
        runs_a, peak_a = band_runs(left, SOUND_A_HZ, until)
        runs_b, peak_b = band_runs(left, SOUND_B_HZ, until)
        print('sound A runs %s (peak %.0f), sound B runs %s (peak %.0f)' % (runs_a, peak_a, runs_b, peak_b))
        check(peak_a > 1e5 and peak_b > 1e5, 'both intro sounds are heard, not silence')
        check(len(runs_a) == 1 and 0.8 <= runs_a[0][1] <= 2.6, 'sound A (392 Hz) plays once, about 2.25 s')
        check(len(runs_b) == 1 and 0.1 <= runs_b[0][1] <= 0.9, 'sound B (1568 Hz) plays once, about 0.63 s')
        gap = runs_b[0][0] - runs_a[0][0]
        check(3.0 <= gap <= 5.0, 'sound B follows sound A by %.2f s (3.9 s: stages 1 to 3)' % gap)
    finally:
        if prog and prog.poll() is None:
            prog.kill()
        stop(recorder, signal.SIGINT)
        stop(server)
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
