#!/usr/bin/env python3
"""The touch overlay and the pad wheel in KorvaneDev.exe under Wine + Xvfb (OpenGL video, DirectInput).

A 68000 program of ours (m68k/pad_rows.s) copies the first joypad's four rows to RAM over and over; RAM dumps
(Tools menu) show what the game sees. One start with "TouchUI" and "TouchOverlay" on, in a landscape window:
the overlay is drawn over the bottom corners; the mouse stands in for a finger (held inside the window, it
moves a virtual finger from the top-left corner), and pressing it on the d-pad's up area makes the game see
Up and lights the pressed arm. Holding F10 (the pad-wheel function) shows the wheel; F5 (Up) selects key "1"
and F6 (the latch) latches it: the game sees keypad 1 held while the wheel stays open. Then the window turns
portrait and the overlay is laid out again for it.
"""
import argparse
import json
import os
import re
import struct
import subprocess
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tools'))
sys.path.insert(0, HERE)
from wine_checks import check, find_main_window, program_test_args, wine_path  # noqa: E402
from korvane_dev_tools import RAM_DUMP, close, post, running  # noqa: E402
from korvane_dev_persist import assemble  # noqa: E402
from korvane_dev_ui import array, changed_box, geometry, grab, log_text, wait_for, xdo  # noqa: E402

# Rows of player 1's binding table and the DirectInput plug-in's key codes (keyboard scancodes).
UP_SLOT, A_SLOT, WHEEL_SLOT = 5, 0, 44
F5, F6, F10 = 63, 64, 68
UP_BIT = 1 << 24        # row 0: Up
KEYPAD1_BIT = 1 << 27   # row 1: keypad 1


def rows(path):
    """The four joypad rows in a RAM dump, once the dump is complete."""
    if not os.path.exists(path) or os.path.getsize(path) < 0x200000:
        return None
    return struct.unpack('>4I', open(path, 'rb').read()[0x10000:0x10010])


