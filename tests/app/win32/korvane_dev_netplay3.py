#!/usr/bin/env python3
"""Three KorvaneDev.exe processes (Wine + Xvfb) in one state-synchronised netplay session with rollback.

The host starts the blitter demo with "-netlisten" and "NetRewind" 1, two clients the same demo with
"-netconnect 127.0.0.1", on one free port, with the real Winsock plug-in; each client runs from its own copy of
the program folder (its own log and user data). Both clients join and load the host's state; the three
windows, side by side, show the same picture. A key held in the host's window moves all three pictures on
alike. Then the third program is closed (its close box, by the window at its place): the host says it left,
and the two left stay in step: the same picture, and a key held in the host's window again moves both alike.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tools'))
from wine_checks import check, program_test_args, screenshot, wait_for, wine_path  # noqa: E402
sys.path.insert(0, HERE)
from korvane_dev_netplay import (SessionProgram, free_port, geometry, hold_in_window, kill_all, read,  # noqa: E402
                                 report_path, windows)
import korvane_dev_netplay  # noqa: E402

WIDTH, HEIGHT = 400, 300
XS = (0, 427, 854)


def main():
    a = program_test_args(argparse.ArgumentParser())
    if a is None:
        return 1
    if not os.path.exists(os.path.join(a.bin, 'Plugins', 'Korvane_Video_OpenGL.dll')):
        print('no OpenGL plug-in built')
        return 0
    import numpy
    import PIL.Image
    runner = [a.runner] if a.runner else []
    demo = os.path.join(a.testdata, 'console-sdk', 'blitcook.cof')
    bins = [a.bin]

    for i in (1, 2):
        copy = os.path.join(a.scratch, 'client%d-bin' % i)
        korvane_dev_netplay.copy_program(a.bin, copy)
        bins.append(copy)
    logs = [os.path.join(b, 'debug_log.txt') for b in bins]
    for path in (logs[0], report_path(a.bin)):
        if os.path.exists(path):
            os.remove(path)
    port = free_port()
    env = dict(os.environ, KORVANE_UNATTENDED='1', KORV_WINE_BUILD_DIR=os.path.dirname(os.path.abspath(a.bin)))
    common = ['-logging', '-localdata', '-netport', str(port)]
    korvane_dev_netplay.WIDTH, korvane_dev_netplay.HEIGHT = WIDTH, HEIGHT
    # The host reads the real keyboard (its S key is the pad's B, which moves the demo on) and allows rollback.
    cfgs = [korvane_dev_netplay.config(os.path.join(a.scratch, 'host.korvcfg'), 'Host',
                                       {'InputPlugin': 'Korvane_Input_DirectInput'})]
    for i in (1, 2):
        cfgs.append(korvane_dev_netplay.config(os.path.join(a.scratch, 'client%d.korvcfg' % i), 'Guest%d' % i, {}))
    with open(cfgs[0]) as f:
        text = f.read()
    with open(cfgs[0], 'w') as f:
        f.write(text.replace('"NetNoPause": 1', '"NetNoPause": 1, "NetRewind": 1'))
    procs = []

    def start(i, role):
        procs.append(SessionProgram(
            a, runner + [os.path.join(bins[i], 'KorvaneDev.exe'), wine_path(demo)] + role +
            ['-windowx', str(XS[i]), '-windowy', '0', '-cfgpathabs', wine_path(cfgs[i])] + common,
            bins[i], env, 'client %d' % i if i else 'host'))

    try:
        start(0, ['-netlisten'])
        check(procs[0].wait_line('Netplay: listen on port %d opened.' % port, 90), 'the host listens on port %d' % port)
        for i in (1, 2):
            start(i, ['-netconnect', '127.0.0.1'])
            check(procs[i].wait_line('Netplay: connect on port %d opened.' % port, 90),
                  'client %d connects to 127.0.0.1:%d' % (i, port))
            check(wait_for(lambda: 'Guest%d' % i in read(logs[0]) and read(logs[0]).count('has joined') >= i, 60),
                  'the host sees client %d join' % i)
        for i in (1, 2):
            check(wait_for(lambda: re.search(r"Netplay: the host's state of \d+ bytes was loaded", read(logs[i])), 90),
                  "client %d loaded the host's state" % i)
        for p in procs:
            check(p.poll() is None, 'all three programs still run')

        check(wait_for(lambda: len(windows()) >= 3, 30), 'three program windows are on the display')
        boxes = sorted(geometry(w) for w in windows()[-3:])
        for left, right in zip(boxes, boxes[1:]):
            check(left[0] + left[2] <= right[0], 'the windows do not overlap (%s)' % (boxes,))
        w, h = min(b[2] for b in boxes), min(b[3] for b in boxes)
        host_window = [win for win in windows()[-3:] if geometry(win)[0] == boxes[0][0]][0]

        def pictures(count):
            shot = screenshot().astype(numpy.int16)
            return shot, [shot[b[1]:b[1] + h, b[0]:b[0] + w] for b in boxes[:count]]

        def differing(x, y):
            return int((numpy.abs(x - y).max(axis=2) > 24).sum())

        def worst(pics):
            return max(differing(pics[0], p) for p in pics[1:])

        def alike(count, name):
            """Waits until the pictures stand still and match; answers the first one."""
            diff, pics = None, None
            deadline = time.time() + 30
            while time.time() < deadline:
                shot, pics = pictures(count)
                diff = worst(pics)
                if pics[0].max() > 64 and diff < w * h // 500:
                    break
            PIL.Image.fromarray(shot.astype(numpy.uint8)).save(os.path.join(a.scratch, name + '.png'))
            check(diff < w * h // 500, 'the %d programs show the same picture (%s pixels differ of %dx%d)'
                  % (count, diff, w, h))
            return pics[0]

        def key_moves_all(count, name):
            """B held in the host's window: the host's input reaches every machine, so all pictures move on
            alike. Held again (up to three times) when the click had not yet made the host's window Wine's
            foreground window."""
            before = alike(count, name + '-before')
            moved, diff, changed = False, None, 0
            for _ in range(3):
                hold_in_window(host_window, w, h, 's', 2.5, report_path(a.bin))
                deadline = time.time() + 15
                while not moved and time.time() < deadline:
                    shot, pics = pictures(count)
                    diff, changed = worst(pics), differing(before, pics[0])
                    # The demo's picture stands still between presses, and some of its examples differ from
                    # the one before only in a row of small sprites (about 750 pixels of these windows).
                    moved = changed > w * h // 1000 and diff < w * h // 500
                if moved:
                    break
            PIL.Image.fromarray(shot.astype(numpy.uint8)).save(os.path.join(a.scratch, name + '.png'))
            check(moved, "a key held in the host's window moves the %d pictures on alike (%d pixels changed, %s "
                  "differ)" % (count, changed, diff))

        key_moves_all(3, 'three')

        # The third program closes as its close box does; the host hears it leave.
        third = boxes[2]
        post = [os.path.join(a.bin, 'korv_post_close.exe'), '@%d,%d' % (third[0] + w // 2, third[1] + h // 2)]
        subprocess.run(runner + post, cwd=a.bin, env=env, timeout=120)
        check(wait_for(lambda: procs[2].poll() is not None, 60) and procs[2].poll() == 0,
              'the third program closed with code 0 (%s)' % procs[2].poll())
        check(wait_for(lambda: 'Guest2' in read(logs[0]) and 'has left' in read(logs[0]), 60),
              'the host says the third player left')
        for p in procs[:2]:
            check(p.poll() is None, 'the host and the first client still run')
        key_moves_all(2, 'two')

        for i in (0, 1):
            subprocess.run(runner + [os.path.join(a.bin, 'korv_post_close.exe'),
                                     '@%d,%d' % (boxes[i][0] + w // 2, boxes[i][1] + h // 2)],
                           cwd=a.bin, env=env, timeout=120)
            check(wait_for(lambda: procs[i].poll() is not None, 60) and procs[i].poll() == 0,
                  'program %d closed with code 0 (%s)' % (i, procs[i].poll()))
    finally:
        kill_all(procs)
        # The copies are large; the pictures and logs of a failed run stay.
        for b in bins[1:]:
            for name in os.listdir(b):
                if name != 'debug_log.txt':
                    path = os.path.join(b, name)
                    shutil.rmtree(path, ignore_errors=True) if os.path.isdir(path) else os.remove(path)
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main())
    except AssertionError as e:
        print('FAILED:', e)
        sys.exit(1)
