#!/usr/bin/env python3
"""KorvaneDev.exe under Wine + Xvfb (OpenGL video, DirectInput), on the blitter demo: the bindings page.

One start: X held over the running demo changes nothing (no binding names it); Escape opens the menu and the
key path of the native check (MenuPages: TheProgramChecksKeyPathReachesTheFirstDevicesPage) opens the first
device's bindings page, whose screenshot shows the controller picture sliding in at the top right and the
copper cable; Down, Enter (Add on pad B's row) and X bind the pad's B to X; the menu closes, and holding X now
moves the demo on to its next example (what B does); after the window closes, the configuration file holds
the new binding in B's slot.
"""
import json
import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from wine_checks import (check, close_program, demo_check_start, find_main_window, log_text,  # noqa: E402
                         start_program, stop_program, type_menu_keys, wait_for, xdo)

X_SCANCODE = 45   # the DirectInput plug-in's code of X (its keyboard scancode)
B_SLOT = 1        # player 1's slot of the pad's B
MENU_KEYS = ('Escape', 'Return', 'Up', 'Down', 'Left', 'Right', 'BackSpace')


def grab():
    from PIL import ImageGrab
    return ImageGrab.grab(xdisplay=os.environ['DISPLAY']).convert('RGB')


def array(img):
    import numpy
    return numpy.asarray(img, dtype=numpy.int16)


def differing(a, b, threshold=24):
    import numpy
    return int((numpy.abs(array(a) - array(b)).max(axis=2) > threshold).sum())


def coloured(img):
    """The number of clearly coloured pixels (channels more than 40 apart)."""
    a = array(img)
    return int(((a.max(axis=2) - a.min(axis=2)) > 40).sum())


def count_colour(img, box, low, high):
    """Pixels inside box (x0, y0, x1, y1) whose channels all lie within [low, high]."""
    import numpy
    a = array(img)[box[1]:box[3], box[0]:box[2]]
    lo, hi = numpy.array(low), numpy.array(high)
    return int(((a >= lo) & (a <= hi)).all(axis=2).sum())


