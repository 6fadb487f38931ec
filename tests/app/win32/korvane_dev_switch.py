#!/usr/bin/env python3
"""KorvaneDev.exe under Wine + Xvfb, driven only by keys: the video plug-in switched back and forth, one start.

The program starts on the demo with the OpenGL plug-in. Fast forward held (F2) shows its status line.
Then five times the video page's plug-in list is opened
from the menu and the other of OpenGL and software chosen (Down from OpenGL, Up from software), as a user
does; each switch restarts the program at level 3 and comes back with a device of the chosen plug-in. After
each, the menu is closed, the demo runs a while, and the resident memory of the program's process is read
(VmRSS) and printed against the first start's; it must stay within 10% of it. The plug-in switched away
from is no longer mapped into the process, and the list's probe of every library leaves none of them loaded.
"""
import json
import os
import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from wine_checks import (check, close_program, demo_check_start, find_main_window, log_text,  # noqa: E402
                         menu_report, screenshot, settled_report, start_program, stop_program, type_menu_keys,
                         wait_for, xdo)

OPENGL, SOFTWARE = 'Korvane_Video_OpenGL', 'Korvane_Video_Software'


def resident_kb(pid):
    """VmRSS of a process in kB (None when it is gone)."""
    try:
        with open('/proc/%d/status' % pid) as f:
            for line in f:
                if line.startswith('VmRSS:'):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


def program_pid(launcher):
    """The process that runs KorvaneDev.exe: the launcher itself once Wine has exec'd, else its descendant."""
    def cmdline(pid):
        try:
            with open('/proc/%d/cmdline' % pid, 'rb') as f:
                return f.read().split(b'\0')
        except OSError:
            return []

    def children(pid):
        try:
            with open('/proc/%d/task/%d/children' % (pid, pid)) as f:
                return [int(c) for c in f.read().split()]
        except OSError:
            return []

    todo = [launcher]
    while todo:
        pid = todo.pop()
        args = cmdline(pid)
        if args and args[0].lower().endswith(b'korvanedev.exe'):
            return pid
        todo.extend(children(pid))
    return None


def mapped(pid, dll):
    try:
        with open('/proc/%d/maps' % pid, encoding='utf-8', errors='replace') as f:
            return dll.lower() in f.read().lower()
    except OSError:
        return False


def mapped_plugins(pid):
    """The names of the plug-in libraries (files of the "Plugins" folder) mapped into the process."""
    names = set()
    try:
        with open('/proc/%d/maps' % pid, encoding='utf-8', errors='replace') as f:
            for line in f:
                m = re.search(r'/plugins/([^/]+)\.dll$', line.strip(), re.IGNORECASE)
                if m:
                    names.add(m.group(1))
    except OSError:
        pass
    return names


def memory_parts(pid):
    """Resident kB by kind of mapping: the native heap (malloc of Wine's and the drivers' Unix side), other
    anonymous memory below 4 GB (the Windows heaps) and above it, and mapped files. For the one who reads a
    failure: which side kept what."""
    parts = {'native heap': 0, 'anon < 4G': 0, 'anon >= 4G': 0, 'files': 0}
    key = None
    try:
        with open('/proc/%d/smaps' % pid, encoding='utf-8', errors='replace') as f:
            for line in f:
                fields = line.split()
                if not fields:
                    continue
                if fields[0].endswith(':'):
                    if fields[0] == 'Rss:' and key:
                        parts[key] += int(fields[1])
                    continue
                name = ' '.join(fields[5:])
                start = int(fields[0].split('-')[0], 16)
                if name == '[heap]':
                    key = 'native heap'
                elif not name:
                    key = 'anon < 4G' if start < 1 << 32 else 'anon >= 4G'
                elif name.startswith('['):
                    key = None
                else:
                    key = 'files'
    except OSError:
        pass
    return parts


