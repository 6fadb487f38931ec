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

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tools'))
sys.path.insert(0, HERE)
from wine_checks import (check, close_program, demo_check_start, find_main_window, log_text,  # noqa: E402
                         menu_report, settled_report, start_program, stop_program, type_menu_keys, wait_for, xdo)
from program_waits import make_focused, quiet, steady, turn, turns_pass  # noqa: E402

X_SCANCODE = 45   # the DirectInput plug-in's code of X (its keyboard scancode)
B_SLOT = 1        # player 1's slot of the pad's B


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

    def still_picture(seconds):
        # The demo's own picture (coloured) the same in two grabs a second and ten of the program's turns apart:
        # its examples animate, then stand still until the pad moves them on.
        def same(first, second):
            alive()
            return differing(first, second) == 0
        return steady(grab, same, report, lambda shot: coloured(shot) > 1000, seconds, turns=10, least=1.0,
                      what='the demo\'s picture (coloured, the same a second and ten turns apart)')

    def hold(name, seconds):
        """A key held as a person holds it, seconds long and until the program has drawn five turns with it
        down, into the window with the focus made certain first; let go until the program has drawn two turns
        with it up."""
        alive()
        make_focused(window, report)
        xdo('keydown', name)
        turns_pass(report, 5, seconds, what='the program drew its turns with %s held' % name)
        xdo('keyup', name)
        turns_pass(report, 2, what='the program drew its turns with %s let go' % name)

    def keys(*names):
        type_menu_keys(prog, window, report, names)

    def menu_resting(p, q):
        # The menu's pictures alike but for the right quarter, where the bindings page's cable waves and the
        # backdrop's smoke drifts; a few hundred pixels of the menu's slow tint may change.
        w, h = p.size
        return differing(p.crop((0, 0, w * 3 // 4, h)), q.crop((0, 0, w * 3 // 4, h))) < 500

    def prompt_open():
        r = menu_report(report) or {}
        return bool(r.get('prompt') and r['prompt'][2] > 0)

    def count(text):
        return log_text(log).count(text)

    try:
        window = find_main_window()
        check(wait_for(lambda: os.path.exists(log), 60) is not None, 'the program logs')
        check(wait_for(lambda: turn(report) >= 0, 60) is not None, 'the program reports its turns')
        before = still_picture(90)
        check(before is not None, 'the demo\'s picture stands still')
        before.save(os.path.join(a.scratch, 'bind-before.png'))

        # X is bound to nothing yet: holding it leaves the picture as it is, as long after it as a bound key
        # takes to move the demo on (below).
        hold('x', 2.0)
        quiet(report, 15, 1.5)
        unbound = grab()
        check(differing(before, unbound) == 0, 'X alone does nothing to the demo (%d pixels changed)'
              % differing(before, unbound))

        # The first device's bindings page, by the key path the native check pins.
        held = count('The menu holds the machine.')
        keys('Escape')
        check(wait_for(lambda: count('The menu holds the machine.') > held, 15) is not None,
              'Escape opens the menu and it holds the machine')
        # The directory's columns drawn at rest: the menu's texts stand still and so does its picture.
        r = settled_report(report, turn(report))
        check(r is not None and r['menu'], 'the menu stands still')
        directory = steady(grab, menu_resting, report, seconds=30, what='the menu\'s directory',
                           keep=os.path.join(a.scratch, 'bind-directory-moving'))
        keys('Escape', 'Down', 'Down', 'Down', 'Return', 'Down', 'Return', 'Down', 'Down', 'Return')
        check(wait_for(lambda: count('Menu: the bindings page of input device 1 is open.') > 0, 10) is not None,
              'the key path opens the bindings page of input device 1')
        # The controller picture slides in and the cable settles on slot 0: the page is taken once all but the
        # cable's loose end (which waves at the right edge) has stopped moving and the picture is in.
        def controller(shot):
            w, h = shot.size
            top_right = (w // 2, 0, w, h // 2)
            # The controller picture: its red fire buttons and light grey keypad keys in the top right quarter.
            return (count_colour(shot, top_right, (170, 20, 20), (255, 110, 110)),
                    count_colour(shot, top_right, (120, 120, 125), (215, 215, 225)))

        page = steady(grab, menu_resting, report,
                      lambda shot: controller(shot)[0] > 300 and controller(shot)[1] > 1500, 30, turns=5,
                      what='the bindings page with the controller picture', keep=os.path.join(a.scratch, 'bind-page-moving'))
        page.save(os.path.join(a.scratch, 'bind-page.png'))
        w, h = page.size
        red, keypad = controller(page)
        check(red > 300, 'the controller\'s red buttons are at the top right (%d pixels)' % red)
        check(keypad > 1500, 'the controller\'s keypad is at the top right (%d pixels)' % keypad)
        # The cable: copper, which nothing else on the page uses.
        copper = count_colour(page, (0, 0, w, h), (200, 140, 60), (255, 205, 130))
        check(copper > 300, 'the copper cable is drawn (%d pixels)' % copper)
        check(differing(directory, page) > 20000, 'the page replaced the directory\'s columns')

        # Pad B's row (slot 1), Add, then X: B is bound to X.
        keys('Down', 'Return')
        check(wait_for(prompt_open, 15, 0.05) is not None, 'Add opens the capture prompt')
        hold('x', 0.4)
        check(wait_for(lambda: not prompt_open(), 15, 0.05) is not None, 'X held and let go ends the capture')
        captured = steady(grab, menu_resting, report, seconds=30, what='the page after the capture')
        captured.save(os.path.join(a.scratch, 'bind-captured.png'))
        runs = count('The menu closed: the machine runs on.')
        keys('Escape', 'Escape', 'Escape', 'Escape', 'Escape')
        check(wait_for(lambda: count('The menu closed: the machine runs on.') > runs, 15) is not None,
              'the menu closed and the machine runs on')
        resting = still_picture(30)
        check(resting is not None, 'the demo\'s picture stands still again after the menu')

        # X now presses the pad's B: the demo goes on to its next example.
        hold('x', 2.5)
        after = wait_for(lambda: (lambda shot: shot if differing(resting, shot) > 2000 else None)(grab()), 30, 0.1)
        after = after or grab()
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
