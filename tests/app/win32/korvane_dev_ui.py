#!/usr/bin/env python3
"""KorvaneDev.exe under Wine + Xvfb with the software video plug-in and DirectInput: the overlay UI.

First start, on the blitter demo: the screenshot command's notice shows, and Escape opens the menu over the
running picture, which becomes its grey capture (the software renderer draws no tint over it) with the notice
over it, while the machine is held; once the notice has gone the input help stays in the bottom right corner,
and holding Pause lists the menu's inputs there; its items stand in cascading columns of text, Down moves the
selection and Up brings it back; Escape goes up from the item the menu opened on to its directory, a second
Escape closes the menu and the coloured picture comes back with the machine
running on; F9 (bound to the pad overlay's emulator function in the test's configuration) shows and hides
the pad overlay. The program keeps an auto-state when it closes.
Second start, without software: the menu opens with the kind-2 question whether to go on from the
auto-state; Enter accepts, the demo comes back and the menu closes.
"""
import json
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from wine_checks import (check, close_program, demo_check_start, error_output, find_main_window,  # noqa: E402
                         log_text, program_env, type_menu_keys, wait_for, watch, wine_path, xdo)

SCREENSHOT = 32788
PAD_OVERLAY_SLOT = 43   # player 1's slot of the pad overlay's emulator function
F9_SCANCODE = 67       # the DirectInput plug-in's code of F9 (its keyboard scancode)


def grab():
    from PIL import ImageGrab
    return ImageGrab.grab(xdisplay=os.environ['DISPLAY']).convert('RGB')


def array(img):
    import numpy
    return numpy.asarray(img, dtype=numpy.int16)


def coloured(img, box=None):
    """The number of clearly coloured pixels (channels more than 40 apart), inside box when given."""
    a = array(img)
    if box:
        a = a[box[1]:box[3] + 1, box[0]:box[2] + 1]
    return int(((a.max(axis=2) - a.min(axis=2)) > 40).sum())


def changed_box(a, b, threshold=24):
    """The bounding box (x0, y0, x1, y1) and count of the pixels that differ by more than threshold."""
    import numpy
    d = numpy.abs(array(a) - array(b)).max(axis=2)
    ys, xs = numpy.nonzero(d > threshold)
    if len(xs) == 0:
        return None, 0
    return (int(xs.min()), int(ys.min()), int(xs.max()), int(ys.max())), len(xs)


def text_columns(img, box, gap=12):
    """Runs of x (start, end, lit pixels) inside box whose columns hold white text pixels, split at gaps."""
    import numpy
    a = array(img)[box[1]:box[3] + 1, box[0]:box[2] + 1]
    lit = (a.min(axis=2) > 200).sum(axis=0)
    runs, start, count, last = [], None, 0, None
    for x in numpy.nonzero(lit > 0)[0]:
        if start is None or x - last > gap:
            if start is not None and count >= 40:
                runs.append((int(start), int(last), int(count)))
            start, count = x, 0
        count += int(lit[x])
        last = x
    if start is not None and count >= 40:
        runs.append((int(start), int(last), int(count)))
    return runs


def geometry(window):
    """The window's (x, y, width, height) on the X display."""
    values = dict(line.split('=', 1) for line in xdo('getwindowgeometry', '--shell', window).stdout.split()
                  if '=' in line)
    return tuple(int(values.get(k, 0)) for k in ('X', 'Y', 'WIDTH', 'HEIGHT'))


def key(window, name):
    xdo('windowfocus', '--sync', window)
    time.sleep(0.3)
    xdo('keydown', name)
    time.sleep(0.25)
    xdo('keyup', name)


def press_until(window, name, log, line, seconds=15):
    """A key held as a person holds it: a tenth of a second at least and until the program logged one more line
    (a busy machine's turns come slower than a tap lasts), then let go; fails when the program never saw it."""
    before = log_text(log).count(line)
    xdo('windowfocus', '--sync', window, 'keydown', name)
    pressed = time.time()
    seen = wait_for(lambda: log_text(log).count(line) > before, seconds, 0.05)
    time.sleep(max(0.0, 0.1 - (time.time() - pressed)))
    xdo('keyup', name)
    check(seen is not None, '%s was seen: "%s"' % (name, line))


