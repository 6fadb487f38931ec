"""Runs the Data Finder dialog under Wine on a real (virtual) X display, takes a screenshot of it while it is
up, and checks what its results list showed.

    datafinder_window_test.py --program EXE --runner CMD --scratch DIR
"""
import argparse
import os
import subprocess
import sys
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--program', required=True)
    ap.add_argument('--runner', default='')
    ap.add_argument('--scratch', required=True)
    a = ap.parse_args()
    os.makedirs(a.scratch, exist_ok=True)
    if not os.environ.get('DISPLAY'):
        print('no DISPLAY: the dialog needs an X display (Xvfb)')
        return 1
    # The window stays up until the screenshot that shows it is taken (the file "--until" names appears), at
    # most a minute.
    shown = os.path.join(a.scratch, 'shown')
    if os.path.exists(shown):
        os.remove(shown)
    cmd = a.runner.split() + [a.program, '--hold', '60000', '--until', 'Z:' + os.path.abspath(shown).replace('/', '\\')]
    # The output goes to a file, not a pipe: a Wine process the program's start brings up (the desktop, a
    # service) may inherit its handles and outlive it, and a pipe would not end before that one does.
    output = os.path.join(a.scratch, 'output.txt')
    with open(output, 'w') as sink:
        p = subprocess.Popen(cmd, stdout=sink, stderr=subprocess.STDOUT)
    # Screenshots of the dialog's window once it is on the X display (Wine may take a while to start), until
    # two alike show it drawn (other programs' windows may share the display).
    shot = os.path.join(a.scratch, 'datafinder.png')
    colours = 0
    last = None
    deadline = time.time() + 200
    while time.time() < deadline and p.poll() is None:
        time.sleep(0.3)
        found = subprocess.run(['xdotool', 'search', '--name', '^Data Finder$'], capture_output=True,
                               text=True).stdout.split()
        if not found:
            continue
        pixels = subprocess.run(['import', '-window', found[-1], '-depth', '8', 'rgb:-'], capture_output=True,
                                timeout=60).stdout
        if pixels and pixels == last:
            subprocess.run(['import', '-window', found[-1], shot], check=False, timeout=60)
            k = subprocess.run(['identify', '-format', '%k', shot], stdout=subprocess.PIPE, text=True).stdout.strip()
            colours = int(k) if k.isdigit() else 0
            if colours > 4:
                break
        last = pixels
    open(shown, 'w').close()
    # On a busy two-core machine Wine's start beside other Wine programs can take minutes. What it printed is
    # shown either way.
    try:
        p.wait(timeout=240)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        print(open(output, errors='replace').read())
        print('FAILED: the program did not end within 4 minutes')
        return 1
    out = open(output, errors='replace').read()
    print(out)
    lines = out.splitlines()
    ok = True

    def check(cond, what):
        nonlocal ok
        print(('ok: ' if cond else 'FAILED: ') + what)
        ok = ok and cond

    check(p.returncode == 0, 'program exit code 0')
    check('caption: Data Finder' in lines, 'dialog 129 opens with its caption')
    check(lines.count('results: 3') == 1 and 'line: 00001234: 05' in lines and 'line: 00F03010: 05' in lines,
          'create lists the three bytes equal to $5')
    check('results: 1' in lines and lines.index('results: 1') > lines.index('results: 3') and
          'line: 00001234: 06' in lines, 'refine keeps the value that grew by one')
    check('window: open' in lines and 'after exit: closed' in lines, 'Exit closes the window')
    # The screenshot shows something drawn (a blank screen has one colour).
    check(colours > 4, 'screenshot shows the window (%d colours, %s)' % (colours, shot))
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
