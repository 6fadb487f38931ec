#!/usr/bin/env python3
"""A key held on the X display drives pad 1 of the running machine in KorvaneDev.exe (Wine + Xvfb) with
Korvane_Input_DirectInput as its input plug-in and the default bindings (W: Option).

The memory-track simulator shows its manager screen only when Option is held as it starts. The headless
runner gives the frames of both starts (plain and with Option held); the program runs the simulator, first
untouched (its pictures are the plain start's), then with W held in its focused window through a reset:
pictures of the Option start must follow, and only the keyboard could have pressed Option."""
import argparse
import os
import shutil
import subprocess
import sys
import time

KEY = 'w'  # host key index 2, player 1's default for Option


def check(cond, what):
    if not cond:
        raise AssertionError(what)
    print('ok:', what)


def wine_path(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def xdo(*args):
    return subprocess.run(['xdotool', *args], capture_output=True, text=True, timeout=30)


def journal_lines(path):
    if not os.path.exists(path):
        return []
    return open(path).read().split('\n')[:-1]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--bin', required=True)
    ap.add_argument('--runner', required=True)
    ap.add_argument('--testdata', required=True)
    ap.add_argument('--scratch', required=True)
    ap.add_argument('--closer', required=True)
    a = ap.parse_args()
    if not os.environ.get('DISPLAY'):
        print('no DISPLAY: KorvaneDev needs an X server (Xvfb)')
        return 1
    shutil.rmtree(a.scratch, ignore_errors=True)
    os.makedirs(a.scratch)
    runner = [a.runner] if a.runner else []
    rom = os.path.join(a.testdata, 'console-sdk', 'nvmsim.rom')

    # The two starts as the headless runner sees them.
    def headless_hashes(name, extra):
        out = os.path.join(a.scratch, name)
        subprocess.run(runner + [os.path.join(a.bin, 'korvane-headless.exe'), wine_path(rom), '--fields', '120',
                                 '--frame-hashes', wine_path(out)] + extra,
                       check=True, stdout=subprocess.DEVNULL, timeout=300)
        return set(journal_lines(out))
    plain = headless_hashes('plain.txt', [])
    option_only = headless_hashes('option.txt', ['--hold', 'option']) - plain
    check(len(plain) > 0 and len(option_only) > 0, 'holding Option changes the simulator\'s pictures')

    journal = os.path.join(a.scratch, 'video.txt')
    log = os.path.join(a.bin, 'debug_log.txt')
    if os.path.exists(log):
        os.remove(log)
    config = os.path.join(a.scratch, 'dinput_pad.korvcfg')
    with open(config, 'w') as f:
        f.write('{"KorvaneConfig": {"VideoPlugin": "Korvane_Video_Null", "AudioPlugin": "Korvane_Audio_Null", '
                '"InputPlugin": "Korvane_Input_DirectInput"}}')
    env = dict(os.environ, KORV_VIDEO_JOURNAL=journal, KORVANE_UNATTENDED='1')
    args = [wine_path(rom), '-logging', '-localdata', '-cfgpathabs', wine_path(config)]
    prog = subprocess.Popen(runner + [os.path.join(a.bin, 'KorvaneDev.exe')] + args, cwd=a.bin, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    held = False
    try:
        deadline = time.time() + 120
        lines = []
        while time.time() < deadline and len(lines) < 60 and prog.poll() is None:
            time.sleep(0.5)
            lines = journal_lines(journal)
        check(prog.poll() is None and len(lines) >= 60, 'the program runs the simulator (%d pictures)' % len(lines))
        check(all(h in plain for h in lines), 'untouched, it shows the plain start\'s pictures')

        window = ''
        for _ in range(100):
            found = xdo('search', '--name', '^Korvane$').stdout.split()
            if found:
                window = found[-1]
                break
            time.sleep(0.1)
        check(window != '', 'the program\'s window is on the X display')

        # Focus, hold the key, restart the machine; the plug-in acquires the keyboard with the focus, so a
        # try that came too early is repeated.
        seen = False
        for attempt in range(4):
            xdo('windowfocus', '--sync', window)
            time.sleep(0.5)
            xdo('keydown', KEY)
            held = True
            time.sleep(0.5)
            before = len(journal_lines(journal))
            reset = subprocess.run(runner + [a.closer, '32785'], cwd=a.bin, env=env, timeout=120)
            check(reset.returncode == 0, 'the reset command was posted')
            deadline = time.time() + 15
            while time.time() < deadline and not seen:
                time.sleep(0.5)
                seen = any(h in option_only for h in journal_lines(journal)[before:])
            xdo('keyup', KEY)
            held = False
            if seen:
                break
            time.sleep(0.5)
        check(seen, 'with %s held in the focused window the machine starts into the manager screen' % KEY.upper())

        closer = subprocess.run(runner + [a.closer], cwd=a.bin, env=env, timeout=120)
        check(closer.returncode == 0, 'the main window was found and asked to close')
        code = prog.wait(timeout=120)
        check(code == 0, 'the program leaves with code 0 after WM_CLOSE (%d)' % code)
    finally:
        if held:
            xdo('keyup', KEY)
        if prog.poll() is None:
            prog.kill()
    text = open(log, encoding='utf-8', errors='replace').read()
    check('Input init failure' not in text, 'no input init failure is logged')
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main())
    except AssertionError as e:
        print('FAILED:', e)
        sys.exit(1)
