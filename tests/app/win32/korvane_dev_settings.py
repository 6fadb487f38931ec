#!/usr/bin/env python3
"""KorvaneDev.exe under Wine + Xvfb: settings in the configuration change what the program does, the turn's
developer functions and Alt+Enter act, a main window destroyed from outside ends the program, and the About box
shows the program's version on lines that fit.

- Display: one start per row of a table of "ScreenScaling", "ScreenAnchor", "LockAspect", "ScreenAspect",
  "WidthNTSC", the HDR values and "MSAAPref"; the recording video plug-in journals the picture rectangle, the
  anchor, the HDR values and the multisample count it is handed, checked against a model of the placement.
- "RunForward": the pictures of the same rows against the headless runner's frames: with run-forward N the
  pictures shown run N frames ahead of a plain run.
- Input: the scripted input plug-in journals the analog preferences and the mouse motion it is handed; it
  reports one joystick (assigned at start) and a binding format; its script, on a clock, presses keys bound to
  player 1's developer functions (hold, frame step, fullscreen, Alt+Enter, pad overlay, reload, quit).
- A second start whose stored binding format differs: the bindings go back to the defaults (the quit key bound
  in the configuration does nothing), the format change is logged once; Alt+Enter typed with xdotool; then the
  main window's X window is destroyed from outside and the program must end.
"""
import json
import os
import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from wine_checks import (check, error_output, host_path, program_env, program_test_args,  # noqa: E402
                         run_tool, watch, wine_path)

ASPECTS = [1.0, 10 / 9, 4 / 3, 1.3833333, 1.4833333, 14 / 9, 1.6, 1.66, 16 / 9, 1.85, 2.0, 7 / 3, 8 / 3]
BACK_W, BACK_H = 640.0, 480.0  # the recording video plug-in's back buffer


def picture_size(row, lines=240):
    """Width and height of the picture before scaling (NTSC: 240 visible lines)."""
    if row.get('LockAspect', 1) == 1:
        return int(lines * ASPECTS[row.get('ScreenAspect', 2)] + 0.5), lines
    return row.get('WidthNTSC', 1280) // 4, lines


def placement(row):
    """The picture's rectangle in the back buffer: scaled by "ScreenScaling", placed by "ScreenAnchor"."""
    import math
    w, h = picture_size(row)
    mode = row.get('ScreenScaling', 0)
    taller = h / BACK_H > w / BACK_W
    if mode == 0:
        k = max(1, math.floor(BACK_H / h) if taller else math.floor(BACK_W / w))
        sw, sh = k * w, k * h
    elif 1 <= mode <= 4:
        sw, sh = mode * w, mode * h
    elif mode == 5:
        sw, sh = (math.floor(w / h * BACK_H + 0.5), BACK_H) if taller else (BACK_W, math.floor(h / w * BACK_W + 0.5))
    else:
        sw, sh = BACK_W, BACK_H
    cx, cy, right, bottom = (BACK_W - sw) / 2, (BACK_H - sh) / 2, BACK_W - sw, BACK_H - sh
    anchor = row.get('ScreenAnchor', 0)
    x, y = {0: (cx, cy), 1: (0, 0), 2: (0, bottom), 3: (right, 0), 4: (right, bottom), 5: (0, cy),
            6: (right, cy), 7: (cx, 0), 8: (cx, bottom)}[anchor]
    return [x, y, sw, sh], anchor


