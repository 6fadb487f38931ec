#!/usr/bin/env python3
"""A Wine program that needs the desktop, run as the tests run theirs (through the runner, its output into
a pipe that the harness reads to its end): once it has left, nothing holds the pipe. The desktop's process
takes the error output of the program that starts it and lives while any program uses the desktop; the
runner starts the desktop before the program, so that no test's output is held that way.

    wine_desktop_check.py --runner RUNNER --probe korv_desktop_hold.exe
"""
import argparse
import os
import subprocess
import sys


def holders(inode, skip):
    """The processes (but skip) that hold an end of the pipe with this inode."""
    found = []
    for pid in os.listdir('/proc'):
        if not pid.isdigit() or int(pid) == skip:
            continue
        try:
            links = [os.readlink('/proc/%s/fd/%s' % (pid, fd)) for fd in os.listdir('/proc/%s/fd' % pid)]
        except OSError:
            continue
        if 'pipe:[%d]' % inode in links:
            try:
                name = open('/proc/%s/cmdline' % pid, 'rb').read().replace(b'\0', b' ').decode(errors='replace')
            except OSError:
                name = '?'
            found.append('%s (%s)' % (pid, name.strip()[:120]))
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--runner', required=True)
    ap.add_argument('--probe', required=True)
    a = ap.parse_args()
    if not os.environ.get('DISPLAY'):
        print('no DISPLAY: the desktop needs an X server (Xvfb)')
        return 1
    prog = subprocess.Popen([a.runner, a.probe, '--probe'], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL)
    try:
        code = prog.wait(timeout=120)
    except subprocess.TimeoutExpired:
        prog.kill()
        print('FAILED: the probe did not leave within 120 s')
        return 1
    if code != 0:
        print('FAILED: the probe left with %d: %s' % (code, prog.stdout.read().decode(errors='replace')[-800:]))
        return 1
    print('ok: the probe asked for the desktop and left')
    held = holders(os.fstat(prog.stdout.fileno()).st_ino, os.getpid())
    if held:
        print('FAILED: its output is still held by %s' % '; '.join(held))
        return 1
    print('ok: nothing holds its output once it has left')
    return 0


if __name__ == '__main__':
    sys.exit(main())
