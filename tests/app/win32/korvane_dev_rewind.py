#!/usr/bin/env python3
"""Holding the rewind binding in KorvaneDev.exe (Wine + Xvfb) steps the running blitter demo back.

A first run with "RewindCount" 120 saves the configuration with player 1's bindings; the test then moves the
fast-forward key (F2, the only emulator-function key the defaults bind besides the menu and chat) to the
rewind slot. In the second run, with the DirectInput plug-in reading the X keyboard and the null video
plug-in journalling each picture's hash, the demo runs a while, F2 is held in the focused window, then
released. While it is held the pictures are the demo's earlier ones in reverse order (each at most one
stored state back from the last), and after release the demo runs forward again.
"""
import argparse
import json
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tools'))
sys.path.insert(0, HERE)
from wine_checks import check, program_test_args, wine_path  # noqa: E402
from korvane_dev_tools import close, running, wait_for  # noqa: E402

FAST_FORWARD_SLOT, REWIND_SLOT = 38, 39  # rows of player 1's binding table
KEY = 'F2'


def journal(path):
    return open(path).read().split('\n')[:-1] if os.path.exists(path) else []


def main():
    a = program_test_args(argparse.ArgumentParser())
    if a is None:
        return 1
    runner = [a.runner] if a.runner else []
    demo = os.path.join(a.testdata, 'console-sdk', 'blitcook.cof')
    config = os.path.join(a.scratch, 'rewind.korvcfg')
    with open(config, 'w') as f:
        json.dump({'KorvaneConfig': {'VideoPlugin': 'Korvane_Video_Null', 'AudioPlugin': 'Korvane_Audio_Null',
                                     'InputPlugin': 'Korvane_Input_DirectInput',
                                     'System': {'RewindCount': 120}}}, f)
    pictures = os.path.join(a.scratch, 'video.txt')
    env = dict(os.environ, KORV_VIDEO_JOURNAL=pictures, KORVANE_UNATTENDED='1')
    args = [wine_path(demo), '-logging', '-localdata', '-cfgpathabs', wine_path(config)]

    with running(a, runner, env, args) as prog:
        check(wait_for(lambda: len(journal(pictures)) >= 30, 120), 'the demo runs')
        close(a, runner, env, prog)
    doc = json.load(open(config, encoding='utf-8'))
    bindings = doc['KorvaneConfig']['Input']['Device0']['Bindings']
    ff = bindings[FAST_FORWARD_SLOT]['Triggers']
    keys = [t for t in ff if t.get('B_KB')]
    check(len(keys) == 1, 'the saved bindings hold the fast-forward key (%s)' % ff)
    bindings[REWIND_SLOT]['Triggers'] = keys
    bindings[FAST_FORWARD_SLOT]['Triggers'] = [t for t in ff if not t.get('B_KB')]
    json.dump(doc, open(config, 'w', encoding='utf-8'), indent=4)

    os.remove(pictures)
    held = False
    with running(a, runner, env, args) as prog:
        try:
            check(wait_for(lambda: len(journal(pictures)) >= 150, 120), 'the demo runs a while')
            window = ''
            for _ in range(100):
                found = subprocess.run(['xdotool', 'search', '--name', '^Korvane$'], capture_output=True,
                                       text=True).stdout.split()
                if found:
                    window = found[-1]
                    break
                time.sleep(0.1)
            check(window != '', 'the program\'s window is on the X display')
            subprocess.run(['xdotool', 'windowfocus', '--sync', window], capture_output=True, timeout=30)
            time.sleep(0.5)
            before = len(journal(pictures))
            subprocess.run(['xdotool', 'keydown', KEY], capture_output=True, timeout=30)
            held = True
            time.sleep(1.5)
            subprocess.run(['xdotool', 'keyup', KEY], capture_output=True, timeout=30)
            held = False
            during = len(journal(pictures))
            time.sleep(1.5)
            close(a, runner, env, prog)
        finally:
            if held:
                subprocess.run(['xdotool', 'keyup', KEY], capture_output=True, timeout=30)
    lines = journal(pictures)
    first_seen = {}
    for i, h in enumerate(lines[:before]):
        first_seen.setdefault(h, i)
    # Pictures shown while the key was held that the demo had shown before, at falling positions.
    back = [first_seen[h] for h in lines[before:during] if h in first_seen]
    steps_back = sum(1 for x, y in zip(back, back[1:]) if y < x)
    check(steps_back >= 20, 'holding the rewind key shows earlier pictures going back (%d steps back among %d '
          'pictures held)' % (steps_back, during - before))
    after = lines[during:]
    check(len(after) >= 30, 'after release the demo runs on (%d pictures)' % len(after))
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main())
    except AssertionError as e:
        print('FAILED:', e)
        sys.exit(1)
