#!/usr/bin/env python3
"""The touch overlay and the pad wheel in KorvaneDev.exe under Wine + Xvfb (OpenGL video, DirectInput).

A 68000 program of ours (m68k/pad_rows.s) copies the first joypad's four rows to RAM over and over; RAM dumps
(Tools menu) show what the game sees. One start with "TouchUI" and "TouchOverlay" on, in a landscape window:
the overlay is drawn over the bottom corners; the mouse stands in for a finger (held inside the window, it
moves a virtual finger from the top-left corner), and pressing it on the d-pad's up area makes the game see
Up and lights the pressed arm. Holding F10 (the pad-wheel function) shows the wheel; F5 (Up) selects key "1"
and F6 (the latch) latches it: the game sees keypad 1 held while the wheel stays open. Escape opens the menu
with its help bar of touch buttons: a tap on "Close menu" closes it, on the volume a tap on ">" moves it one
step, a long press on "<" many, and its slider's knob dragged past the start the lowest value (read from the
configuration that each menu close saves). Then the window turns portrait and the overlay is laid out again.
Without a backdrop picture the built-in tile is drawn beside the picture; a second start with another
"DefaultBgGammaCurve" draws it brighter.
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
from wine_checks import (check, find_main_window, menu_report, missing_plugin, program_test_args,  # noqa: E402
                         settled_report, type_menu_keys, wine_path)
from korvane_dev_tools import RAM_DUMP, close, post, running  # noqa: E402
from korvane_dev_persist import assemble  # noqa: E402
from korvane_dev_ui import array, changed_box, geometry, grab, log_text, wait_for, xdo  # noqa: E402
from program_waits import make_focused, steady, turn, turns_pass  # noqa: E402

# Rows of player 1's binding table and the DirectInput plug-in's key codes (keyboard scancodes).
UP_SLOT, A_SLOT, WHEEL_SLOT = 5, 0, 44
F5, F6, F10 = 63, 64, 68
UP_BIT = 1 << 24        # row 0: Up
KEYPAD1_BIT = 1 << 27   # row 1: keypad 1
VOLUME = -50            # the volume attenuation the configuration starts with (-100 to 0, steps of 1)


def finger_to(ux, uy, uw, uh, ww, wh):
    """The virtual finger pinned to the window's top left, then moved by whole pixels to (ux, uy) in UI units
    (the mouse is captured: each turn takes the motion since the last one). Pinned by more motion than the
    window is wide and high, each step taken by the program before the next: steps up to nearly half the
    window, which the cursor held at its centre takes whole (motion lost at the edge only pins it harder)."""
    drag(-(ww + 40), -(wh + 40), max(40, min(ww, wh) // 2 - 40))
    drag(int(round(ux / uw * ww)), int(round(uy / uh * wh)))


def pointer():
    out = subprocess.run(['xdotool', 'getmouselocation'], capture_output=True, text=True).stdout
    m = re.match(r'x:(-?\d+) y:(-?\d+)', out)
    return (int(m.group(1)), int(m.group(2))) if m else None


# Where the program reports its turns (set by main): the finger's steps wait for them.
REPORT = None


def held_pointer(seconds=30):
    """The place the program holds the pointer at: it puts it back there every turn (the middle of its window
    frame, not of the picture), so the pointer stands there across two of its turns."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        at = pointer()
        turns_pass(REPORT, 2, what='the program took its turns while the pointer stood still')
        if at is not None and pointer() == at:
            return at
    check(False, 'the program holds the pointer at one place (it is at %s)' % (pointer(),))


def drag(dx, dy, step=40):
    """Moves the virtual finger by (dx, dy) window pixels, in steps the capture delivers whole: the cursor is
    held inside the middle half of the window, and two steps given before the program took the first would
    lose motion at that edge. The program takes a step's motion in its next turn and puts the pointer back
    where it holds it: each step waits for that (turns come late on a busy machine) and fails when it never
    comes."""
    home = held_pointer()
    while dx or dy:
        sx, sy = max(-step, min(dx, step)), max(-step, min(dy, step))
        xdo('mousemove_relative', '--', str(sx), str(sy))
        dx, dy = dx - sx, dy - sy
        # The motion is done once xdotool has left; the pointer back where the program holds it is its turn
        # having taken it.
        check(wait_for(lambda: pointer() == home, 30, 0.02) is not None,
              'the program took the finger\'s step of (%d, %d) and put the pointer back at %s (it is at %s)'
              % (sx, sy, home, pointer()))
        # A finger's pace: 40 pixels in a twentieth of a second at most.
        time.sleep(0.05)