# Rows of the display table; "RunForward" rides along on the rows that keep the machine's visible area.
DISPLAY_ROWS = [
    {'ScreenScaling': 1, 'ScreenAnchor': 1, 'LockAspect': 1, 'ScreenAspect': 2, 'MSAAPref': 0,
     'HDRGamma': 1.0, 'HDRScale': 3.75, 'RunForward': 0},
    {'ScreenScaling': 5, 'ScreenAnchor': 8, 'LockAspect': 1, 'ScreenAspect': 8, 'MSAAPref': 3,
     'HDRGamma': 2.2, 'HDRScale': 1.5, 'RunForward': 2},
    {'ScreenScaling': 2, 'ScreenAnchor': 4, 'LockAspect': 0, 'WidthNTSC': 1000, 'MSAAPref': 4,
     'HDRGamma': 1.8, 'HDRScale': 2.0},
    {'ScreenScaling': 6, 'ScreenAnchor': 0, 'LockAspect': 1, 'ScreenAspect': 0, 'MSAAPref': 1,
     'HDRGamma': 1.0, 'HDRScale': 1.0},
]
MSAA = [0, 2, 4, 8, 16]

# Player 1's binding slots of the emulator functions.
SLOT_PAD_OVERLAY, SLOT_RELOAD, SLOT_HOLD, SLOT_STEP, SLOT_QUIT, SLOT_FULLSCREEN = 43, 46, 47, 48, 49, 50
KEYS = {SLOT_PAD_OVERLAY: 0x55, SLOT_RELOAD: 0x4C, SLOT_HOLD: 0x48, SLOT_STEP: 0x4A, SLOT_QUIT: 0x5A,
        SLOT_FULLSCREEN: 0x4B}
VK_MENU, VK_RETURN = 0x12, 0x0D


# Keys of the slots the menu needs (A, B, C, pause, the pad's four directions, the menu), which the program
# would otherwise fill from the defaults, a joystick among them.
REQUIRED_KEYS = {0: 0x41, 1: 0x53, 2: 0x44, 3: 0x51, 5: 0x26, 6: 0x28, 7: 0x25, 8: 0x27, 37: 0x1B}


def bindings():
    """Player 1's stored bindings: keys only (the developer functions among them), every other slot of the table
    empty, so that no joystick is bound when the program starts."""
    slots = [{'Triggers': []} for _ in range(max(KEYS) + 1)]
    for slot, key in list(KEYS.items()) + list(REQUIRED_KEYS.items()):
        slots[slot] = {'Triggers': [{'B_KB': True, 'B_ID': key}]}
    return slots


def lines_of(path):
    return open(path).read().split('\n')[:-1] if os.path.exists(path) else []


class Program:
    """One start of KorvaneDev on the demo with the stand-in plug-ins and a configuration of the test's own."""

    def __init__(self, a, name, groups, env_extra=None, extra_args=()):
        self.a, self.name = a, name
        self.bin = a.bin
        self.pictures = os.path.join(a.scratch, name + '-pictures.txt')
        self.calls = os.path.join(a.scratch, name + '-video.txt')
        self.inputs = os.path.join(a.scratch, name + '-input.txt')
        self.log = os.path.join(self.bin, 'debug_log.txt')
        if os.path.exists(self.log):
            os.remove(self.log)
        config = os.path.join(a.scratch, name + '.korvcfg')
        root = {'VideoPlugin': 'Korvane_Video_Null', 'AudioPlugin': 'Korvane_Audio_Null',
                'InputPlugin': 'Korvane_Input_Script'}
        root.update(groups)
        with open(config, 'w') as f:
            json.dump({'KorvaneConfig': root}, f)
        env = dict(os.environ, KORV_VIDEO_JOURNAL=self.pictures, KORV_VIDEO_CALLS=self.calls,
                   KORV_INPUT_CALLS=self.inputs, KORVANE_UNATTENDED='1')
        env.update(env_extra or {})
        self.env = env
        self.runner = [a.runner] if a.runner else []
        args = [wine_path(a.demo), '-logging', '-localdata', '-cfgpathabs', wine_path(config)] + list(extra_args)
        errors = error_output(a.scratch, name)
        with open(errors, 'wb') as out:
            self.proc = subprocess.Popen(self.runner + [os.path.join(self.bin, 'KorvaneDev.exe')] + args,
                                         cwd=self.bin, env=program_env(env), stdout=subprocess.DEVNULL, stderr=out)
        watch(self.proc, errors, self.log)

    def wait_pictures(self, count, timeout=120):
        deadline = time.time() + timeout
        while time.time() < deadline and self.proc.poll() is None:
            if len(lines_of(self.pictures)) >= count:
                return True
            time.sleep(0.2)
        return len(lines_of(self.pictures)) >= count

    def wait_input_open(self, timeout=120):
        deadline = time.time() + timeout
        while time.time() < deadline and self.proc.poll() is None:
            if 'InputOpen' in lines_of(self.inputs):
                return time.time()
            time.sleep(0.05)
        return None

    def post(self, *commands):
        done = run_tool(self.runner, os.path.join(self.bin, 'korv_post_close.exe'), commands, self.bin, self.env)
        if done.said:
            print(done.said, flush=True)
        return done.returncode == 0

    def close(self):
        if self.proc.poll() is None:
            self.post()
        try:
            return self.proc.wait(timeout=120)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return None

    def log_text(self):
        return open(self.log, encoding='utf-8', errors='replace').read() if os.path.exists(self.log) else ''


