#!/usr/bin/env python3
"""Holding the rewind binding in KorvaneDev.exe (Wine + Xvfb) steps the running machine back.

A 68000 program of ours (m68k/counter.s) counts in RAM as fast as it runs, so the count tells the machine's
time. A first run with "RewindCount" 120 saves the configuration with player 1's bindings; the test then
moves the fast-forward key (F2) to the rewind slot. In the second run, with the DirectInput plug-in reading
the X keyboard, RAM is dumped (Tools menu) before F2 is held and again while it is held (the machine paused
first): the count went back. Released, the machine runs forward again.
"""
import argparse
import json
import os
import struct
import subprocess
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tools'))
sys.path.insert(0, HERE)
from wine_checks import check, find_main_window, program_test_args, wine_path  # noqa: E402
from korvane_dev_tools import PAUSE, RAM_DUMP, close, post, running, wait_for  # noqa: E402
from korvane_dev_persist import assemble  # noqa: E402

FAST_FORWARD_SLOT, REWIND_SLOT = 38, 39  # rows of player 1's binding table
KEY = 'F2'


def count(path):
    """The counter in a RAM dump, once the dump is complete."""
    if not os.path.exists(path) or os.path.getsize(path) < 0x200000:
        return None
    return struct.unpack('>I', open(path, 'rb').read()[0x10000:0x10004])[0]


def rewind_key_config(a, runner, env, program, config, audio='Korvane_Audio_Null'):
    """Writes a configuration with "RewindCount" 120 and the DirectInput plug-in, lets a first run save it
    with player 1's bindings, then moves the fast-forward key to the rewind slot. Answers the arguments that
    start the program on it."""
    with open(config, 'w') as f:
        json.dump({'KorvaneConfig': {'VideoPlugin': 'Korvane_Video_Null', 'AudioPlugin': audio,
                                     'InputPlugin': 'Korvane_Input_DirectInput',
                                     'System': {'RewindCount': 120}}}, f)
    args = [wine_path(program), '-logging', '-localdata', '-cfgpathabs', wine_path(config)]
    with running(a, runner, env, args) as prog:
        find_main_window()
        time.sleep(2.0)
        close(a, runner, env, prog)
    doc = json.load(open(config, encoding='utf-8'))
    bindings = doc['KorvaneConfig']['Input']['Device0']['Bindings']
    ff = bindings[FAST_FORWARD_SLOT]['Triggers']
    keys = [t for t in ff if t.get('B_KB')]
    check(len(keys) == 1, 'the saved bindings hold the fast-forward key (%s)' % ff)
    bindings[REWIND_SLOT]['Triggers'] = keys
    bindings[FAST_FORWARD_SLOT]['Triggers'] = [t for t in ff if not t.get('B_KB')]
    json.dump(doc, open(config, 'w', encoding='utf-8'), indent=4)
    return args


def main():
    a = program_test_args(argparse.ArgumentParser())
    if a is None:
        return 1
    runner = [a.runner] if a.runner else []
    program = assemble(os.path.join(HERE, 'm68k', 'counter.s'), os.path.join(a.scratch, 'counter.rom'))
    dump = os.path.join(a.scratch, 'ram.bin')
    env = dict(os.environ, KORVANE_UNATTENDED='1', KORVANE_ANSWER_SAVE_FILE=wine_path(dump))
    args = rewind_key_config(a, runner, env, program, os.path.join(a.scratch, 'rewind.korvcfg'))

    def take_count():
        if os.path.exists(dump):
            os.remove(dump)
        post(a, runner, env, RAM_DUMP)
        check(wait_for(lambda: count(dump) is not None, 30), 'RAM dump wrote its file')
        time.sleep(0.3)
        return count(dump)

    held = False
    with running(a, runner, env, args) as prog:
        try:
            window = find_main_window()
            subprocess.run(['xdotool', 'windowfocus', '--sync', window], capture_output=True, timeout=30)
            time.sleep(4.0)
            before = take_count()
            subprocess.run(['xdotool', 'keydown', KEY], capture_output=True, timeout=30)
            held = True
            time.sleep(1.5)
            post(a, runner, env, PAUSE)
            time.sleep(0.3)
            rewound = take_count()
            subprocess.run(['xdotool', 'keyup', KEY], capture_output=True, timeout=30)
            held = False
            post(a, runner, env, PAUSE)
            time.sleep(1.5)
            later = take_count()
            close(a, runner, env, prog)
        finally:
            if held:
                subprocess.run(['xdotool', 'keyup', KEY], capture_output=True, timeout=30)
    check(0 < rewound < before, 'holding the rewind key took the machine back (count %d before, %d held)'
          % (before, rewound))
    check(later > rewound, 'released, the machine runs forward again (count %d)' % later)
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main())
    except AssertionError as e:
        print('FAILED:', e)
        sys.exit(1)
