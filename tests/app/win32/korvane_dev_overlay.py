#!/usr/bin/env python3
"""KorvaneDev.exe under Wine + Xvfb with the OpenGL plug-in: the status overlay's notices and touch input.

The blitter demo's picture stands still after its first fields. The screenshot command's notice ("Screenshot
saved: ...") must appear on the X display in the UI's notification panel along the bottom edge (a dark box
with light text, nothing else on the screen changing) and be gone once it expired (three seconds, and up to
three more for a long text). With "TouchUI" on the main window is
registered for touch input, which Wine 8 refuses (not implemented), so a posted WM_TOUCH can only be checked
to be taken without harm: the records and queues themselves are checked natively (app_input_tests).
"""
import argparse
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from wine_checks import check, close_program, program_test_args, start_program, wait_for  # noqa: E402

SCREENSHOT = 32788
WM_TOUCH = 0x240


def grab():
    from PIL import ImageGrab
    return ImageGrab.grab(xdisplay=os.environ['DISPLAY']).convert('RGB')


def differences(a, b):
    """The pixels (x, y) where two screen images differ by more than 24 in a channel."""
    import numpy
    d = numpy.abs(numpy.asarray(a, dtype=numpy.int16) - numpy.asarray(b, dtype=numpy.int16)).max(axis=2)
    ys, xs = numpy.nonzero(d > 24)
    return list(zip(xs.tolist(), ys.tolist()))


def main():
    a = program_test_args(argparse.ArgumentParser())
    if a is None:
        return 1
    if not os.path.exists(os.path.join(a.bin, 'Plugins', 'Korvane_Video_OpenGL.dll')):
        print('no OpenGL plug-in built')
        return 0
    demo = os.path.join(a.testdata, 'console-sdk', 'blitcook.cof')
    runner = [a.runner] if a.runner else []
    log = os.path.join(a.bin, 'debug_log.txt')
    if os.path.exists(log):
        os.remove(log)
    # Screenshots never overwrite: earlier runs' files go first.
    userdata = os.path.join(a.bin, 'UserData')
    if os.path.isdir(userdata):
        for name in os.listdir(userdata):
            if name.startswith('game') and name.endswith('.tga'):
                os.remove(os.path.join(userdata, name))
    config = os.path.join(a.scratch, 'overlay.korvcfg')
    with open(config, 'w') as f:
        f.write('{"KorvaneConfig": {"VideoPlugin": "Korvane_Video_OpenGL", "AudioPlugin": "Korvane_Audio_Null", '
                '"InputPlugin": "Korvane_Input_Script", "Input": {"TouchUI": 1}}}')
    env = dict(os.environ, KORVANE_UNATTENDED='1')
    post = [os.path.join(a.bin, 'korv_post_close.exe')]
    prog = start_program(a, demo, config, env)
    try:
        # The picture is up and stands still: two grabs a second apart agree and show more than black.
        import numpy
        still = None
        for _ in range(30):
            time.sleep(1.0)
            if prog.poll() is not None:
                raise AssertionError('the program left early (%d)' % prog.returncode)
            first = grab()
            time.sleep(1.0)
            second = grab()
            if numpy.asarray(second).max() > 64 and not differences(first, second):
                still = second
                break
        check(still is not None, 'the demo\'s picture stands still on the display')
        W, H = still.size

        # The screenshot command's notice: grabbed while it shows, then after it expired.
        check(subprocess.run(runner + post + [str(SCREENSHOT)], cwd=a.bin, env=env, timeout=120).returncode == 0,
              'the screenshot command was posted')
        posted = time.time()
        shown, changed = None, []
        # The command is taken at the machine's next frame, which a busy machine may draw seconds later.
        while time.time() - posted < 15.0:
            shot = grab()
            changed = differences(still, shot)
            if len(changed) > 100:
                shown, appeared = shot, time.time()
                break
            time.sleep(0.1)
        check(shown is not None, 'a notice appears after the screenshot command (%d pixels changed)' % len(changed))
        # The panel fades in: under load the first grab can catch it half drawn, so wait until two grabs agree.
        settle = time.time()
        while time.time() - settle < 2.0:
            time.sleep(0.15)
            shot = grab()
            if not differences(shown, shot):
                break
            shown = shot
        changed = differences(still, shown)
        shown.save(os.path.join(a.scratch, 'notice-shown.png'))
        still.save(os.path.join(a.scratch, 'notice-before.png'))
        xs = [p[0] for p in changed]
        ys = [p[1] for p in changed]
        # The panel runs 4 units in from the left, right and bottom edges; a long path wraps inside it.
        check(min(xs) <= 8 and max(xs) >= W - 12 and max(ys) >= H - 12 and min(ys) > H - 120,
              'only a panel along the bottom changes (x %d..%d, y %d..%d of %dx%d)'
              % (min(xs), max(xs), min(ys), max(ys), W, H))
        ps, pn = still.load(), shown.load()
        light = sum(1 for x, y in changed if min(pn[x, y]) > 160 and min(pn[x, y]) > max(ps[x, y]))
        check(light > 50, 'the notice has light text (%d pixels)' % light)

        # A notice with a long text stays up to six seconds from when it was taken.
        left = []

        def gone():
            left[:] = differences(still, grab())
            return len(left) < 10
        check(wait_for(gone, 30, 0.2) is not None, 'the notice is gone after it expired (%d pixels differ)' % len(left))
        check(time.time() - appeared < 10.0, 'the notice stayed up %.1f s (six at most, and the time a grab takes)'
              % (time.time() - appeared))

        # Touch: a WM_TOUCH whose records the system does not give is taken without harm.
        check(subprocess.run(runner + post + ['%d,1,0x1234' % WM_TOUCH], cwd=a.bin, env=env,
                             timeout=120).returncode == 0, 'a touch message was posted')
        time.sleep(1.0)
        check(prog.poll() is None, 'the program runs on after the touch message')
        close_program(prog, runner + post, a.bin, env)
    finally:
        if prog.poll() is None:
            prog.kill()

    text = open(log, encoding='utf-8', errors='replace').read()
    check('Notify: [' in text and 'Screenshot saved:' in text, 'the notice is logged as well')
    # Wine answers RegisterTouchWindow with ERROR_CALL_NOT_IMPLEMENTED: touch then stays off for the run, and
    # says so once; a system that has it registers the window.
    check('Touch input registered (digitizer: ' in text or 'Touch input could not be registered (120).' in text,
          'touch registration was tried once with "TouchUI" on')
    return 0


if __name__ == '__main__':
    sys.exit(main())