def main():
    a, code = demo_check_start('Korvane_Video_OpenGL.dll', 'Korvane_Input_DirectInput.dll')
    if a is None:
        return code
    demo, runner, post, log = a.demo, a.runner_command, a.post, a.log
    config = os.path.join(a.scratch, 'bind.korvcfg')
    with open(config, 'w') as f:
        json.dump({'KorvaneConfig': {'VideoPlugin': 'Korvane_Video_OpenGL', 'AudioPlugin': 'Korvane_Audio_Null',
                                     'InputPlugin': 'Korvane_Input_DirectInput', 'Video': {'DisplayMode': 0}}}, f)
    # The menu's report says which menu keys the program saw held: the key path waits for each to arrive.
    report = os.path.join(a.scratch, 'bind-menu.json')
    env = dict(os.environ, KORVANE_UNATTENDED='1', KORV_MENU_LAYOUT=report)
    prog = start_program(a, demo, config, env)

    def alive():
        if prog.poll() is not None:
            raise AssertionError('the program left early (%d)' % prog.returncode)

    def still_picture():
        alive()
        first = grab()
        time.sleep(1.0)
        second = grab()
        return second if coloured(second) > 1000 and differing(first, second) == 0 else None

    def keys(*names, hold=0.15):
        if all(n in MENU_KEYS for n in names) and hold < 0.5:
            type_menu_keys(prog, window, report, names)
            return
        for name in names:
            alive()
            xdo('windowfocus', '--sync', window)
            time.sleep(0.15)
            xdo('keydown', name)
            time.sleep(hold)
            xdo('keyup', name)
            time.sleep(0.4)

    def count(text):
        return log_text(log).count(text)

    try:
        window = find_main_window()
        check(wait_for(lambda: os.path.exists(log), 60) is not None, 'the program logs')
        before = wait_for(still_picture, 90, 0.5)
        check(before is not None, 'the demo\'s picture stands still')
        before.save(os.path.join(a.scratch, 'bind-before.png'))

        # X is bound to nothing yet: holding it leaves the picture as it is.
        keys('x', hold=2.0)
        time.sleep(1.5)
        unbound = grab()
        check(differing(before, unbound) == 0, 'X alone does nothing to the demo (%d pixels changed)'
              % differing(before, unbound))

        # The first device's bindings page, by the key path the native check pins.
        held = count('The menu holds the machine.')
        keys('Escape')
        check(wait_for(lambda: count('The menu holds the machine.') > held, 15) is not None,
              'Escape opens the menu and it holds the machine')
        time.sleep(0.5)
        directory = grab()
        keys('Escape', 'Down', 'Down', 'Down', 'Return', 'Down', 'Return', 'Down', 'Down', 'Return')
        check(wait_for(lambda: count('Menu: the bindings page of input device 1 is open.') > 0, 10) is not None,
              'the key path opens the bindings page of input device 1')
        time.sleep(1.5)  # the picture slides in, the cable settles on slot 0
        page = grab()
        page.save(os.path.join(a.scratch, 'bind-page.png'))
        w, h = page.size
        top_right = (w // 2, 0, w, h // 2)
        # The controller picture: its red fire buttons and light grey keypad keys in the top right quarter.
        red = count_colour(page, top_right, (170, 20, 20), (255, 110, 110))
        keypad = count_colour(page, top_right, (120, 120, 125), (215, 215, 225))
        check(red > 300, 'the controller\'s red buttons are at the top right (%d pixels)' % red)
        check(keypad > 1500, 'the controller\'s keypad is at the top right (%d pixels)' % keypad)
        # The cable: copper, which nothing else on the page uses.
        copper = count_colour(page, (0, 0, w, h), (200, 140, 60), (255, 205, 130))
        check(copper > 300, 'the copper cable is drawn (%d pixels)' % copper)
        check(differing(directory, page) > 20000, 'the page replaced the directory\'s columns')

        # Pad B's row (slot 1), Add, then X: B is bound to X.
        keys('Down', 'Return')
        time.sleep(0.5)
        keys('x', hold=0.4)
        time.sleep(0.8)
        captured = grab()
        captured.save(os.path.join(a.scratch, 'bind-captured.png'))
        runs = count('The menu closed: the machine runs on.')
        keys('Escape', 'Escape', 'Escape', 'Escape', 'Escape')
        check(wait_for(lambda: count('The menu closed: the machine runs on.') > runs, 15) is not None,
              'the menu closed and the machine runs on')
        time.sleep(1.5)
        resting = wait_for(still_picture, 20, 0.25)
        check(resting is not None, 'the demo\'s picture stands still again after the menu')

        # X now presses the pad's B: the demo goes on to its next example.
        keys('x', hold=2.5)
        time.sleep(1.0)
        after = grab()
        after.save(os.path.join(a.scratch, 'bind-after.png'))
        changed = differing(resting, after)
        check(changed > 2000, 'holding X moves the demo on to its B picture (%d pixels changed)' % changed)

        close_program(prog, runner + post, a.bin, env)
    finally:
        stop_program(prog, runner + post, a.bin, env)

    # The configuration file holds X in B's slot.
    with open(config, encoding='utf-8') as f:
        doc = json.load(f)
    slots = doc.get('KorvaneConfig', {}).get('Input', {}).get('Device0', {}).get('Bindings', [])
    check(len(slots) > B_SLOT, 'the configuration file holds player 1\'s bindings')
    triggers = slots[B_SLOT].get('Triggers', [])
    check(any(t.get('B_KB') is True and t.get('B_ID') == X_SCANCODE for t in triggers),
          'B\'s slot in the configuration file holds the X key (%s)' % triggers)
    return 0


if __name__ == '__main__':
    sys.exit(main())
