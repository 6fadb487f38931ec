#!/usr/bin/env python3
"""Two KorvaneDev.exe processes (Wine + Xvfb) in one netplay session on 127.0.0.1.

The host starts the blitter demo with "-netlisten", the client the same demo with "-netconnect 127.0.0.1",
both on one port picked free at test time ("-netport"), in state-synchronised mode with the real Winsock
plug-in. The client joins (the host's log names it), receives the host's machine state through the bulk
transfer and loads it through the machine's checked loader (the client's log says so), and both windows,
placed side by side, show the same picture (X screenshots of each window's area) while both keep running
in step unfocused ("NetNoPause"). Then a key held in the host's window (read by the DirectInput plug-in)
moves both pictures on alike: the host's input reaches the client's machine. The client runs from a copy of
the program folder so that each process has its own log and user data. Last, T opens the chat line in each
window: a line typed in the host's reaches the client, whose chat line shows it in its history.

Before the client starts, a stranger's raw socket connects to the host and sends the header of a 3 MB bulk
state and then one byte a second for as long as the host lets it: the host drops it at once (bulk data from a
connection that has not joined), keeps running, and the client joins as if it had never been there.
"""
import argparse
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tools'))
from wine_checks import check, error_output, program_state, program_test_args, screenshot, wait_for, watch  # noqa: E402
from wine_checks import program_env as wine_env, wine_path  # noqa: E402
sys.path.insert(0, HERE)
from program_waits import make_focused, turns_pass  # noqa: E402

WIDTH, HEIGHT = 600, 450


def report_path(folder):
    """Where a program started from folder reports its turns (the file "KORV_MENU_LAYOUT" names): beside the
    folder, so that a copy of the folder takes no report with it."""
    return os.path.abspath(folder).rstrip(os.sep) + '-turns.json'


