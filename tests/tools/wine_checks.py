"""What the tests that run the Windows programs under Wine share: checks that say what held, paths as
Wine sees them, and the command line every KorvaneDev test takes (--bin, --runner, --scratch and,
where the test needs sample software, --testdata)."""
import argparse
import os
import shutil
import subprocess


def check(cond, what):
    if not cond:
        raise AssertionError(what)
    print('ok:', what, flush=True)


def screenshot():
    """The X root window as a height x width x 3 array of bytes (ImageMagick's import)."""
    import numpy as np
    shot = subprocess.run(['import', '-window', 'root', '-depth', '8', 'rgb:-'], capture_output=True,
                          check=True).stdout
    size = subprocess.run(['identify', '-format', '%w %h', 'x:root'], capture_output=True, text=True)
    if size.returncode == 0 and size.stdout.strip():
        sw, sh = (int(v) for v in size.stdout.split())
    else:
        sw = 1280
        sh = len(shot) // (3 * sw)
    return np.frombuffer(shot, np.uint8)[:sw * sh * 3].reshape(sh, sw, 3)


def find_main_window(seconds=120.0, prog=None):
    """The X window id of KorvaneDev's main window (its title is "Korvane"), waited for up to seconds (a first
    start on a busy two-core machine can take a minute). The program's process (by default the one
    start_program started last, while it runs) is watched meanwhile: one that ended first fails at once with its
    exit code, and either failure says what the program wrote to its error output and its log."""
    import time
    if prog is None and _last_started is not None and _last_started.poll() is None:
        prog = _last_started
    end = time.time() + seconds
    while True:
        found = subprocess.run(['xdotool', 'search', '--name', '^Korvane$'], capture_output=True,
                               text=True).stdout.split()
        if found or time.time() >= end:
            break
        if prog is not None and prog.poll() is not None:
            check(False, 'the program\'s window is on the X display (%s)' % program_state(prog))
        time.sleep(0.1)
    check(bool(found), 'the program\'s window is on the X display' +
          ('' if found else ' (none after %.0f s; %s)' % (seconds, program_state(prog))))
    return found[-1]


def xdo(*args):
    """One xdotool command; its completed process."""
    return subprocess.run(['xdotool', *args], capture_output=True, text=True, timeout=30)


def wait_for(predicate, seconds, step=0.25):
    """The first true answer of predicate, asked every step seconds for up to seconds; None when none came."""
    import time
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return None


def log_text(path):
    """The text of a log file, empty while it does not exist."""
    return open(path, encoding='utf-8', errors='replace').read() if os.path.exists(path) else ''


def wine_path(path):
    """A host path as a Windows program under Wine sees it (the Unix root is drive Z:)."""
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def host_path(path):
    """A path that may come in Wine's form ("Z:\\...") as the host sees it."""
    return path[2:].replace('\\', '/') if path.startswith('Z:') else path


def program_test_args(parser=None, testdata=True, fresh_scratch=True):
    """Parses the common options (plus any the caller added to parser). Answers None when there is no X
    display to run a window on; the scratch folder is made (emptied first unless fresh_scratch is off)."""
    ap = parser or argparse.ArgumentParser()
    ap.add_argument('--bin', required=True)
    ap.add_argument('--runner', required=True)
    ap.add_argument('--scratch', required=True)
    if testdata:
        ap.add_argument('--testdata', required=True)
    a = ap.parse_args()
    if not os.environ.get('DISPLAY'):
        print('no DISPLAY: KorvaneDev needs an X server (Xvfb)')
        return None
    if fresh_scratch:
        shutil.rmtree(a.scratch, ignore_errors=True)
    os.makedirs(a.scratch, exist_ok=True)
    if testdata:
        a.testdata = host_path(a.testdata)
    return a



def demo_check_start(*plugins):
    """What the checks that drive the program on the demo share: the common options, the plug-ins they need (a
    check without one is skipped), the demo, the runner command, the close command and a fresh log. Answers
    (a, None), or (None, code) when the check ends here with code: 1 without a display, 0 when a plug-in it
    needs is not built."""
    a = program_test_args()
    if a is None:
        return None, 1
    missing = missing_plugin(a.bin, *plugins)
    if missing:
        print('no %s built' % missing)
        return None, 0
    a.demo = os.path.join(a.testdata, 'console-sdk', 'blitcook.cof')
    a.runner_command = [a.runner] if a.runner else []
    a.post = [os.path.join(a.bin, 'korv_post_close.exe')]
    a.log = os.path.join(a.bin, 'debug_log.txt')
    if os.path.exists(a.log):
        os.remove(a.log)
    return a, None