def reference_offset(shown, reference):
    """How many frames the pictures shown run ahead of the headless runner's: the largest lead of a picture over
    its own place in the sequence, each picture's frame being the first reference frame with its hash (the demo
    changes its picture in its first fields, then holds it; the runner cannot be more than two frames ahead
    before the first turn applies the setting)."""
    first = {}
    for i, h in enumerate(reference):
        first.setdefault(h, i)
    leads = [first[h] - k for k, h in enumerate(shown) if h in first]
    return max(leads) if leads and len(leads) == len(shown) else None


def display_checks(a, reference):
    offsets = {}
    for n, row in enumerate(DISPLAY_ROWS):
        video = {k: v for k, v in row.items() if k != 'RunForward'}
        system = {'RunForward': row['RunForward']} if 'RunForward' in row else {}
        p = Program(a, 'display%d' % n, {'Video': video, 'System': system})
        try:
            check(p.wait_pictures(90), 'row %d: the program shows pictures' % n)
        finally:
            code = p.close()
        check(code == 0, 'row %d: the program leaves with code 0 (%s)' % (n, code))
        calls = lines_of(p.calls)
        draws = [l.split()[1:] for l in calls if l.startswith('DrawScreen ')]
        check(draws, 'row %d: the picture was drawn' % n)
        rect = [float(v) for v in draws[-1][:4]]
        anchor = int(draws[-1][4])
        want_rect, want_anchor = placement(row)
        check(rect == [float(v) for v in want_rect] and anchor == want_anchor,
              'row %d %s: the picture at %s anchor %d (model %s anchor %d)'
              % (n, video, rect, anchor, want_rect, want_anchor))
        frames = [l.split()[1:] for l in calls if l.startswith('BeginFrame ')]
        check(frames and [float(v) for v in frames[-1]] == [round(row['HDRGamma'], 3), round(row['HDRScale'], 3)],
              'row %d: the HDR gamma and scale reach the frame (%s)' % (n, frames[-1] if frames else None))
        samples = [int(l.split()[1]) for l in calls if l.startswith('SetMultisample ')]
        check(samples[:1] == [MSAA[row['MSAAPref']]] and len(set(samples)) == 1,
              'row %d: "MSAAPref" %d asks for %d samples, once (%s)' % (n, row['MSAAPref'], MSAA[row['MSAAPref']],
                                                                       samples))
        if 'RunForward' in row:
            shown = [l for l in lines_of(p.pictures)[:80]]
            offsets[row['RunForward']] = reference_offset(shown, reference)
    check(None not in offsets.values(), 'the pictures are the headless runner\'s frames (%s)' % offsets)
    check(offsets[2] - offsets[0] == 2,
          'with "RunForward" 2 the pictures run two frames ahead of a plain run (offsets %s)' % offsets)