def hold_key(report, name, turns=3, least=0.3, seconds=30):
    """Presses a key into the focused window as a person does: held a few tenths of a second at least and until
    the program has drawn turns frames with it down (its menu report counts them), then let go until it has
    drawn as many with it up. The wheel takes a key on its edges, and a turn of a busy machine can outlast a
    tap: a selection lost so made the latch select instead of latching."""
    def frame():
        return (menu_report(report) or {}).get('frame', -1)
    for down in (True, False):
        start, at = frame(), time.time()
        xdo('keydown' if down else 'keyup', name)
        seen = wait_for(lambda: frame() >= start + turns and time.time() - at >= least, seconds, 0.02)
        check(seen is not None or start < 0, 'the program drew %d turns with %s %s (turn %d, then %d)'
              % (turns, name, 'held' if down else 'let go', start, frame()))


def arrow_places(uw, uh):
    """The top left corners of "<<", "<", ">", ">>" for a preference (the only buttons shown): one row along
    the bottom when it fits the width, else two by two with "<<" and ">>" below."""
    y = uh - 72
    if 32 + 3 * 148 + 144 < uw:
        return [(32 + 148 * i, y) for i in range(4)]
    return [(32, y), (32, y - 52), (180, y - 52), (180, y)]


def labelled(img, box):
    """White label pixels inside a box (x0, y0, x1, y1) of window pixels."""
    a = array(img)[box[1]:box[3], box[0]:box[2]]
    return int((a.min(axis=2) > 200).sum())


def knob_pixels(before, after, wx, wy, b):
    """Pixels of the slider knob's grey (a little warm from the backdrop under it) in after that differ from
    before, inside the window box b (x0, y0, x1, y1)."""
    import numpy
    x0, y0, x1, y1 = b
    a_, b_ = array(before)[wy + y0:wy + y1, wx + x0:wx + x1], array(after)[wy + y0:wy + y1, wx + x0:wx + x1]
    r, g, bl = b_[..., 0], b_[..., 1], b_[..., 2]
    grey = (numpy.abs(r - g) < 8) & (r - bl >= 0) & (r - bl < 30) & (r > 100) & (r < 200)
    return int((grey & (numpy.abs(a_ - b_).max(axis=2) > 24)).sum())