def main():
    a = program_test_args(argparse.ArgumentParser())
    if a is None:
        return 1
    for plugin in ('Korvane_Video_OpenGL.dll', 'Korvane_Input_DirectInput.dll'):
        if not os.path.exists(os.path.join(a.bin, 'Plugins', plugin)):
            print('no %s built' % plugin)
            return 0
    runner = [a.runner] if a.runner else []
    program = assemble(os.path.join(HERE, 'm68k', 'pad_rows.s'), os.path.join(a.scratch, 'pad_rows.rom'))
    key = lambda code: {'Triggers': [{'B_KB': True, 'B_ID': code}]}
    bindings = [None] * (WHEEL_SLOT + 1)
    bindings[UP_SLOT], bindings[A_SLOT], bindings[WHEEL_SLOT] = key(F5), key(F6), key(F10)
    config = os.path.join(a.scratch, 'touch.korvcfg')
    with open(config, 'w') as f:
        json.dump({'KorvaneConfig': {
            'VideoPlugin': 'Korvane_Video_OpenGL', 'AudioPlugin': 'Korvane_Audio_Null',
            'InputPlugin': 'Korvane_Input_DirectInput',
            'Input': {'TouchUI': 1, 'TouchOverlay': 1, 'MouseInput': 1, 'TouchScale': 1,
                      'Device0': {'Bindings': bindings}}}}, f)
    dump = os.path.join(a.scratch, 'ram.bin')
    log = os.path.join(a.bin, 'debug_log.txt')
    if os.path.exists(log):
        os.remove(log)
    env = dict(os.environ, KORVANE_UNATTENDED='1', KORVANE_ANSWER_SAVE_FILE=wine_path(dump))
    args = [wine_path(program), '-logging', '-localdata', '-bginput', '-forcewidth', '854', '-forceheight', '480',
            '-cfgpathabs', wine_path(config)]

    def take_rows():
        if os.path.exists(dump):
            os.remove(dump)
        post(a, runner, env, RAM_DUMP)
        check(wait_for(lambda: rows(dump) is not None, 30), 'RAM dump wrote its file')
        time.sleep(0.3)
        return rows(dump)

    def layout_line(orientation):
        m = re.findall(r'Touch layout built for a %s screen of (\d+) x (\d+) UI units' % orientation, log_text(log))
        return tuple(int(v) for v in m[-1]) if m else None

    held = []
    with running(a, runner, env, args) as prog:
        try:
            window = find_main_window()
            size = wait_for(lambda: layout_line('landscape'), 30)
            check(size is not None, 'the landscape layout is built (%s)' % (size,))
            uw, uh = size
            wx, wy, ww, wh = geometry(window)
            time.sleep(1.0)
            plain = grab()
            plain.save(os.path.join(a.scratch, 'touch-landscape.png'))
            # The d-pad (lower left) and the face buttons (lower right) are drawn: light grey bodies there.
            img = array(plain)
            lower = img[wy + wh // 2:wy + wh, wx:wx + ww]
            grey = (lower.min(axis=2) > 40) & ((lower.max(axis=2) - lower.min(axis=2)) < 30)
            left, right = int(grey[:, :ww // 3].sum()), int(grey[:, 2 * ww // 3:].sum())
            check(left > 500 and right > 500, 'the overlay is drawn in the lower corners (%d, %d pixels)' % (left, right))
            before = take_rows()
            check(before[0] & UP_BIT, 'the game sees Up released (%08X)' % before[0])

            # The virtual finger: pinned to the top left, then moved by whole pixels onto the d-pad's up arm
            # (landscape: centre (123, H - 245) in UI units) and pressed.
            xdo('mousemove', str(wx + ww // 2), str(wy + wh // 2))
            for _ in range(30):
                xdo('mousemove_relative', '--', '-60', '-60')
                time.sleep(0.05)
            tx, ty = 123.0 / uw * ww, (uh - 245.0) / uh * wh
            sx, sy = int(round(tx)), int(round(ty))
            while sx or sy:
                dx, dy = min(sx, 40), min(sy, 40)
                xdo('mousemove_relative', '--', str(dx), str(dy))
                sx, sy = sx - dx, sy - dy
                time.sleep(0.05)
            time.sleep(0.3)
            xdo('mousedown', '1')
            held.append('mouse')
            at = wait_for(lambda: re.findall(r'Mouse touch at ([\d.]+), ([\d.]+)', log_text(log)), 10)
            check(at, 'the press made a touch point')
            px, py = float(at[-1][0]), float(at[-1][1])
            check(abs(px - 123) < 20 and abs(py - (uh - 245)) < 20, 'it lies on the up arm (%.1f, %.1f)' % (px, py))
            time.sleep(0.5)
            pressed_rows = take_rows()
            pressed = grab()
            pressed.save(os.path.join(a.scratch, 'touch-pressed.png'))
            check(not pressed_rows[0] & UP_BIT, 'the game sees Up pressed (%08X)' % pressed_rows[0])
            box, count = changed_box(plain, pressed, 16)
            check(count > 100 and box[2] < wx + ww // 3 and box[1] > wy + wh // 3,
                  'the pressed arm is lit on the d-pad (%d pixels in %s)' % (count, box))
            xdo('mouseup', '1')
            held.remove('mouse')
            time.sleep(0.5)
            check(take_rows()[0] & UP_BIT, 'released, Up is released')

            # The pad wheel: F10 held shows it; F5 selects key "1", F6 latches it.
            xdo('keydown', 'F10')
            held.append('F10')
            time.sleep(0.8)
            for name in ('F5', 'F6'):
                xdo('keydown', name)
                time.sleep(0.3)
                xdo('keyup', name)
                time.sleep(0.3)
            wheel = grab()
            wheel.save(os.path.join(a.scratch, 'touch-wheel.png'))
            box, count = changed_box(plain, wheel, 16)
            check(count > 2000, 'the wheel is drawn (%d pixels in %s)' % (count, box))
            latched = take_rows()
            check(not latched[1] & KEYPAD1_BIT, 'the game sees keypad 1 held by the latch (%08X)' % latched[1])
            xdo('keyup', 'F10')
            held.remove('F10')
            time.sleep(0.5)
            check(take_rows()[1] & KEYPAD1_BIT, 'the wheel closed, keypad 1 is released')

            # Portrait: the window turned, the layout is built for it and drawn along the bottom.
            xdo('windowsize', '--sync', window, '480', '854')
            size = wait_for(lambda: layout_line('portrait'), 20)
            check(size is not None, 'the portrait layout is built (%s)' % (size,))
            time.sleep(1.0)
            portrait = grab()
            portrait.save(os.path.join(a.scratch, 'touch-portrait.png'))
            wx, wy, ww, wh = geometry(window)
            img = array(portrait)
            bottom = img[wy + wh // 2:wy + wh, wx:wx + ww]
            grey = (bottom.min(axis=2) > 40) & ((bottom.max(axis=2) - bottom.min(axis=2)) < 30)
            check(int(grey.sum()) > 1000, 'the overlay is drawn in the portrait window (%d pixels)' % int(grey.sum()))
            close(a, runner, env, prog)
        finally:
            if 'mouse' in held:
                xdo('mouseup', '1')
            if 'F10' in held:
                xdo('keyup', 'F10')
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main())
    except AssertionError as e:
        print('FAILED:', e)
        sys.exit(1)