def input_checks(a):
    # One step a second from the plug-in's opening: the demo runs, then the keys come one by one.
    steps = [''] * 8 + ['%d' % KEYS[SLOT_HOLD], '', '%d' % KEYS[SLOT_STEP], '', '%d' % KEYS[SLOT_HOLD], '',
                        '%d' % KEYS[SLOT_FULLSCREEN], '', '%d,%d' % (VK_MENU, VK_RETURN), '',
                        '%d' % KEYS[SLOT_PAD_OVERLAY], '', '%d' % KEYS[SLOT_RELOAD], '', '', '', '',
                        '%d' % KEYS[SLOT_QUIT], '']
    groups = {'Input': {'AnalDeadMice': 0.4, 'AnalToDigi': 0.6, 'AnalExpo': 1.5, 'MouseInput': 1, 'MouseThresh': 0.5,
                        'AutoAssign': 1, 'InputPluginVer': 3, 'Device0': {'Bindings': bindings()}},
              'Video': {'DisplayMode': 1}}
    env = {'KORV_STANDIN_stepms': '1000', 'KORV_STANDIN_script': ';'.join(steps), 'KORV_STANDIN_format': '3',
           'KORV_STANDIN_joysticks': '1'}
    p = Program(a, 'input', groups, env, ['-bginput'])
    counts = {}
    try:
        opened = p.wait_input_open()
        check(opened is not None, 'the input plug-in opened')
        check(p.wait_pictures(20), 'the demo runs')
        # The mouse, held inside the window, moves right: its motion reaches the plug-in.
        for _ in range(6):
            subprocess.run(['xdotool', 'mousemove_relative', '--', '40', '0'], check=False)
            time.sleep(0.15)

        def count_at(t):
            while time.time() < opened + t:
                time.sleep(0.05)
            return len(lines_of(p.pictures))
        # Hold at 8 s, frame step at 10 s, hold off at 12 s (sampled half a step after each).
        counts = {t: count_at(t) for t in (8.6, 9.6, 10.6, 11.6, 12.8, 13.8)}
        code = p.proc.wait(timeout=60)
    finally:
        if p.proc.poll() is None:
            p.proc.kill()
    check(code == 0, 'the quit function closes the program with code 0 (%s)' % code)
    text = p.log_text()
    inputs = lines_of(p.inputs)
    check('InputSetAnalogConfig 0.400 0.600 1.500' in inputs,
          'the analog settings reach the input plug-in (%s)' % [l for l in inputs if 'Analog' in l])
    motion = [l.split() for l in inputs if l.startswith('InputSetMouseState ')]
    check(motion and sum(float(m[1]) for m in motion) > 0 and all(m[4] == '0.500' for m in motion),
          'the mouse motion reaches the input plug-in with "MouseThresh" (%d records)' % len(motion))
    check('Joystick 0 assigned to player' in text, 'the joystick present at start is assigned')
    check('Format change across input plugins' not in text, 'an unchanged binding format keeps the bindings')
    check(counts[8.6] == counts[9.6], 'the hold function stops the machine (%s)' % counts)
    check(counts[10.6] == counts[9.6] + 1 and counts[11.6] == counts[10.6],
          'the frame step runs one frame and holds again (%s)' % counts)
    check(counts[13.8] > counts[12.8], 'the hold function lets the machine run again (%s)' % counts)
    events = ['Developer function: hold on.', 'Developer function: frame step.', 'Developer function: hold off.',
              'Fullscreen toggled: display mode 0.', 'Fullscreen toggled: display mode 1.',
              'Pad overlay shown.', 'Developer function: reload.',
              'Developer function: quit.', 'Shut down.']
    positions = [text.find(e) for e in events]
    for e, pos in zip(events, positions):
        check(pos >= 0, 'the log holds "%s"' % e)
    check(positions == sorted(positions), 'the functions acted in the order pressed')
    check(text.count('Fullscreen toggled') == 2, 'each press toggles fullscreen once')
    check(text.count('Start-up: opened') == 1 and text.count('Developer function: reload.') == 1,
          'one reload')