def main():
    a, code = demo_check_start(OPENGL + '.dll', SOFTWARE + '.dll', 'Korvane_Input_DirectInput.dll')
    if a is None:
        return code
    demo, runner, post, log = a.demo, a.runner_command, a.post, a.log
    config = os.path.join(a.scratch, 'switch.korvcfg')
    with open(config, 'w') as f:
        json.dump({'KorvaneConfig': {'VideoPlugin': OPENGL, 'AudioPlugin': 'Korvane_Audio_Null',
                                     'InputPlugin': 'Korvane_Input_DirectInput'}}, f)
    # The menu's report says which menu keys the program saw held: each key waits for it to arrive.
    report = os.path.join(a.scratch, 'switch-menu.json')
    # As scripts/run.sh starts it: glibc's allocator under Wine keeps its large-block threshold at the default
    # (see there), so what a driver frees goes back to the system and the figures are the program's, not
    # free space glibc keeps in its heap after the first OpenGL device went.
    env = dict(os.environ, KORVANE_UNATTENDED='1', KORV_MENU_LAYOUT=report,
               GLIBC_TUNABLES='glibc.malloc.mmap_threshold=131072')
    prog = start_program(a, demo, config, env)
    window = None
    try:
        window = find_main_window()
        check(wait_for(lambda: os.path.exists(log), 60) is not None, 'the program logs')
        check(wait_for(lambda: 'Video device created by %s.' % OPENGL in log_text(log), 60) is not None,
              'the OpenGL plug-in made the first video device')
        pid = wait_for(lambda: program_pid(prog.pid), 30)
        check(pid is not None, 'the program\'s process is found')

        def count(text):
            return log_text(log).count(text)

        def frame():
            r = menu_report(report)
            return r['frame'] if r else -1

        def keys(*names, settle=True):
            # Each key waits until the program saw it pressed and let go; then the menu settles (two reports
            # of later turns alike) before the next keys, so a long turn never counts a held arrow as repeated.
            before = frame()
            type_menu_keys(prog, window, report, names)
            if settle:
                return settled_report(report, before)
            return None

        def list_open(r):
            # An open list draws its rows as texts of the selected item's node, beside the item's own label.
            return r is not None and sum(1 for t in r['texts'] if t[4] == r['selection_node']) >= 2

        def run_a_while():
            # The demo runs with the menu closed; the memory is read once it has settled.
            time.sleep(8.0)
            return resident_kb(pid)

        # Fast forward while F2 is held (its default binding): the status line in the top right corner, above
        # the demo's picture, says so while the key is down and goes a second after it is let go.
        top = (slice(0, 90), slice(640, 1280))
        # The menu reports come once the program's turns run, and the demo's picture stands still after its
        # first fields: the corner compared is taken once two screenshots of it are alike.
        check(settled_report(report, -1, 60) is not None, 'the program runs its turns')
        last = [screenshot()[top].astype(int)]

        def still():
            now = screenshot()[top].astype(int)
            alike = (abs(now - last[0]).max(axis=2) > 64).sum() < 20
            last[0] = now
            return (now,) if alike else None
        before = wait_for(still, 30, 0.5)
        check(before is not None, 'the demo\'s picture stands still')
        before = before[0]
        xdo('windowfocus', '--sync', window)
        time.sleep(0.15)
        xdo('keydown', 'F2')
        try:
            shown = wait_for(lambda: (abs(screenshot()[top].astype(int) - before).max(axis=2) > 64).sum() > 200, 10,
                             step=0.3)
            held = screenshot()[top]
        finally:
            xdo('keyup', 'F2')
        lit = (abs(held.astype(int) - before).max(axis=2) > 64)
        green = lit & (held[:, :, 1] > 160) & (held[:, :, 0] < 120) & (held[:, :, 2] < 120)
        check(shown is not None and green.sum() > 30,
              'holding F2 shows the fast-forward status line, its state in green (%d pixels changed, %d green)'
              % (lit.sum(), green.sum()))
        gone = wait_for(lambda: (abs(screenshot()[top].astype(int) - before).max(axis=2) > 64).sum() < 20, 10,
                        step=0.3)
        check(gone is not None, 'the status line goes once F2 is let go')

        first = run_a_while()
        check(first is not None, 'the first start\'s resident memory is read (%d kB)' % first)
        figures = [('start', OPENGL, first)]
        parts = [memory_parts(pid)]
        loaded = mapped_plugins(pid)

        def menu_open():
            return count('The menu holds the machine.') > count('The menu closed: the machine runs on.')

        def close_menu(what):
            # Escape climbs one column a press and closes the menu from the top one.
            for _ in range(6):
                if not menu_open():
                    break
                closed = count('The menu closed: the machine runs on.')
                keys('Escape', settle=False)
                wait_for(lambda: count('The menu closed: the machine runs on.') > closed, 1.5)
            check(not menu_open(), '%s: the menu closed and the machine runs on' % what)

        def open_menu(what):
            # On a busy machine a press can go unseen: Escape again only when the menu did not open.
            held = count('The menu holds the machine.')
            for _ in range(3):
                keys('Escape')
                if wait_for(lambda: count('The menu holds the machine.') > held, 6) is not None:
                    break
            check(count('The menu holds the machine.') > held, '%s: Escape opens the menu' % what)
            # A turn that takes long (the menu built, a page laid out) counts a held arrow as repeated, so the
            # arrows wait for the menu to settle.
            r = settled_report(report, frame())
            check(r is not None and r['menu'], '%s: the menu settled' % what)

        running = OPENGL
        for switch in range(1, 6):
            what = 'switch %d' % switch
            # Opened, closed from its top column and opened again, the menu stands on that column's first item.
            open_menu(what)
            close_menu(what)
            open_menu(what)
            r = keys('Down', 'Return')
            check(r is not None and r['depth'] >= 2, '%s: the video page is open' % what)
            keys('Down', 'Down', 'Down', 'Down', 'Down', 'Down', 'Down')
            # The list probes every library of "Plugins" (a long turn) and lands on the running one.
            r = keys('Return')
            if not list_open(r):
                r = wait_for(lambda: (lambda q: q if list_open(q) else None)(settled_report(report, frame())), 30)
            check(list_open(r), '%s: the plug-in list is open' % what)
            # Each library the probe loaded was unloaded again: only the running plug-ins stay.
            extra = wait_for(lambda: mapped_plugins(pid) <= loaded or None, 10)
            check(extra is not None, '%s: the list\'s probe left no other plug-in loaded (%s loaded, %s running)'
                  % (what, ', '.join(sorted(mapped_plugins(pid))), ', '.join(sorted(loaded))))
            wanted = SOFTWARE if running == OPENGL else OPENGL
            restarts = count('Restart (level 3) done.')
            devices = count('Video device created by %s.' % wanted)
            keys('Down' if running == OPENGL else 'Up', 'Return', settle=False)
            chosen = wait_for(lambda: re.findall(r'Menu: plug-in setting VideoPlugin = (\S+) ', log_text(log)), 20)
            check(chosen is not None and chosen[-1] == wanted, '%s: %s was chosen from the list' % (what, wanted))
            check(wait_for(lambda: count('Restart (level 3) done.') > restarts, 60) is not None,
                  '%s: the program restarted' % what)
            check(count('Video device created by %s.' % wanted) > devices, '%s: %s made the video device' % (what, wanted))
            running = wanted
            window = find_main_window()
            # The menu comes back open after the restart: its first reports of the rebuilt UI say so.
            if os.path.exists(report):
                os.remove(report)
            r = settled_report(report, -1, 60)
            check(r is not None and r['menu'], '%s: the menu is back after the restart' % what)
            close_menu(what)
            kb = run_a_while()
            figures.append(('switch %d' % switch, running, kb))
            parts.append(memory_parts(pid))
            print('switch %d to %s: %d kB (first start %d kB)' % (switch, running, kb, first), flush=True)
            other = OPENGL if running == SOFTWARE else SOFTWARE
            check(not mapped(pid, other + '.dll'), 'switch %d: %s is no longer loaded' % (switch, other))
            loaded = mapped_plugins(pid)

        for (what, plugin, kb), part in zip(figures, parts):
            print('%-9s %-24s %7d kB  %+5.1f%%  (%s)' % (what, plugin, kb, 100.0 * (kb - first) / first,
                                                        ', '.join('%s %d kB' % kv for kv in part.items())), flush=True)
        worst = max(kb for _, _, kb in figures)
        check(worst <= first * 1.10, 'after five switches the resident memory stays within 10%% of the first start\'s '
              '(largest %d kB, first %d kB)' % (worst, first))
        close_program(prog, runner + post, a.bin, env)
    except AssertionError:
        # What the screen showed when a check failed, for the one who reads the failure.
        subprocess.run(['import', '-window', 'root', os.path.join(a.scratch, 'failed.png')], timeout=60)
        raise
    finally:
        stop_program(prog, runner + post, a.bin, env)
    return 0


if __name__ == '__main__':
    sys.exit(main())
