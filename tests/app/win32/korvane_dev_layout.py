#!/usr/bin/env python3
"""KorvaneDev.exe under Wine + Xvfb: the menu's texts can be read at the window sizes a user gets.

The program writes the rectangles of the menu texts it draws, the input help panel, the prompt box and the
touch UI's pointer to the file "KORV_MENU_LAYOUT" names. Starts on the blitter demo in a 640 x 480, a 960 x 720
and a 1280 x 1024 window walk the menu with keys through the pages of the main directories, open the display
list and the About box, and at each stop check what a person would see: every text lies whole on the screen,
no text lies over another or under the input help panel, the selected item's label (or its open list) is
drawn, the About box lies on the screen. A first start on a cut-off executable with the touch UI on checks the
notice of the file that did not open and the pointer drawn where the mouse moves it; a start with a scripted pad
checks that the input help draws a pad control as its icon. A screenshot of each size's About box, and of any
stop whose check failed, is left in the scratch folder.
"""
import argparse
import json
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from wine_checks import (check, find_main_window, log_text, menu_report, missing_plugin, program_test_args,  # noqa: E402
                         settled_report as settled, start_program, stop_program, type_menu_keys, wait_for,
                         wine_path, xdo)

SLACK = 1.0  # half a unit of ink past an edge is rounding
TOUCH = 2.5  # a descender that reaches the next line's top (a label and its description) is still read


def overlap(a, b):
    return a[0] < b[2] - SLACK and b[0] < a[2] - SLACK and a[1] < b[3] - TOUCH and b[1] < a[3] - TOUCH


def check_readable(r, where, list_open=False):
    w, h = r['width'], r['height']
    texts = r['texts']
    check(len(texts) > 0, '%s: the menu draws texts' % where)
    outside = [t[5] for t in texts if t[0] < -SLACK or t[1] < -SLACK or t[2] > w + SLACK or t[3] > h + SLACK]
    check(not outside, '%s: every text lies whole on the %gx%g screen %s' % (where, w, h, outside[:3]))
    crossing = [(a[5], b[5]) for i, a in enumerate(texts) for b in texts[i + 1:] if overlap(a, b)]
    check(not crossing, '%s: no text lies over another %s' % (where, crossing[:3]))
    hx, hy, hw, hh = r['help']
    if hw > 0:
        under = [t[5] for t in texts if overlap(t, (hx, hy, hx + hw, hy + hh))]
        check(not under, '%s: no text lies under the input help panel %s' % (where, under[:3]))
    sel = r['selection']
    if sel and not list_open:
        check(any(sel in t[5] for t in texts), '%s: the selected item "%s" is drawn' % (where, sel))
    if list_open:
        # The list stands where the menu moved to make room for it; its rows are the selected item's texts.
        rows = [t for t in texts if t[4] == r['selection_node']]
        check(len(rows) > 0, '%s: the open list\'s rows are drawn (%d)' % (where, len(rows)))


def shot(path):
    subprocess.run(['import', '-window', 'root', path], check=False, timeout=60)


def prepare_start(a, name, extra, width, height):
    """The configuration of one start (software video, DirectInput, a window of width x height, plus extra
    sections), the report and log files cleared, and the environment that asks for the layout report.
    Answers (report path, configuration path, log path, environment, the window-close command)."""
    layout = os.path.join(a.scratch, 'layout-%s.json' % name)
    config = os.path.join(a.scratch, 'layout-%s.korvcfg' % name)
    settings = {'VideoPlugin': 'Korvane_Video_Software', 'AudioPlugin': 'Korvane_Audio_Null',
                'InputPlugin': 'Korvane_Input_DirectInput',
                'Video': {'DisplayMode': 1, 'DisplayWidth': width, 'DisplayHeight': height}}
    settings.update(extra)
    with open(config, 'w') as f:
        json.dump({'KorvaneConfig': settings}, f)
    log = os.path.join(a.bin, 'debug_log.txt')
    for p in (log, layout):
        if os.path.exists(p):
            os.remove(p)
    env = dict(os.environ, KORVANE_UNATTENDED='1', KORV_MENU_LAYOUT=layout)
    runner = [a.runner] if a.runner else []
    post = runner + [os.path.join(a.bin, 'korv_post_close.exe')]
    return layout, config, log, env, post