def focus(window, w, h, report):
    """Makes the window Wine's foreground window, certain before a key goes down: a click in its middle (without
    a window manager a click makes a window Wine's foreground window; focus alone does not), the X focus on it,
    then two turns of its program."""
    make_focused(window, report, click=(w // 2, h // 2))


def tap(key, report, seconds=0.25):
    """Presses the key as a person does: the seconds at least, and until the program (report: where it
    reports its turns) has drawn two turns with it down, then let go until it has drawn two with it up. A
    program that waits on its peer takes turns late."""
    subprocess.run(['xdotool', 'keydown', key], capture_output=True)
    turns_pass(report, 2, seconds, what='the program drew its turns with %s held' % key)
    subprocess.run(['xdotool', 'keyup', key], capture_output=True)
    turns_pass(report, 2, what='the program drew its turns with %s let go' % key)


def hold_in_window(window, w, h, key, seconds, report):
    """Makes the window the foreground window and holds the key there for the seconds (and at least until
    its program has drawn two turns with it down)."""
    focus(window, w, h, report)
    tap(key, report, seconds)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def read(path):
    return open(path, encoding='utf-8', errors='replace').read() if os.path.exists(path) else ''


def windows():
    found = subprocess.run(['xdotool', 'search', '--name', '^Korvane$'], capture_output=True, text=True)
    return found.stdout.split()


def geometry(window):
    out = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', window], capture_output=True, text=True).stdout
    g = dict(line.split('=', 1) for line in out.split() if '=' in line)
    return int(g['X']), int(g['Y']), int(g['WIDTH']), int(g['HEIGHT'])


def close_all(a, runner, env, procs):
    """Closes the programs as the close box does, one window after the other (the tool asks the first window
    it finds); each must leave with code 0."""
    post = [os.path.join(a.bin, 'korv_post_close.exe')]
    for _ in range(2 * len(procs)):
        running = [p for p in procs if p.poll() is None]
        if not running:
            break
        subprocess.run(runner + post, cwd=a.bin, env=env, timeout=120)
        wait_for(lambda: sum(p.poll() is None for p in procs) < len(running), 30)
    for name, p in zip(('host', 'client'), procs):
        check(p.poll() == 0, 'the %s closed with code 0 (%s)' % (name, p.poll()))


def copy_program(bin_dir, dest):
    """A copy of the program folder as a user unpacks it, for another process with its own log and user data:
    without the build's other programs (the test binaries run to gigabytes), the user data, the log and
    screenshots."""
    def program_only(folder, names):
        top = os.path.abspath(folder) == os.path.abspath(bin_dir)
        return [n for n in names if n in ('UserData', 'TestPlugins', 'debug_log.txt') or n.endswith('.tga') or
                (top and n.endswith('.exe') and n != 'KorvaneDev.exe')]
    shutil.rmtree(dest, ignore_errors=True)
    shutil.copytree(bin_dir, dest, ignore=program_only)


def prepare_pair(a):
    """The client's copy of the program folder (so that each process has its own log and user data), the two
    logs (the host's emptied), a free port and the environment of both programs."""
    client_bin = os.path.join(a.scratch, 'client-bin')
    copy_program(a.bin, client_bin)
    host_log, client_log = os.path.join(a.bin, 'debug_log.txt'), os.path.join(client_bin, 'debug_log.txt')
    if os.path.exists(host_log):
        os.remove(host_log)
    # Both programs in the build's Wine prefix (one Wine server), though the client runs from another folder.
    env = dict(os.environ, KORVANE_UNATTENDED='1', KORV_WINE_BUILD_DIR=os.path.dirname(os.path.abspath(a.bin)))
    for folder in (a.bin, client_bin):
        if os.path.exists(report_path(folder)):
            os.remove(report_path(folder))
    return client_bin, host_log, client_log, free_port(), env


def program_env(env, folder):
    """env for the program started from folder: its turns reported beside it."""
    return dict(env, KORV_MENU_LAYOUT=report_path(folder))


class SessionProgram:
    """One program of the session, started from its folder with Wine's error channel on and its error output
    in the scratch folder; it stands in for its process (poll, kill, wait, returncode). wait_line waits for a
    line of its log; a start that Wine ended before the program wrote its log (seen under load: code 1 at once
    and nothing said) is made again, at most twice, printing what Wine said, and a failed wait prints what is
    known of the process."""

    def __init__(self, a, command, folder, env, name):
        self.scratch, self.command, self.folder, self.env, self.name = a.scratch, command, folder, env, name
        self.log = os.path.join(folder, 'debug_log.txt')
        self.start()

    def start(self):
        errors = error_output(self.scratch, self.name.replace(' ', ''))
        with open(errors, 'wb') as out:
            self.proc = subprocess.Popen(self.command, cwd=self.folder, env=wine_env(program_env(self.env, self.folder)),
                                         stdout=subprocess.DEVNULL, stderr=out)
        watch(self.proc, errors, self.log)

    def __getattr__(self, name):
        return getattr(self.proc, name)

    def ended_unheard(self):
        return self.proc.poll() is not None and not os.path.exists(self.log)

    def wait_line(self, line, seconds):
        for attempt in range(3):
            wait_for(lambda: line in read(self.log) or self.ended_unheard(), seconds)
            if line in read(self.log):
                return True
            if not self.ended_unheard() or attempt == 2:
                break
            print('note: Wine ended the %s before it wrote its log (%s); started again'
                  % (self.name, program_state(self.proc)))
            self.start()
        print('the %s: %s' % (self.name, program_state(self.proc)))
        return False


class Stranger(threading.Thread):
    """A raw connection to the host that starts a 3 MB bulk state and then sends one byte a second until the
    host closes it (or the test ends); 'closed' is set once the host has dropped it."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.sock = socket.create_connection(('127.0.0.1', port), timeout=30)
        self.closed = threading.Event()
        self.stop = threading.Event()

    def run(self):
        try:
            self.sock.sendall(bytes([108, 18, 0, 0]) + struct.pack('<I', 0x300000))
            self.sock.settimeout(1.0)
            while not self.stop.is_set():
                self.sock.sendall(b'\x01')
                try:
                    if self.sock.recv(4096) == b'':
                        break
                except socket.timeout:
                    pass
        except OSError:
            pass
        finally:
            self.closed.set()
            self.sock.close()


def kill_all(procs):
    """Ends the programs a failed check left running."""
    for p in procs:
        if p.poll() is None:
            p.kill()
    for p in procs:
        try:
            p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            pass


def config(path, name, extra):
    doc = {'KorvaneConfig': {'VideoPlugin': 'Korvane_Video_OpenGL', 'AudioPlugin': 'Korvane_Audio_Null',
                             'InputPlugin': 'Korvane_Input_Script',
                             'Video': {'DisplayMode': 1, 'DisplayWidth': WIDTH, 'DisplayHeight': HEIGHT},
                             'Network': {'NetDevice': 2, 'NetName': name, 'NetNoPause': 1}}}
    doc['KorvaneConfig'].update(extra)
    with open(path, 'w') as f:
        json.dump(doc, f)
    return path


CHAT_LINE = 'hello over the wire'


def chat_checks(a, procs, host_window, client_window, boxes, w, h, client_log, pictures, reports):
    """T (the chat function) opens the chat line with the session's history along the bottom and no notices
    over it. A line typed in the host's window and sent with Enter reaches the client, whose chat line then
    shows it as the newest entry of its history: the client's history panel before and after it differ."""
    import numpy
    import PIL.Image
    host_report, client_report = reports

    def clear_line():
        # Typed as a person types, a key every 60 ms.
        subprocess.run(['xdotool', 'key', '--delay', '60', '--repeat', '40', 'BackSpace'], capture_output=True)

    def text_pixels(band):
        return int(((band.min(axis=2) > 200)).sum())

    def band(which):
        # The lower third of a window's picture (0 the host's, 1 the client's), where the chat line sits.
        return pictures()[1 + which][h * 2 // 3:]

    def differing(x, y):
        return int((numpy.abs(x - y).max(axis=2) > 24).sum())

    def chat_shown(which, plain, seconds=20):
        """Waits until the window's chat line shows (white text in its lower third beyond the closed picture's)
        and its picture stands still; the shot and the band, else None."""
        last = [None]

        def settled():
            shot, left, right = pictures()
            now = (left, right)[which][h * 2 // 3:]
            prev, last[0] = last[0], now
            if text_pixels(now) > text_pixels(plain) + 200 and prev is not None and differing(prev, now) < 50:
                return shot, now
            return None
        return wait_for(settled, seconds, 0.1)

    def chat_closed(which, plain, seconds=20):
        # The chat line and any notice gone: the band's white text back to the closed picture's.
        return wait_for(lambda: text_pixels(band(which)) <= text_pixels(plain) + 100, seconds, 0.1)

    def closed_history():
        _, _, right = pictures()
        return right[h * 2 // 3:]

    def client_history(plain):
        """The client's picture with its chat line open (T held in its window until the panel shows, up to
        three times): the lower third, where the history panel sits."""
        shot = panel = None
        for _ in range(3):
            focus(client_window, w, h, client_report)
            tap('t', client_report, 1.0)
            found = chat_shown(1, plain)
            if found:
                shot, panel = found
                # Closed by sending it empty (nothing is sent): Escape could reach the menu as well.
                clear_line()
                tap('Return', client_report)
                check(chat_closed(1, plain) is not None, "the client's chat line closes")
                return shot, panel
            shot, _, right = pictures()
            panel = right[h * 2 // 3:]
        return shot, panel

    # The history panel is drawn while the chat line is open, and only then.
    plain = closed_history()
    shot, before = client_history(plain)
    PIL.Image.fromarray(shot.astype(numpy.uint8)).save(os.path.join(a.scratch, 'chat-before.png'))
    check(text_pixels(before) > text_pixels(plain) + 200,
          "the client's chat line shows its history along the bottom (%d white pixels, %d without the chat line)"
          % (text_pixels(before), text_pixels(plain)))

    # The host types a line and sends it.
    host_plain = band(0)
    sent = False
    for _ in range(3):
        focus(host_window, w, h, host_report)
        tap('t', host_report, 1.0)
        if chat_shown(0, host_plain) is None:
            continue
        # The held T typed itself into the line as it opened (key repeat): those are taken out first.
        clear_line()
        subprocess.run(['xdotool', 'type', '--delay', '120', CHAT_LINE], capture_output=True)
        # Sent once the program has taken the last letter it was given.
        turns_pass(host_report, 3, what='the host drew its turns after the line was typed')
        tap('Return', host_report)
        if wait_for(lambda: CHAT_LINE in read(client_log), 20):
            sent = True
            break
        tap('Escape', host_report)
    if not sent:
        # Why a session ended shows in the host's log as much as in the client's (a host that dropped the client
        # says why there); the host's log is the build folder's, which the next check empties.
        def said(path):
            return [l for l in read(path).splitlines() if l.startswith(('Notify', 'Netplay', 'Error', 'Warning'))
                    and 'Debug server' not in l and 'debugger cannot' not in l][-6:]
        check(False, "the host's chat line reaches the client (the client's log: %s; the host's log: %s)"
              % (said(client_log), said(os.path.join(a.bin, 'debug_log.txt'))))
    line = [l for l in read(client_log).splitlines() if CHAT_LINE in l][-1]
    check(line.endswith('Host***(color=default)*: ' + CHAT_LINE) and 'Notify' in line,
          'it arrives as a notice naming the host, the line as typed (%s)' % line)

    # Once the notice has gone, the client's chat line shows the history with the new line at its bottom.
    # The notice shows along the bottom of the client's window from its next turn for three seconds of its
    # clock: seen first (unless it came and went between two looks), then gone.
    wait_for(lambda: text_pixels(band(1)) > text_pixels(plain) + 100, 10, 0.1)
    check(chat_closed(1, plain, 30) is not None, "the chat's notice in the client's window has gone")
    shot, after = client_history(plain)
    PIL.Image.fromarray(shot.astype(numpy.uint8)).save(os.path.join(a.scratch, 'chat-after.png'))
    changed = int((numpy.abs(after - before).max(axis=2) > 48).sum())
    check(changed > 300, "the client's history holds the new line (%d pixels of the panel changed)" % changed)
    for p in procs:
        check(p.poll() is None, 'both programs still run after the chat')


def main():
    a = program_test_args(argparse.ArgumentParser())
    if a is None:
        return 1
    if not os.path.exists(os.path.join(a.bin, 'Plugins', 'Korvane_Video_OpenGL.dll')):
        print('no OpenGL plug-in built')
        return 0
    import numpy
    runner = [a.runner] if a.runner else []
    demo = os.path.join(a.testdata, 'console-sdk', 'blitcook.cof')
    client_bin, host_log, client_log, port, env = prepare_pair(a)
    common = ['-logging', '-localdata', '-netport', str(port)]
    # The host reads the real keyboard: its S key is the pad's B, which moves the demo on to its next example.
    host_cfg = config(os.path.join(a.scratch, 'host.korvcfg'), 'Host', {'InputPlugin': 'Korvane_Input_DirectInput'})
    # The client reads the real keyboard too, for its chat line (only the focused window's program reads it).
    client_cfg = config(os.path.join(a.scratch, 'client.korvcfg'), 'Guest', {'InputPlugin': 'Korvane_Input_DirectInput'})
    procs = []
    try:
        procs.append(SessionProgram(
            a, runner + [os.path.join(a.bin, 'KorvaneDev.exe'), wine_path(demo), '-netlisten', '-windowx', '0',
                         '-windowy', '0', '-cfgpathabs', wine_path(host_cfg)] + common, a.bin, env, 'host'))
        check(procs[0].wait_line('Netplay: listen on port %d opened.' % port, 90), 'the host listens on port %d' % port)
        stranger = Stranger(port)
        stranger.start()
        check(stranger.closed.wait(60), "the host drops a stranger's bulk data before it has joined")
        check(procs[0].poll() is None, 'the host still runs')
        procs.append(SessionProgram(
            a, runner + [os.path.join(client_bin, 'KorvaneDev.exe'), wine_path(demo), '-netconnect', '127.0.0.1',
                         '-windowx', '640', '-windowy', '0', '-cfgpathabs', wine_path(client_cfg)] + common,
            client_bin, env, 'client'))
        check(procs[1].wait_line('Netplay: connect on port %d opened.' % port, 90),
              'the client connects to 127.0.0.1:%d' % port)
        check(wait_for(lambda: 'Guest' in read(host_log) and 'has joined' in read(host_log), 60),
              'the host sees the client join')
        check(wait_for(lambda: re.search(r"Netplay: the host's state of \d+ bytes was loaded", read(client_log)), 60),
              "the client loaded the host's state through the machine's loader")
        for p in procs:
            check(p.poll() is None, 'both programs still run')

        # Both windows side by side; once their pictures stand still (and the notices are gone) they match.
        check(wait_for(lambda: len(windows()) >= 2, 30), 'two program windows are on the display')
        boxes = sorted(geometry(w) for w in windows()[-2:])
        check(boxes[0][0] + boxes[0][2] <= boxes[1][0], 'the windows do not overlap (%s)' % (boxes,))
        w, h = min(boxes[0][2], boxes[1][2]), min(boxes[0][3], boxes[1][3])
        import PIL.Image

        def pictures():
            shot = screenshot().astype(numpy.int16)
            return (shot, shot[boxes[0][1]:boxes[0][1] + h, boxes[0][0]:boxes[0][0] + w],
                    shot[boxes[1][1]:boxes[1][1] + h, boxes[1][0]:boxes[1][0] + w])

        def differing(x, y):
            return int((numpy.abs(x - y).max(axis=2) > 24).sum())

        same, diff = False, None
        deadline = time.time() + 30
        while not same and time.time() < deadline:
            shot, left, right = pictures()
            diff = differing(left, right)
            same = left.max() > 64 and diff < w * h // 500
        PIL.Image.fromarray(shot.astype(numpy.uint8)).save(os.path.join(a.scratch, 'netplay.png'))
        check(same, 'host and client show the same picture (%s pixels differ of %dx%d)' % (diff, w, h))

        # B held in the host's window: the host's input reaches both machines, so both pictures move on alike.
        host_window = [win for win in windows()[-2:] if geometry(win)[0] == boxes[0][0]][0]
        before = left
        moved, diff, changed = False, None, 0
        # Under load the click may not yet have made the host Wine's foreground window when the key goes down
        # (the key then goes nowhere): the key is held again, up to three times, until the pictures move on.
        for _ in range(3):
            hold_in_window(host_window, w, h, 's', 2.5, report_path(a.bin))
            deadline = time.time() + 15
            while not moved and time.time() < deadline:
                shot, left, right = pictures()
                diff, changed = differing(left, right), differing(before, left)
                moved = changed > 2000 and diff < w * h // 500
            if moved:
                break
        PIL.Image.fromarray(shot.astype(numpy.uint8)).save(os.path.join(a.scratch, 'netplay-key.png'))
        check(moved, "a key held in the host's window moves both pictures on alike (%d pixels changed, %s differ)"
              % (changed, diff))

        chat_checks(a, procs, host_window, [win for win in windows()[-2:] if win != host_window][0], boxes, w, h,
                    client_log, pictures, (report_path(a.bin), report_path(client_bin)))
        close_all(a, runner, env, procs)
    finally:
        kill_all(procs)
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main())
    except AssertionError as e:
        print('FAILED:', e)
        sys.exit(1)