def overlay_corners(img, box):
    """Light grey pixels in the lower left and lower right thirds of the window box (x, y, w, h): the d-pad's
    and the face buttons' bodies."""
    wx, wy, ww, wh = box
    lower = array(img)[wy + wh // 2:wy + wh, wx:wx + ww]
    grey = (lower.min(axis=2) > 40) & ((lower.max(axis=2) - lower.min(axis=2)) < 30)
    return int(grey[:, :ww // 3].sum()), int(grey[:, 2 * ww // 3:].sum())


def volume(config):
    """The volume attenuation the configuration file holds."""
    try:
        with open(config, encoding='utf-8') as f:
            return json.load(f)['KorvaneConfig']['Audio']['VolumeAtten']
    except (OSError, ValueError, KeyError):
        return None


def rows(path):
    """The four joypad rows in a RAM dump, once the dump is complete."""
    if not os.path.exists(path) or os.path.getsize(path) < 0x200000:
        return None
    return struct.unpack('>4I', open(path, 'rb').read()[0x10000:0x10010])


def main():
    a = program_test_args(argparse.ArgumentParser())
    if a is None:
        return 1
    missing = missing_plugin(a.bin, 'Korvane_Video_OpenGL.dll', 'Korvane_Input_DirectInput.dll')
    if missing:
        print('no %s built' % missing)
        return 0
    runner = [a.runner] if a.runner else []
    program = assemble(os.path.join(HERE, 'm68k', 'pad_rows.s'), os.path.join(a.scratch, 'pad_rows.rom'))
    key = lambda code: {'Triggers': [{'B_KB': True, 'B_ID': code}]}
    bindings = [None] * (WHEEL_SLOT + 1)
    bindings[UP_SLOT], bindings[A_SLOT], bindings[WHEEL_SLOT] = key(F5), key(F6), key(F10)
    config = os.path.join(a.scratch, 'touch.korvcfg')
    settings = {'KorvaneConfig': {
        'VideoPlugin': 'Korvane_Video_OpenGL', 'AudioPlugin': 'Korvane_Audio_Null',
        'InputPlugin': 'Korvane_Input_DirectInput',
        'Input': {'TouchUI': 1, 'TouchOverlay': 1, 'MouseInput': 1, 'TouchScale': 1,
                  'Device0': {'Bindings': bindings}},
        'Audio': {'VolumeAtten': VOLUME}}}
    with open(config, 'w') as f:
        json.dump(settings, f)
    dump = os.path.join(a.scratch, 'ram.bin')
    log = os.path.join(a.bin, 'debug_log.txt')
    if os.path.exists(log):
        os.remove(log)
    # The menu's report counts the program's turns: a long press lasts as many turns as it would at full speed.
    report = os.path.join(a.scratch, 'touch-menu.json')
    global REPORT
    REPORT = report
    env = dict(os.environ, KORVANE_UNATTENDED='1', KORVANE_ANSWER_SAVE_FILE=wine_path(dump), KORV_MENU_LAYOUT=report)
    args = [wine_path(program), '-logging', '-localdata', '-bginput', '-forcewidth', '854', '-forceheight', '480',
            '-cfgpathabs', wine_path(config)]

    def take_rows():
        """The four rows in a RAM dump the program has written whole (its log says so once it has)."""
        if os.path.exists(dump):
            os.remove(dump)
        done = log_text(log).count('RAM dump written to')
        post(a, runner, env, RAM_DUMP)
        check(wait_for(lambda: log_text(log).count('RAM dump written to') > done and rows(dump) is not None, 30),
              'RAM dump wrote its file whole')
        return rows(dump)

    def rows_until(wanted, what, seconds=30):
        """Dumps RAM until the rows show what is wanted (the game reads the pad in its next turns, which come
        late on a busy machine); fails with the last rows."""
        last = [None]

        def seen():
            last[0] = take_rows()
            return wanted(last[0])
        check(wait_for(seen, seconds, 0.05) is not None, '%s (%s)' % (what, ' '.join('%08X' % r for r in last[0])))
        return last[0]

    def shown(wanted=None, what='the picture', seconds=30):
        # A picture of the window that has stopped changing (two grabs alike three turns apart).
        return steady(grab, lambda p, q: changed_box(p, q, 16)[1] < 50, report, wanted, seconds, what=what)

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
            landscape_box = (wx, wy, ww, wh)

            def corners(shot):
                return overlay_corners(shot, landscape_box)
            check(wait_for(lambda: turn(report) >= 0, 30) is not None, 'the program reports its turns')
            plain = shown(lambda shot: min(corners(shot)) > 500, 'the landscape window with its overlay')
            plain.save(os.path.join(a.scratch, 'touch-landscape.png'))
            left, right = corners(plain)
            check(left > 500 and right > 500, 'the overlay is drawn in the lower corners (%d, %d pixels)' % (left, right))
            before = take_rows()
            check(before[0] & UP_BIT, 'the game sees Up released (%08X)' % before[0])

            # The virtual finger: pinned to the top left, then moved by whole pixels onto the d-pad's up arm
            # (landscape: centre (123, H - 245) in UI units) and pressed.
            xdo('mousemove', str(wx + ww // 2), str(wy + wh // 2))
            finger_to(123.0, uh - 245.0, uw, uh, ww, wh)
            # The pointer is drawn where the finger is: the picture of the press is compared with the one of
            # the finger resting there.
            hovering = shown(what='the finger resting on the up arm')
            xdo('mousedown', '1')
            held.append('mouse')
            at = wait_for(lambda: re.findall(r'Mouse touch at ([\d.]+), ([\d.]+)', log_text(log)), 10)
            check(at, 'the press made a touch point')
            px, py = float(at[-1][0]), float(at[-1][1])
            check(abs(px - 123) < 20 and abs(py - (uh - 245)) < 20, 'it lies on the up arm (%.1f, %.1f)' % (px, py))
            rows_until(lambda r: not r[0] & UP_BIT, 'the game sees Up pressed')

            def arm_lit(shot):
                box, count = changed_box(hovering, shot, 16)
                return count > 100 and box[2] < wx + ww // 3 and box[1] > wy + wh // 3
            pressed = shown(arm_lit, 'the pressed arm lit')
            pressed.save(os.path.join(a.scratch, 'touch-pressed.png'))
            box, count = changed_box(hovering, pressed, 16)
            check(arm_lit(pressed), 'the pressed arm is lit on the d-pad (%d pixels in %s)' % (count, box))
            xdo('mouseup', '1')
            held.remove('mouse')
            rows_until(lambda r: r[0] & UP_BIT, 'released, Up is released')

            # The pad wheel: F10 held shows it; F5 selects key "1", F6 latches it.
            make_focused(window, report)
            xdo('keydown', 'F10')
            held.append('F10')
            # F5 and F6 go to the wheel once it is up.
            check(wait_for(lambda: changed_box(plain, grab(), 16)[1] > 2000, 15) is not None, 'F10 held shows the wheel')
            for name in ('F5', 'F6'):
                hold_key(report, name)
            wheel = shown(lambda shot: changed_box(plain, shot, 16)[1] > 2000, 'the wheel')
            wheel.save(os.path.join(a.scratch, 'touch-wheel.png'))
            box, count = changed_box(plain, wheel, 16)
            check(count > 2000, 'the wheel is drawn (%d pixels in %s)' % (count, box))
            # F6 is up again (hold_key let go of it): keypad 1 held now is the latch's.
            rows_until(lambda r: not r[1] & KEYPAD1_BIT, 'the game sees keypad 1 held by the latch')
            xdo('keyup', 'F10')
            held.remove('F10')
            rows_until(lambda r: r[1] & KEYPAD1_BIT, 'the wheel closed, keypad 1 is released')

            help_bar_checks(a, prog, window, log, config, uw, uh, held, report)

            # Portrait: the window turned, the layout is built for it and drawn along the bottom.
            xdo('windowsize', '--sync', window, '480', '854')
            size = wait_for(lambda: layout_line('portrait'), 20)
            check(size is not None, 'the portrait layout is built (%s)' % (size,))
            wx, wy, ww, wh = geometry(window)

            def bottom_grey(shot):
                bottom = array(shot)[wy + wh // 2:wy + wh, wx:wx + ww]
                return int(((bottom.min(axis=2) > 40) & ((bottom.max(axis=2) - bottom.min(axis=2)) < 30)).sum())
            portrait = shown(lambda shot: bottom_grey(shot) > 1000, 'the portrait window with its overlay')
            portrait.save(os.path.join(a.scratch, 'touch-portrait.png'))
            check(bottom_grey(portrait) > 1000, 'the overlay is drawn in the portrait window (%d pixels)'
                  % bottom_grey(portrait))
            close(a, runner, env, prog)
        finally:
            if 'mouse' in held:
                xdo('mouseup', '1')
            if 'F10' in held:
                xdo('keyup', 'F10')
    pattern_checks(a, runner, env, args, settings, log, plain, landscape_box, report)
    return 0


def pattern_strip(img, box):
    """The pixels of the window outside the screen's 4:3 picture (centred in the window) and clear of the touch
    buttons, as rows of (r, g, b): where touch mode's built-in backdrop tile shows. A wide window leaves strips
    left and right (taken above the d-pad), a tall one bands at the top and bottom (taken at their ends, beside
    the keypad rows)."""
    import numpy
    wx, wy, ww, wh = box
    px = array(img)[wy:wy + wh, wx:wx + ww]
    if ww * 3 > wh * 4:
        side = (ww - wh * 4 // 3) // 2
        parts = [px[wh // 8:wh * 3 // 8, 4:side - 4]]
    else:
        band = (wh - ww * 3 // 4) // 2
        parts = [px[y0:y0 + band - 4, x0:x0 + 40] for y0 in (2, wh - band + 2) for x0 in (2, ww - 42)]
    return numpy.concatenate([p.reshape(-1, 3) for p in parts])


def pattern_checks(a, runner, env, args, settings, log, plain, box, report):
    """Without a backdrop picture touch mode draws its built-in tile behind the picture: a blue lattice beside
    the picture, not a flat fill. A second start with "DefaultBgGammaCurve" 0.5 draws the tile with its colours
    raised to that power: the same places, brighter."""
    import numpy
    strip = pattern_strip(plain, box)
    blue = (strip[:, 2] > strip[:, 0] + 12) & (strip[:, 2] > 50)
    shades = len(numpy.unique(strip // 16, axis=0))
    check(blue.mean() > 0.5 and shades >= 6, 'the built-in pattern is drawn beside the picture (%.0f%% blue, %d shades)'
          % (100 * blue.mean(), shades))
    # The first start's configuration as it began (the saved one keeps the built layout).
    settings['KorvaneConfig']['Input']['DefaultBgGammaCurve'] = 0.5
    brighter = os.path.join(a.scratch, 'touch-gamma.korvcfg')
    with open(brighter, 'w') as f:
        json.dump(settings, f)
    # This start counts its turns from nought again.
    for path in (log, report):
        if os.path.exists(path):
            os.remove(path)
    with running(a, runner, env, args[:-1] + [wine_path(brighter)]) as prog:
        find_main_window()
        check(wait_for(lambda: 'Touch layout built for a landscape screen' in log_text(log), 90),
              'the second start builds its touch layout')
        check(wait_for(lambda: turn(report) >= 0, 30) is not None, 'the second start reports its turns')
        # Taken once the picture beside the screen stands still and the overlay is on it.
        shot = steady(grab, lambda p, q: changed_box(p, q, 16)[1] < 50, report,
                      lambda img: min(overlay_corners(img, box)) > 500, 30,
                      what='the second start\'s window with its overlay')
        shot.save(os.path.join(a.scratch, 'touch-gamma.png'))
        close(a, runner, env, prog)
    now = pattern_strip(shot, box)
    lighter = (now.sum(axis=1) > strip.sum(axis=1) + 24).mean()
    check(now.shape == strip.shape and lighter > 0.8 and now.mean() > strip.mean() + 20,
          'with gamma 0.5 the pattern is brighter (%.0f%% of its pixels, mean %.0f against %.0f)'
          % (100 * lighter, now.mean(), strip.mean()))


def help_bar_checks(a, prog, window, log, config, uw, uh, held, report):
    """The menu's help bar with the touch-based UI: its buttons drawn (c = 3 UI units in landscape at UI scale
    1: rows of 48 at the bottom and the top, 32 from the left), "Close menu" tapped closes the menu, a tap on
    ">" moves the volume one step and a long press on "<" many, and the slider dragged past its start sets the
    lowest value. Values are read from the configuration, which a menu close saves."""
    wx, wy, ww, wh = geometry(window)
    sx, sy = ww / uw, wh / uh

    def box(x, y, w, h):
        return (int(x * sx), int(y * sy), int((x + w) * sx), int((y + h) * sy))

    def opened():
        return log_text(log).count('The menu holds the machine.')

    def closes():
        return log_text(log).count('The menu closed: the machine runs on.')

    def frame():
        return (menu_report(report) or {}).get('frame', -1)

    def settle():
        # The menu has taken the last input and draws the same in later turns.
        r = settled_report(report, frame())
        check(r is not None and r['menu'], 'the menu stands still')
        return r

    def open_menu():
        n = opened()
        type_menu_keys(prog, window, report, ('Escape',))
        check(wait_for(lambda: opened() > n, 15) is not None, 'Escape opens the menu')
        settle()

    def close_menu(keys):
        n = closes()
        type_menu_keys(prog, window, report, keys)
        check(wait_for(lambda: closes() > n, 15) is not None, 'the menu closed')

    def drawn(boxes, least):
        # A screenshot on which every box holds a label (the menu's fade-in done), else None.
        shot = grab()
        return shot if all(labelled(shot, (wx + b[0], wy + b[1], wx + b[2], wy + b[3])) > least for b in boxes) else None

    def turn():
        return (menu_report(report) or {}).get('frame')

    def holding(bits):
        """The menu's last turn saw all of bits held: the frame it says, else None."""
        r = menu_report(report) or {}
        return r.get('frame') if (r.get('held', 0) & bits) == bits else None

    def selection():
        return (menu_report(report) or {}).get('selection')

    def touch_points():
        return [(float(x), float(y)) for x, y in re.findall(r'Mouse touch at ([\d.]+), ([\d.]+)', log_text(log))]

    def tap(ux, uy, seconds=0.3, turns=0, bits=0, led=False):
        """The finger down for seconds; when turns is given, a long press: from the turn the program saw it as
        the menu inputs bits held, for seconds and at least that many of the program's turns. A held arrow
        repeats by the time held, at most once a turn, and a preference wraps at its ends: on a fast machine the
        seconds bound the steps, on a busy one (a few turns a second) the turns give enough of them. The finger
        is led to (ux, uy) first unless it was (led)."""
        if not led:
            finger_to(ux, uy, uw, uh, ww, wh)
        turns_pass(report, 2, what='the program took the finger\'s way to (%.0f, %.0f)' % (ux, uy))
        touches = touch_points()
        xdo('mousedown', '1')
        held.append('mouse')
        # The press lands where the finger was led (within a quarter of a button's height).
        at = wait_for(lambda: touch_points()[len(touches):], 15, 0.02)
        check(at is not None and abs(at[0][0] - ux) < 12 and abs(at[0][1] - uy) < 12,
              'the finger lands at (%.0f, %.0f) (%s)' % (ux, uy, at[0] if at else 'no touch seen'))
        if turns:
            first = wait_for(lambda: holding(bits), 30, 0.02)
            since = time.time()
            check(first is not None, 'the long press is held as menu input %#x' % bits)
            wait_for(lambda: (turn() or first) - first >= turns and time.time() - since >= seconds, 60, 0.02)
        else:
            # A tap as a finger makes it, held until the program has drawn two turns with it down.
            turns_pass(report, 2, seconds, what='the program drew its turns with the finger down')
        xdo('mouseup', '1')
        held.remove('mouse')
        turns_pass(report, 2, what='the program drew its turns with the finger lifted')

    # The menu opens on the first item of its first directory: Accept at the bottom, Back at the top left.
    open_menu()
    accept, back = box(32, uh - 72, 192, 48), box(32, 24, 192, 48)
    shot = wait_for(lambda: drawn((accept, back), 20), 10, 0.2) or grab()
    shot.save(os.path.join(a.scratch, 'help-bar.png'))
    for name, b in (('Accept', accept), ('Back', back)):
        check(labelled(shot, (wx + b[0], wy + b[1], wx + b[2], wy + b[3])) > 20,
              'the help bar\'s %s button is drawn with its label at %s' % (name, b))
    # One level up the directory's parent is the root: "Close menu" stands at the top left; a tap closes.
    n = closes()
    type_menu_keys(prog, window, report, ('Escape',))
    settle()
    exit_box = box(32, 24, 288, 48)
    shot = wait_for(lambda: drawn((exit_box,), 20), 10, 0.2) or grab()
    shot.save(os.path.join(a.scratch, 'help-bar-top.png'))
    check(labelled(shot, (wx + exit_box[0], wy + exit_box[1], wx + exit_box[2], wy + exit_box[3])) > 20,
          '"Close menu" is drawn at %s' % (exit_box,))
    tap(32 + 144, 48)
    check(wait_for(lambda: closes() > n, 15) is not None, 'a tap on "Close menu" closes the menu')

    def knob_box():
        """The knob as the menu report gives it, in window pixels (x0, y0, x1, y1); None while no slider shows."""
        k = (menu_report(report) or {}).get('knob') or [0, 0, 0, 0]
        return box(*k) if k[2] > 0 else None

    # The audio directory's volume: a tap on ">" (the third arrow, above Accept) moves it one step. The finger
    # is led there before the volume is reached: five seconds on a preference bring its slider in the arrows'
    # stead, and leading the finger takes seconds on a busy machine.
    places = arrow_places(uw, uh)
    right_arrow, left_arrow = (places[2][0] + 72, places[2][1] + 24), (places[1][0] + 72, places[1][1] + 24)
    open_menu()
    finger_to(right_arrow[0], right_arrow[1], uw, uh, ww, wh)
    type_menu_keys(prog, window, report, ('Down', 'Down', 'Return'))
    settle()
    volume_item = selection()
    arrows = wait_for(lambda: drawn([box(x, y, 144, 48) for x, y in places], 5), 10, 0.2) or grab()
    arrows.save(os.path.join(a.scratch, 'help-bar-arrows.png'))
    for (x, y), label in zip(places, ('<<', '<', '>', '>>')):
        b = box(x, y, 144, 48)
        check(labelled(arrows, (wx + b[0], wy + b[1], wx + b[2], wy + b[3])) > 5,
              'the preference brings the arrow "%s" at %s' % (label, b))
    check(knob_box() is None, 'the arrows still stand when the finger goes down on ">" (no slider shows)')
    tap(right_arrow[0], right_arrow[1], led=True)
    close_menu(('Escape', 'Escape'))
    check(wait_for(lambda: volume(config) == VOLUME + 1, 10) is not None,
          'a tap on ">" moved the volume one step (%s)' % volume(config))

    # A long press on "<" repeats Left while it is held: two seconds and 24 turns of it step the volume
    # down between 6 and about 20 times, short of its end (-100, 51 steps away), past which it would wrap
    # round to 0. A turn counts at most 50 ms of holding: 24 slow turns are 1.2 s of it, eight or nine steps
    # (twelve were three or four). (The menu reopens on the audio directory.)
    open_menu()
    finger_to(left_arrow[0], left_arrow[1], uw, uh, ww, wh)
    type_menu_keys(prog, window, report, ('Return',))
    check(wait_for(lambda: selection() == volume_item, 15) is not None,
          'the menu is back on the volume (%r)' % selection())
    settle()
    check(knob_box() is None, 'the arrows still stand when the finger goes down on "<" (no slider shows)')
    tap(left_arrow[0], left_arrow[1], 2.0, 24, 0x4, led=True)
    close_menu(('Escape', 'Escape'))
    after = volume(config)
    check(after is not None and -100 < after <= VOLUME - 5,
          'a long press on "<" moved the volume down many steps (%s)' % after)

    # Five seconds on the preference bring its slider: its knob dragged past the start gives the lowest value.
    open_menu()
    type_menu_keys(prog, window, report, ('Return',))
    check(wait_for(lambda: selection() == volume_item, 15) is not None,
          'the menu is back on the volume (%r)' % selection())

    def still(wanted, what):
        return steady(grab, lambda p, q: changed_box(p, q, 16)[1] < 50, report, wanted, 30, what=what)

    # The menu at rest on the volume, before the slider comes.
    settle()
    plain = still(lambda shot: knob_box() is None, 'the menu on the volume before its slider shows')
    check(knob_box() is None, 'no slider shows yet when the menu stands still on the volume')

    # The slider comes five seconds after the preference was reached, by the program's clock and in its next
    # turn; its picture is taken once it has faded in, and the knob is looked for where the report puts it.
    check(wait_for(knob_box, 30, 0.1) is not None, 'the slider appeared')
    slider = still(lambda shot: knob_box() is not None, 'the slider faded in')
    slider.save(os.path.join(a.scratch, 'help-bar-slider.png'))
    start = wait_for(knob_box, 10, 0.1)
    check(start is not None, 'the slider still shows')
    shown = knob_pixels(plain, slider, wx, wy, start)
    check(shown > 200, 'the slider\'s knob is drawn at %s (%d pixels)' % (start, shown))
    finger_to((start[0] + start[2]) / 2 / sx, (start[1] + start[3]) / 2 / sy, uw, uh, ww, wh)
    turns_pass(report, 2, what='the program took the finger\'s way to the knob')
    xdo('mousedown', '1')
    held.append('mouse')
    # The finger lands on the knob and rests there a moment before it moves, as a person's does.
    turns_pass(report, 2, 0.3, what='the program drew its turns with the finger on the knob')
    drag(-ww, 0)
    # The knob follows the finger in the program's next turns, which come late on a busy machine: the finger
    # stays down until it has, and the picture is taken once the knob has come to rest.
    moved = wait_for(lambda: (lambda b: b if b is not None and b[0] < start[0] else None)(knob_box()), 15, 0.1)

    def knob_rests():
        # The knob where the report put it three turns ago: it has followed the finger all the way.
        was = knob_box()
        turns_pass(report, 3, what='the program drew its turns with the finger on the slider')
        now = knob_box()
        return now if now is not None and now == was and now[0] < start[0] else None
    moved = wait_for(knob_rests, 30, 0.05) or moved
    dragged = still(None, 'the dragged slider')
    dragged.save(os.path.join(a.scratch, 'help-bar-dragged.png'))
    xdo('mouseup', '1')
    held.remove('mouse')
    turns_pass(report, 2, what='the program drew its turns with the finger lifted from the knob')
    moved = knob_box() or moved
    shown = knob_pixels(slider, dragged, wx, wy, moved) if moved is not None else 0
    check(moved is not None and moved[0] < start[0] and shown > 200,
          'the knob followed the finger to the left (%s, %d pixels drawn there)' % (moved, shown))
    close_menu(('Escape', 'Escape'))
    check(wait_for(lambda: volume(config) == -100, 10) is not None,
          'dragged past the start, the volume is its lowest, -100 (%s)' % volume(config))


if __name__ == '__main__':
    try:
        sys.exit(main())
    except AssertionError as e:
        print('FAILED:', e)
        sys.exit(1)
