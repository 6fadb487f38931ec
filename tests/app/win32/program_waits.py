"""Waits for the states of a KorvaneDev window that the touch, bindings and netplay checks drive: the program's
turns (the frame counter of the report "KORV_MENU_LAYOUT" names, written every turn the inputs held change and
ten times a second otherwise), a picture that stands still across the program's turns, and the X focus on a
window. Each wait has a generous limit and fails saying what it waited for: on a slow, busy two-core machine a
turn can take a tenth of a second or more, and a fixed sleep is either too short or wastes the suite's time."""
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from wine_checks import check, menu_report, wait_for, xdo  # noqa: E402


def turn(report):
    """The program's last reported turn (its frame counter), -1 while it has written no report."""
    return (menu_report(report) or {}).get('frame', -1)


def fresh_turn(report, seconds=30):
    """The turn of the program's next report: one read now may be a tenth of a second old (the program writes
    its report ten times a second while nothing changes), so counting from it could count a turn that was
    drawn before the input was given."""
    now = turn(report)
    reached = wait_for(lambda: (lambda t: t if t > now else None)(turn(report)), seconds, 0.03)
    return reached if reached is not None else now


def turns_pass(report, turns, least=0.0, seconds=60, what='the program drew its next turns'):
    """Waits until the program has drawn turns more frames than now, and at least least seconds have gone by:
    what it was given (a key, a motion, a release) has been taken and drawn. Answers the turn reached."""
    at = time.time()
    start = fresh_turn(report, seconds)
    reached = wait_for(lambda: (lambda t: t if t >= start + turns and time.time() - at >= least else None)(
        turn(report)), seconds, 0.03)
    check(reached is not None, '%s (%d turns after turn %d; the last seen %d, %.0f s later)'
          % (what, turns, start, turn(report), time.time() - at))
    return reached


def quiet(report, turns, least):
    """Lets the program draw turns frames and least seconds at least, without failing (a report that stops
    only makes the wait last its limit): the time a reaction would have needed to show before a check that
    nothing reacted."""
    at = time.time()
    start = fresh_turn(report)
    wait_for(lambda: turn(report) >= start + turns and time.time() - at >= least, 60, 0.05)


def steady(grab, same, report=None, wanted=None, seconds=60, turns=3, least=0.0, what='the picture', keep=None):
    """The first grab that equals (same(previous, grab)) the one before it, the two taken at least turns of the
    program (when a report counts them) and least seconds apart, and that shows what is wanted (wanted(grab),
    when given): a picture that has stopped changing. Fails saying what it waited for, with the last two grabs
    kept as keep-1.png and keep-2.png when keep names a path; answers the grab."""
    deadline = time.time() + seconds
    last, last_turn, last_at, previous = None, -1, 0.0, None
    while time.time() < deadline:
        if last is not None:
            wait_for(lambda: time.time() - last_at >= least and
                     (report is None or turn(report) >= last_turn + turns), max(0.1, deadline - time.time()), 0.02)
        t, at = (turn(report) if report is not None else 0), time.time()
        shot = grab()
        if last is not None and same(last, shot) and (wanted is None or wanted(shot)):
            return shot
        previous = last
        last, last_turn, last_at = shot, t, at
    if keep and last is not None:
        for n, img in ((1, previous), (2, last)):
            if img is not None and hasattr(img, 'save'):
                img.save('%s-%d.png' % (keep, n))
    check(False, '%s stands still%s within %.0f s' % (what, ' and shows what is wanted' if wanted else '', seconds))


def focused(window):
    """The X window that has the input focus is window (a window of Wine's takes it once Wine made it the
    foreground window)."""
    return xdo('getwindowfocus').stdout.strip() == str(window)


def make_focused(window, report=None, click=None, seconds=30):
    """Makes window the one that takes the keyboard, certain before any key goes down: a click at click (x, y
    inside the window) when given (without a window manager a click makes a window Wine's foreground window;
    focus alone may not), the X focus asked for until it is on the window, then two of the program's turns when
    a report counts them (the program reads its foreground window once a turn)."""
    deadline = time.time() + seconds
    while True:
        if click is not None:
            subprocess.run(['xdotool', 'mousemove', '--window', str(window), str(click[0]), str(click[1]),
                            'click', '1'], capture_output=True)
        if not focused(window):
            xdo('windowfocus', '--sync', str(window))
        if wait_for(lambda: focused(window), 2.0, 0.2) or time.time() >= deadline:
            break
    check(focused(window), 'the window %s has the X focus (it is on %s)'
          % (window, xdo('getwindowfocus').stdout.strip()))
    if report is not None:
        turns_pass(report, 2, what='the program took its turns with the focus on its window')