def run_size(a, demo, width, height):
    where_size = '%dx%d' % (width, height)
    layout, config, log, env, post = prepare_start(a, where_size, {}, width, height)
    prog = start_program(a, demo, config, env)
    try:
        window = find_main_window()
        check(wait_for(lambda: 'Start-up: entering the main loop' in log_text(log), 90) is not None,
              '%s: the program started' % where_size)
        # The first menu reports come once the UI runs its turns: keys typed before would go unseen.
        check(settled(layout, -1, 60) is not None, '%s: the UI reports its layout' % where_size)

        def keys(*names):
            try:
                type_menu_keys(prog, window, layout, names)
            except AssertionError as e:
                raise AssertionError('%s: %s' % (where_size, e))

        def stop(name, *typed, list_open=False):
            before = menu_report(layout)
            keys(*typed)
            r = settled(layout, before['frame'] if before else -1)
            check(r is not None, '%s %s: the menu reports its layout' % (where_size, name))
            try:
                check_readable(r, '%s %s' % (where_size, name), list_open)
            except AssertionError:
                # What a person saw at the stop that failed, for the one who reads the failure.
                shot(os.path.join(a.scratch, 'layout-%s-%s.png' % (where_size, name)))
                raise
            return r

        held = log_text(log).count('The menu holds the machine.')
        keys('Escape')
        check(wait_for(lambda: log_text(log).count('The menu holds the machine.') > held, 20) is not None,
              '%s: Escape opens the menu' % where_size)
        stop('resume')

        # The walk goes by what the report says is selected, not by counting keys.
        def now():
            r = menu_report(layout)
            return settled(layout, r['frame'] if r else -1)

        def to_root():
            for _ in range(6):
                r = now()
                if r and r['menu'] and r['depth'] <= 1:
                    return r
                keys('Escape')
            raise AssertionError('%s: Escape did not reach the main directories' % where_size)

        def select(name, tries=40):
            # Each key waits until the program saw it let go, so the latest report holds its selection.
            for _ in range(tries):
                r = wait_for(lambda: menu_report(layout), 10, 0.02)
                if r and r['selection'] == name:
                    return r
                keys('Down')
            raise AssertionError('%s: "%s" was not reached with Down' % (where_size, name))

        def page(title, steps):
            to_root()
            select(title, 12)
            stop(title.lower(), 'Return')
            check(now()['depth'] >= 2, '%s: %s opens its page' % (where_size, title))
            for i in range(steps):
                stop('%s-%d' % (title.lower(), i), 'Down', 'Down')

        stop('root', 'Escape')
        # Video: the display pages with long values, and the resolution list beside its item.
        page('Video', 6)
        select('Screen resolution')
        stop('video-resolution')
        stop('resolution-list', 'Return', list_open=True)
        stop('video-back', 'Escape')
        check(now()['selection'] == 'Screen resolution', '%s: Escape closes the list' % where_size)
        page('Audio', 3)
        page('Input', 3)
        page('Emulation', 4)
        # The About box over the information page: the prompt is opaque, the page does not show through.
        page('Information', 0)
        select('About')
        r = stop('about', 'Return')
        px, py, pw, ph = r['prompt']
        check(pw > 0, '%s: the About box is open' % where_size)
        check(px >= 0 and py >= 0 and px + pw <= r['width'] and py + ph <= r['height'],
              '%s: the About box lies on the screen' % where_size)
        shot(os.path.join(a.scratch, 'layout-%s-about.png' % where_size))
        keys('Escape')
        check(wait_for(lambda: (lambda q: q and q['prompt'][2] == 0)(menu_report(layout)), 20) is not None,
              '%s: Escape closes the About box' % where_size)
    finally:
        stop_program(prog, post, a.bin, env)


def run_cut_file_and_pointer(a, demo):
    """A cut-off executable is refused with the notice of a file that does not open; the touch UI draws its
    pointer, and the mouse moves it."""
    cut = os.path.join(a.scratch, 'blitcook_cut.cof')
    with open(demo, 'rb') as f:
        data = f.read(20000)
    with open(cut, 'wb') as f:
        f.write(data)
    layout, config, log, env, post = prepare_start(a, 'touch', {'Input': {'TouchUI': 1, 'TouchOverlay': 1}}, 960, 720)
    prog = start_program(a, cut, config, env)
    try:
        window = find_main_window()
        check(wait_for(lambda: 'Start-up: entering the main loop' in log_text(log), 90) is not None,
              'touch: the program started')
        text = log_text(log)
        check('The executable is cut off' in text, 'the cut-off executable is refused (%s)' % cut)
        check(wait_for(lambda: 'Could not open: ' in log_text(log), 20) is not None,
              'a notice names the file that did not open')
        shot(os.path.join(a.scratch, 'layout-cut-file.png'))

        xdo('windowfocus', '--sync', window)
        first = wait_for(lambda: (menu_report(layout) or {}).get('pointer', [0, 0, 0, 0])[2] > 0 and menu_report(layout), 30)
        check(first is not None, 'the touch UI draws its pointer')
        shot(os.path.join(a.scratch, 'layout-pointer-1.png'))
        # The system cursor is held at the window's centre: each move from there is motion of the pointer.
        for _ in range(6):
            xdo('windowfocus', '--sync', window)
            xdo('mousemove_relative', '--', '-30', '-20')
            time.sleep(0.3)
        moved = wait_for(lambda: (lambda r: r and r['pointer'][2] > 0 and
                                  r['pointer'][0] < first['pointer'][0] - 20 and r)(menu_report(layout)), 20)
        shot(os.path.join(a.scratch, 'layout-pointer-2.png'))
        check(moved is not None, 'the mouse moves the drawn pointer (from %s to %s)'
              % (first['pointer'][:2], (menu_report(layout) or {}).get('pointer')))
    finally:
        stop_program(prog, post, a.bin, env)