def close_program(prog, command, cwd, env):
    """Asks the program's window to close as its close box does (command: the runner and korv_post_close.exe)
    and checks that the program leaves with code 0 within two minutes; one that does not is said with its
    error output and the end of its log."""
    check(subprocess.run(command, cwd=cwd, env=env, timeout=120).returncode == 0, 'the window was asked to close')
    try:
        code = prog.wait(timeout=120)
    except subprocess.TimeoutExpired:
        check(False, 'the program leaves within 120 s of its close request (%s)' % program_state(prog))
    check(code == 0, 'the program leaves with code 0' + ('' if code == 0 else ' (%s)' % program_state(prog)))


def stop_program(prog, command, cwd, env):
    """Ends a program that a failed check left running: asked to close first, killed when it does not go."""
    if prog.poll() is not None:
        return
    subprocess.run(command, cwd=cwd, env=env, timeout=120)
    try:
        prog.wait(timeout=60)
    except subprocess.TimeoutExpired:
        prog.kill()


def menu_report(path):
    """The program's last menu report (the file "KORV_MENU_LAYOUT" names), None while there is none."""
    import json
    try:
        with open(path, encoding='utf-8') as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def type_menu_keys(prog, window, report, names, hold=0.1, seconds=30):
    """Types menu keys (arrows, Return, Escape, Backspace) into the window as a person does: each held a
    tenth of a second at least and until the program's menu report says its last turn saw it held, then let
    go until a report says the program saw it let go. On a slow machine a turn can take longer than a tap, and
    a tap between two turns would be lost; a key that never arrives fails here, not steps later."""
    import time

    def held(down):
        r = menu_report(report)
        return r is not None and bool(r.get('held')) == down

    for name in names:
        if prog.poll() is not None:
            raise AssertionError('the program left early (%d)' % prog.returncode)
        # Focus made certain and the key pressed in one xdotool run: a process less per key.
        xdo('windowfocus', '--sync', window, 'keydown', name)
        pressed = time.time()
        seen = wait_for(lambda: held(True), seconds, 0.02) is not None
        time.sleep(max(0.0, hold - (time.time() - pressed)))
        xdo('keyup', name)
        if not (seen and wait_for(lambda: held(False), seconds, 0.02) is not None):
            r = menu_report(report) or {}
            age = time.time() - os.path.getmtime(report) if os.path.exists(report) else -1
            raise AssertionError('the program did not see "%s" %s (its last report, %.1f s old: turn %s, held %s, '
                                 'menu %s; the X focus on %s, the window %s; %s)'
                                 % (name, 'let go' if seen else 'pressed', age, r.get('frame'), r.get('held'),
                                    r.get('menu'), xdo('getwindowfocus').stdout.strip(), window,
                                    program_state(prog)))


def texts_alike(a, b, step=0.1):
    """Two reports' text lists hold the same texts of the same items, each box within step units of the
    other's (one unit of the report's last digit: what an easing menu still moves in a tenth of a second after
    it has come to rest to the eye)."""
    if len(a) != len(b):
        return False
    for p, q in zip(a, b):
        if p[4:] != q[4:] or any(abs(u - v) > step + 1e-6 for u, v in zip(p[:4], q[:4])):
            return False
    return True


def settled_report(path, after_frame=-1, seconds=30):
    """The first menu report of a turn after after_frame whose texts and selection stand still (two reports of
    different turns alike, boxes within the report's last digit): the menu has taken the last input and drawn
    its result. The menu eases to its place, and its last tenth of a unit takes as long as the rest of the way:
    waiting for reports equal to the digit cost a third of a second a stop. The last report seen when none
    settled in time, None when there was none."""
    import time
    last = None
    deadline = time.time() + seconds
    while time.time() < deadline:
        r = menu_report(path)
        if r and r['frame'] > after_frame:
            if last and last['frame'] != r['frame'] and last['selection'] == r['selection'] and \
                    texts_alike(last['texts'], r['texts']):
                return r
            last = r
        time.sleep(0.03)
    return last


