#!/usr/bin/env python3
"""KorvaneDev with "-fullspeed" against the headless runner on the same software, under Wine.

    korvanedev_fullspeed.py --bin build/windows/bin --runner cmake/wine-run.sh --software blitcook.cof
                            [--seconds 20] [--runahead 2] [--rounds 1] [--exe KorvaneDev.exe]

Each round runs the headless runner (--fields N --bench, its own fields/s) and then KorvaneDev with the stand-in
video and audio plug-ins for the given time; KorvaneDev's figure comes from its own log at exit (frames shown over
the time its turns spanned). Needs DISPLAY (Xvfb)."""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time


def wine_path(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def headless(a):
    out = subprocess.run([a.runner, os.path.join(a.bin, 'korvane-headless.exe'), a.software, '--fields',
                          str(a.fields), '--bench'], capture_output=True, text=True, timeout=600).stdout
    m = re.search(r'fields/s: ([0-9.]+)', out)
    return float(m.group(1)) if m else 0.0


def program(a, scratch):
    config = os.path.join(scratch, 'fullspeed.korvcfg')
    with open(config, 'w') as f:
        f.write('{"KorvaneConfig": {"VideoPlugin": "Korvane_Video_Null", "AudioPlugin": "Korvane_Audio_Null", '
                '"System": {"RunAhead": %d}}}' % a.runahead)
    log = os.path.join(a.bin, 'debug_log.txt')
    if os.path.exists(log):
        os.remove(log)
    env = dict(os.environ, KORVANE_UNATTENDED='1')
    prog = subprocess.Popen([a.runner, os.path.join(a.bin, a.exe), wine_path(a.software), '-fullspeed',
                             '-logging', '-localdata', '-cfgpathabs', wine_path(config)],
                            cwd=a.bin, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(a.seconds)
        subprocess.run([a.runner, os.path.join(a.bin, 'korv_post_close.exe')], cwd=a.bin, env=env, timeout=120)
        prog.wait(timeout=120)
    finally:
        if prog.poll() is None:
            prog.kill()
    text = open(log, errors='replace').read() if os.path.exists(log) else ''
    m = re.search(r'Turn pacing: (\d+) turns, ([0-9.]+) ms mean, (\d+) frames shown', text)
    if not m:
        return 0.0, 0, 0.0
    turns, mean, shown = int(m.group(1)), float(m.group(2)), int(m.group(3))
    span = (turns - 1) * mean / 1000.0
    return (shown / span if span > 0 else 0.0), turns, mean


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--bin', required=True)
    ap.add_argument('--runner', required=True)
    ap.add_argument('--software', required=True)
    ap.add_argument('--seconds', type=float, default=20.0)
    ap.add_argument('--fields', type=int, default=1200)
    ap.add_argument('--runahead', type=int, default=2)
    ap.add_argument('--rounds', type=int, default=1)
    ap.add_argument('--exe', default='KorvaneDev.exe', help='the program in --bin to run (to compare two builds)')
    a = ap.parse_args()
    a.bin, a.runner, a.software = (os.path.abspath(x) for x in (a.bin, a.runner, a.software))
    if not os.environ.get('DISPLAY'):
        print('no DISPLAY: KorvaneDev needs an X server (Xvfb)')
        return 1
    with tempfile.TemporaryDirectory() as scratch:
        for r in range(a.rounds):
            h = headless(a)
            p, turns, mean = program(a, scratch)
            print('round %d: headless %.1f fields/s, KorvaneDev (RunAhead %d) %.1f fields/s over %d turns '
                  '(%.3f ms mean) = %.0f%%' % (r + 1, h, a.runahead, p, turns, mean, 100.0 * p / h if h else 0.0),
                  flush=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