def window_checks(a):
    steps = [''] * 3 + ['%d' % KEYS[SLOT_QUIT]] + ['']
    groups = {'Input': {'InputPluginVer': 1, 'Device0': {'Bindings': bindings()}}, 'Video': {'DisplayMode': 1}}
    env = {'KORV_STANDIN_stepms': '1000', 'KORV_STANDIN_script': ';'.join(steps), 'KORV_STANDIN_format': '3',
           'KORV_STANDIN_keyboard': '0'}
    p = Program(a, 'window', groups, env, ['-bginput'])
    try:
        check(p.wait_pictures(30), 'the demo runs')
        time.sleep(5.0)
        check(p.proc.poll() is None, 'a quit key bound for another binding format does nothing')
        # Alt+Enter on the keyboard, held across turns.
        found = subprocess.run(['xdotool', 'search', '--name', '^Korvane$'], capture_output=True, text=True)
        windows = found.stdout.split()
        check(windows, 'the main window is on the X display')
        subprocess.run(['xdotool', 'windowfocus', '--sync', windows[-1]], check=False)
        for keys in (['keydown', 'alt'], ['keydown', 'Return'], ['sleep', '0.3'], ['keyup', 'Return'],
                     ['keyup', 'alt']):
            subprocess.run(['xdotool'] + keys, check=False)
        time.sleep(1.5)
        text = p.log_text()
        check(text.count('Fullscreen toggled: display mode 0.') == 1, 'Alt+Enter typed on the keyboard toggles once')
        # The X window of the main window destroyed by another client.
        found = subprocess.run(['xdotool', 'search', '--name', '^Korvane$'], capture_output=True, text=True)
        for w in found.stdout.split():
            subprocess.run(['xdotool', 'windowclose', w], check=False)
        try:
            code = p.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            code = None
        check(code is not None, 'the program ends when its window is destroyed from outside (%s)' % code)
    finally:
        if p.proc.poll() is None:
            p.proc.kill()
    text = p.log_text()
    check(text.count('Format change across input plugins, resetting device mappings.') == 1,
          'a changed binding format resets the bindings, logged once')
    check('Developer function: quit.' not in text, 'the reset bindings have no quit key')


def about_checks(a):
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..')
    header = open(os.path.join(root, 'app', 'state', 'state_container.h')).read()
    version = re.search(r'kKorvBuildVersion = "([^"]+)"', header).group(1)
    runner = [a.runner] if a.runner else []
    fit = run_tool(runner, os.path.join(a.bin, 'korv_about_fit.exe'),
                   [wine_path(os.path.join(a.bin, 'KorvaneDev.exe'))], a.bin)
    print(fit.stdout, end='')
    check(fit.returncode == 0, 'every line of the About box fits' + (' (%s)' % fit.said if fit.said else ''))
    p = Program(a, 'about', {})
    try:
        check(p.wait_pictures(5), 'the program runs')
        check(p.post('104'), 'the About command was posted')
        time.sleep(1.0)
    finally:
        code = p.close()
    check(code == 0, 'the program leaves with code 0')
    check('About: Korvane, Version %s' % version in p.log_text(),
          'the About box shows the version the program writes into its states (%s)' % version)


def main():
    a = program_test_args()
    if a is None:
        return 1
    a.demo = os.path.join(host_path(a.testdata), 'console-sdk', 'blitcook.cof')
    runner = [a.runner] if a.runner else []
    hashes = os.path.join(a.scratch, 'headless.txt')
    done = run_tool(runner, os.path.join(a.bin, 'korvane-headless.exe'),
                    [wine_path(a.demo), '--fields', '200', '--frame-hashes', wine_path(hashes)], a.bin, timeout=300)
    # what the runner and Wine said, for the reader of a failure
    check(done.returncode == 0,
          'the headless runner made the reference frames' + (' (%s)' % done.said if done.said else ''))
    reference = lines_of(hashes)
    about_checks(a)
    display_checks(a, reference)
    input_checks(a)
    window_checks(a)
    return 0


if __name__ == '__main__':
    sys.exit(main())