def missing_plugin(bin_dir, *names):
    """The first of the plug-in DLLs that the build has not made (a check without it is skipped), else None."""
    for name in names:
        if not os.path.exists(os.path.join(bin_dir, 'Plugins', name)):
            return name
    return None


_last_started = None


def error_output(folder, name):
    """A new file in folder for a program's error output (name-N.stderr): Wine's own messages (its error
    class is switched on in the environment program_env gives) and the program's, quoted by program_state."""
    n = 1
    while os.path.exists(os.path.join(folder, '%s-%d.stderr' % (name, n))):
        n += 1
    return os.path.join(folder, '%s-%d.stderr' % (name, n))


def program_env(env):
    """env with Wine's error messages on (unless the caller chose its own WINEDEBUG): a program that ends at
    once under Wine with a bare status (1, 53, ...) says why there, in its error output."""
    env = dict(os.environ if env is None else env)
    env.setdefault('WINEDEBUG', '-all,err+all')
    return env


def watch(prog, errors, log):
    """Notes on prog where its error output and its log go, for program_state."""
    global _last_started
    prog.errors_path, prog.log_path = errors, log
    _last_started = prog
    return prog


def program_state(prog):
    """What is known of a program: its exit code or that it runs, the end of its error output and of its log."""
    import time
    if prog is None:
        return 'no process watched'
    parts = ['running' if prog.poll() is None else 'ended with %d' % prog.returncode]
    errors, log = getattr(prog, 'errors_path', None), getattr(prog, 'log_path', None)
    if errors:
        text = log_text(errors).strip()
        parts.append('error output: %s' % (text[-1500:] if text else 'none'))
    if log:
        if os.path.exists(log):
            age = time.time() - os.path.getmtime(log)
            lines = log_text(log).strip().splitlines()
            parts.append('log, last written %.0f s ago, ends: %s' % (age, ' | '.join(lines[-8:]) or 'empty'))
        else:
            parts.append('no log written')
    return '; '.join(parts)


def start_program(a, software, config, env):
    """KorvaneDev started on software with logging, its data beside it and the given configuration file. Its
    error output goes to a file in the scratch folder; program_state says it and the end of the log."""
    runner = [a.runner] if a.runner else []
    errors = error_output(a.scratch, 'KorvaneDev')
    with open(errors, 'wb') as out:
        prog = subprocess.Popen(runner + [os.path.join(a.bin, 'KorvaneDev.exe'), wine_path(software), '-logging',
                                          '-localdata', '-cfgpathabs', wine_path(config)],
                                cwd=a.bin, env=program_env(env), stdout=subprocess.DEVNULL, stderr=out)
    return watch(prog, errors, os.path.join(a.bin, 'debug_log.txt'))


def server_log(bin_dir):
    """The file the build's Wine server writes its own error output to (cmake/wine-run.sh keeps it beside the
    bin folder); a program the server ends is told nothing itself."""
    return os.path.join(os.path.dirname(os.path.abspath(bin_dir)), 'wineserver.log')


def run_tool(runner, exe, args, bin_dir, env=None, timeout=120, cwd=None):
    """A Windows program run to its end through the runner, as the checks run their tools, with Wine's error
    channel on (program_env) and both outputs kept. Answers the completed process; when it failed, its .said
    is what the program and Wine wrote to its error output and what the Wine server logged while it ran (the
    only words there are when Wine itself ended it: code 1 and nothing of the program's own), and '' when it
    did not fail."""
    log = server_log(bin_dir)
    start = os.path.getsize(log) if os.path.exists(log) else 0
    done = subprocess.run(list(runner) + [exe] + [str(x) for x in args], cwd=cwd or bin_dir, env=program_env(env),
                          capture_output=True, text=True, errors='replace', timeout=timeout)
    done.said = ''
    if done.returncode != 0:
        server = ''
        if os.path.exists(log):
            with open(log, encoding='utf-8', errors='replace') as f:
                f.seek(min(start, os.path.getsize(log)))
                server = f.read().strip()
        done.said = '%s exited %d; error output: %s; output: %s; the Wine server\'s log meanwhile: %s' % (
            os.path.basename(exe), done.returncode, done.stderr.strip()[-1500:] or 'none',
            done.stdout.strip()[-600:] or 'none', server[-1500:] or 'nothing')
    return done