def main():
    a, code = demo_check_start('Korvane_Video_Software.dll', 'Korvane_Input_DirectInput.dll')
    if a is None:
        return code
    demo, runner, post, log = a.demo, a.runner_command, a.post, a.log
    userdata = os.path.join(a.bin, 'UserData')
    auto = os.path.join(userdata, '_korv_auto_state.korvauto')
    for path in (log, auto):
        if os.path.exists(path):
            os.remove(path)
    # Screenshots never overwrite: earlier runs' files go first.
    if os.path.isdir(userdata):
        for name in os.listdir(userdata):
            if name.startswith('game') and name.endswith('.tga'):
                os.remove(os.path.join(userdata, name))
    bindings = [None] * PAD_OVERLAY_SLOT + [{'Triggers': [{'B_KB': True, 'B_ID': F9_SCANCODE}]}]
    config = os.path.join(a.scratch, 'ui.korvcfg')
    with open(config, 'w') as f:
        json.dump({'KorvaneConfig': {'VideoPlugin': 'Korvane_Video_Software', 'AudioPlugin': 'Korvane_Audio_Null',
                                     'InputPlugin': 'Korvane_Input_DirectInput',
                                     'DevMode': {'PreserveState': 1},
                                     'Input': {'OLAnchor': 0, 'Device0': {'Bindings': bindings}}}}, f)
    # The menu's report says which menu keys the program saw held: each menu key waits for it to arrive.
    report = os.path.join(a.scratch, 'ui-menu.json')
    env = dict(os.environ, KORVANE_UNATTENDED='1', KORV_MENU_LAYOUT=report)
    args = ['-logging', '-localdata', '-cfgpathabs', wine_path(config)]

    def start(extra):
        errors = error_output(a.scratch, 'KorvaneDev')
        with open(errors, 'wb') as out:
            prog = subprocess.Popen(runner + [os.path.join(a.bin, 'KorvaneDev.exe')] + extra + args, cwd=a.bin,
                                    env=program_env(env), stdout=subprocess.DEVNULL, stderr=out)
        return watch(prog, errors, log)

    def close(prog):
        close_program(prog, runner + post, a.bin, env)

    # ---- First start: the demo ----
    prog = start([wine_path(demo)])
    try:
        def menu_key(name):
            type_menu_keys(prog, window, report, (name,))

        def still_picture():
            if prog.poll() is not None:
                raise AssertionError('the program left early (%d)' % prog.returncode)
            first = grab()
            time.sleep(1.0)
            second = grab()
            return second if coloured(second) > 1000 and changed_box(first, second)[1] == 0 else None
        running = wait_for(still_picture, 60, 0.5)
        check(running is not None, 'the demo\'s coloured picture is on the display')
        running.save(os.path.join(a.scratch, 'ui-running.png'))
        window = find_main_window(prog=prog)
        wx, wy, ww, wh = geometry(window)
        check(ww > 0 and wh > 0, 'the window\'s place is known (%d,%d %dx%d)' % (wx, wy, ww, wh))
        picture = changed_box(grab().point(lambda v: 0), running)[0]  # where anything is drawn

        # A notice (the screenshot command's), then Escape while it shows: the menu over the grey capture, the
        # machine held, the notice over it.
        check(subprocess.run(runner + post + [str(SCREENSHOT)], cwd=a.bin, env=env, timeout=120).returncode == 0,
              'the screenshot command was posted')
        bottom = (wx, wy + wh - 80, wx + ww - 1, wy + wh - 1)

        def light_at_bottom(img):
            b = array(img)[bottom[1]:bottom[3] + 1, bottom[0]:bottom[2] + 1]
            return int((b.min(axis=2) > 160).sum())
        check(wait_for(lambda: light_at_bottom(grab()) > 50, 5, 0.1) is not None,
              'the notice appears along the bottom of the window')
        menu_key('Escape')
        menu = wait_for(lambda: (lambda g: g if coloured(g, picture) < 50 else None)(grab()), 10)
        check(menu is not None, 'Escape turns the coloured picture grey')
        time.sleep(0.6)  # past the 300 ms crossfade
        menu = grab()
        menu.save(os.path.join(a.scratch, 'ui-menu-backdrop-notice.png'))
        box, count = changed_box(running, menu)
        check(count > 1000, 'the picture changed in place (%d pixels)' % count)
        am = array(menu)
        region = am[box[1]:box[3] + 1, box[0]:box[2] + 1]
        spread = region.max(axis=2) - region.min(axis=2)
        check((spread <= 6).mean() > 0.98, 'the captured backdrop is grey (%.3f of its pixels)' % (spread <= 6).mean())
        check(region.max() > 16, 'and not black')
        check(light_at_bottom(menu) > 50, 'the notice shows over the backdrop (%d light pixels)' % light_at_bottom(menu))
        check(wait_for(lambda: 'The menu holds the machine.' in log_text(log), 5) is not None,
              'the machine is held while the menu is open')
        check(wait_for(lambda: (lambda t: 'Notify: [' in t and 'Screenshot saved:' in t)(log_text(log)), 5) is not None,
              'the notice is logged')
        # The menu's own text may reach the bottom on the left; the notice's long path runs to the right edge.
        # What stays light in the right half is the input help ("Menu: Hold" and Pause's key), one small panel
        # in the bottom right corner, 12 UI units from both edges. A notice with a long text stays up to six
        # seconds: the picture is taken once it has gone.
        import numpy
        half = (wx + ww // 2, bottom[1], bottom[2] + 1, bottom[3] + 1)
        light_before = array(menu)[half[1]:half[3], half[0]:half[2]].min(axis=2) > 160

        def light(img):
            return array(img)[half[1]:half[3], half[0]:half[2]].min(axis=2) > 160

        previous = []

        def notice_gone(img):
            # Gone, and the light there the same in four grabs about a second long (nothing fades any more:
            # a slow machine's turns draw the fades in more time than a fast one's).
            previous.append(light(img))
            del previous[:-4]
            return (len(previous) == 4 and int((light_before & ~previous[-1]).sum()) > 50 and
                    all((p == previous[-1]).all() for p in previous))
        shown = wait_for(lambda: (lambda g: g if notice_gone(g) else None)(grab()), 30, 0.3)
        check(shown is not None, 'the notice has gone')
        shown.save(os.path.join(a.scratch, 'ui-menu-input-help.png'))
        light_now = array(shown)[half[1]:half[3], half[0]:half[2]].min(axis=2) > 160
        ys, xs = numpy.nonzero(light_now)
        check(len(xs) > 20, 'the input help stays in the bottom right corner (%d light pixels)' % len(xs))
        right, low = half[2] - half[0] - 1 - int(xs.max()), half[3] - half[1] - 1 - int(ys.max())
        line = half[3] - half[1] - int(ys.min())  # from the line's top to the window's bottom
        check(xs.min() > (half[2] - half[0]) // 3 and 4 <= right <= 40 and 4 <= low <= 40,
              'the input help is one panel in the corner (x %d..%d, %d from the right edge, %d from the bottom)'
              % (xs.min(), xs.max(), right, low))
        # While Pause (Q) is held the panel lists the menu's eight inputs and their keys: it grows upwards.
        # Held until the list shows (a busy machine draws its growth slowly), ten seconds at most.
        corner = (wx + ww // 2, wy + wh // 2, wx + ww, wy + wh)

        def list_height(img):
            ys = numpy.nonzero(array(img)[corner[1]:corner[3], corner[0]:corner[2]].min(axis=2) > 160)[0]
            return corner[3] - corner[1] - int(ys.min()) if len(ys) else 0
        xdo('windowfocus', '--sync', window)
        xdo('keydown', 'q')
        try:
            expanded = wait_for(lambda: (lambda g: g if list_height(g) > 4 * line else None)(grab()), 10, 0.1)
            expanded = expanded or grab()
        finally:
            xdo('keyup', 'q')
        expanded.save(os.path.join(a.scratch, 'ui-menu-input-help-list.png'))
        tall = list_height(expanded)
        check(tall > 4 * line, 'holding Pause shows the list of eight inputs (%d pixels tall, the line %d)' % (tall, line))

        # The menu's items are drawn in cascading columns of white text over the grey backdrop: the directories
        # in one column and the items of the open one beside it. Down moves the selection (the picture changes,
        # the columns stay) and Up brings it back.
        shown.save(os.path.join(a.scratch, 'ui-menu-columns.png'))
        inside = (wx, wy + 30, wx + ww - 1, wy + wh - 1)
        # (Gaps between words split a column's runs too; a column is a run with plenty of text.)
        columns = lambda img: [r for r in text_columns(img, inside) if r[2] >= 2000]
        runs = columns(shown)
        check(len(runs) >= 2, 'the menu shows at least two columns of text: %s' % (runs,))
        menu_key('Down')
        moved = wait_for(lambda: (lambda g: g if changed_box(shown, g)[1] > 200 else None)(grab()), 5)
        check(moved is not None, 'Down moves the selection: the menu\'s picture changes')
        time.sleep(1.0)  # the sizes and the origin settle
        moved = grab()
        moved.save(os.path.join(a.scratch, 'ui-menu-down.png'))
        check(len(columns(moved)) >= 2, 'the columns stay after the move')
        menu_key('Up')
        time.sleep(1.0)
        back_up = grab()
        check(changed_box(shown, back_up)[1] < changed_box(shown, moved)[1],
              'Up brings the selection back (the picture is closer to the first one)')

        # The menu opened on the first item of the System directory: Escape goes up to the directory and the
        # menu stays; Escape on the first level closes it and the demo runs on in colour.
        menu_key('Escape')
        time.sleep(1.0)
        check(coloured(grab(), picture) < 1000, 'the first Escape goes up one level: the menu stays over the grey picture')
        menu_key('Escape')
        back = wait_for(lambda: (lambda g: g if coloured(g, picture) > 1000 else None)(grab()), 10)
        check(back is not None, 'Escape on the first level brings the coloured picture back')
        check(wait_for(lambda: 'The menu closed: the machine runs on.' in log_text(log), 5) is not None,
              'the machine runs on after the menu closed')
        time.sleep(1.0)
        back = grab()

        # The pad overlay: F9 shows it, F9 again hides it.
        press_until(window, 'F9', log, 'Pad overlay shown.')
        overlay = wait_for(lambda: (lambda g: g if changed_box(back, g)[1] > 5000 else None)(grab()), 5)
        check(overlay is not None, 'F9 shows the pad overlay')
        time.sleep(0.5)
        overlay = grab()
        overlay.save(os.path.join(a.scratch, 'ui-pad-overlay.png'))
        obox, _ = changed_box(back, overlay)
        cx, cy = (obox[0] + obox[2]) / 2, (obox[1] + obox[3]) / 2
        check(abs(cx - (wx + ww / 2)) < ww * 0.15 and abs(cy - (wy + wh / 2)) < wh * 0.15,
              'the overlay is centred in the window (anchor 0): box %s' % (obox,))
        press_until(window, 'F9', log, 'Pad overlay hidden.')
        gone = wait_for(lambda: changed_box(back, grab())[1] < 50, 5)
        check(gone is not None, 'F9 again hides it')
        close(prog)
    finally:
        if prog.poll() is None:
            prog.kill()
    check(os.path.exists(auto), 'the running state was kept as the auto-state')

    # ---- Second start: no software, the auto-state question ----
    prog = start([])
    try:
        window = find_main_window(prog=prog)

        wx, wy, ww, wh = geometry(window)
        mx, my = wx + ww // 2, wy + wh // 2

        def prompt_shown():
            shot = grab()
            centre = array(shot)[my - 50:my + 50, mx - 200:mx + 200]
            light = int((centre.min(axis=2) > 160).sum())
            return (shot, light) if light > 30 else None
        prompt = wait_for(prompt_shown, 30, 0.5)
        check(prompt is not None, 'the kind-2 question is drawn in the middle of the window')
        prompt[0].save(os.path.join(a.scratch, 'ui-autostate-prompt.png'))
        key(window, 'Return')
        picture = (wx, wy + 30, wx + ww - 1, wy + wh - 1)
        resumed = wait_for(lambda: coloured(grab(), picture) > 1000, 30, 0.5)
        check(resumed is not None, 'Enter goes on from the auto-state: the demo\'s picture is back')
        check(wait_for(lambda: not os.path.exists(auto), 5) is not None, 'the auto-state file is used up')
        close(prog)
    finally:
        if prog.poll() is None:
            prog.kill()
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main())
    except AssertionError as e:
        print('FAILED:', e)
        sys.exit(1)