def light_blobs(img, threshold=170):
    """The connected areas of light pixels (every channel above threshold) of an image array, as (x0, y0, x1,
    y1, pixels)."""
    import numpy
    light = img.min(axis=2) > threshold
    seen = numpy.zeros_like(light)
    h, w = light.shape
    blobs = []
    for y in range(h):
        for x in range(w):
            if not light[y, x] or seen[y, x]:
                continue
            stack, box, count = [(y, x)], [x, y, x, y], 0
            seen[y, x] = True
            while stack:
                cy, cx = stack.pop()
                count += 1
                box = [min(box[0], cx), min(box[1], cy), max(box[2], cx), max(box[3], cy)]
                for ny, nx in ((cy + 1, cx), (cy - 1, cx), (cy, cx + 1), (cy, cx - 1)):
                    if 0 <= ny < h and 0 <= nx < w and light[ny, nx] and not seen[ny, nx]:
                        seen[ny, nx] = True
                        stack.append((ny, nx))
            blobs.append((box[0], box[1], box[2], box[3], count))
    return blobs


def run_pad_icon(a, demo):
    """A pad control in the input help is drawn as its icon. No game pad exists under Wine, so the scripted
    input stand-in offers one, mapped like a controller, and names its controls by their elements' icon
    markers as the real plug-ins do (their names are checked with synthetic devices in dinput_tests and
    sdl2_core_tests). Its script holds the menu key; the help line "Menu: Hold <pad's Back> / Key 1" must show
    the Back icon (a light rounded pill, a solid area no letter makes), not its marker's characters."""
    import numpy
    from PIL import Image
    layout, config, log, env, post = prepare_start(a, 'pad-icon', {'InputPlugin': 'Korvane_Input_Script'}, 960, 720)
    env.update({'KORV_STANDIN_joysticks': '1', 'KORV_STANDIN_glyphnames': '1', 'KORV_STANDIN_stepms': '1000',
                'KORV_STANDIN_script': ';'.join([''] * 6 + ['51'] * 2 + [''])})
    runner = [a.runner] if a.runner else []
    prog = subprocess.Popen(runner + [os.path.join(a.bin, 'KorvaneDev.exe'), wine_path(demo), '-logging', '-localdata',
                                      '-bginput', '-cfgpathabs', wine_path(config)],
                            cwd=a.bin, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = find_main_window()
        report = wait_for(lambda: (lambda r: r and r.get('menu') and r['help'][2] > 0 and r)(menu_report(layout)), 90)
        check(report is not None, 'pad icon: the script\'s menu key opened the menu with its input help')
        time.sleep(1.0)
        path = os.path.join(a.scratch, 'layout-pad-icon.png')
        shot(path)
        values = dict(line.split('=', 1) for line in xdo('getwindowgeometry', '--shell', window).stdout.split()
                      if '=' in line)
        wx, wy, ww, wh = (int(values[k]) for k in ('X', 'Y', 'WIDTH', 'HEIGHT'))
        sx, sy = ww / report['width'], wh / report['height']
        hx, hy, hw, hh = report['help']
        img = numpy.asarray(Image.open(path).convert('RGB'), dtype=numpy.int16)
        panel = img[wy + int(hy * sy):wy + int((hy + hh) * sy) + 1, wx + int(hx * sx):wx + int((hx + hw) * sx) + 1]
        blobs = light_blobs(panel)
        solid = [b for b in blobs if b[2] - b[0] >= 12 and b[3] - b[1] >= 7 and
                 b[4] > 0.5 * (b[2] - b[0] + 1) * (b[3] - b[1] + 1)]
        check(solid, 'the pad control is drawn as its icon: a solid light pill in the help line (%d light areas, the '
              'largest %s)' % (len(blobs), sorted(blobs, key=lambda b: -b[4])[:3]))
        check('cglyph' not in json.dumps(menu_report(layout) or {}), 'no menu text shows the marker')
    finally:
        stop_program(prog, post, a.bin, env)


def main():
    a = program_test_args(argparse.ArgumentParser())
    if a is None:
        return 1
    missing = missing_plugin(a.bin, 'Korvane_Video_Software.dll', 'Korvane_Input_DirectInput.dll')
    if missing:
        print('no %s built' % missing)
        return 0
    demo = os.path.join(a.testdata, 'console-sdk', 'blitcook.cof')
    run_cut_file_and_pointer(a, demo)
    run_pad_icon(a, demo)
    for width, height in ((640, 480), (960, 720), (1280, 1024)):
        run_size(a, demo, width, height)
    return 0


if __name__ == '__main__':
    sys.exit(main())
