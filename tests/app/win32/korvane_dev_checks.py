#!/usr/bin/env python3
"""KorvaneDev.exe under Wine + Xvfb with the stand-in plug-ins, on the blitter cookbook demo.

One start of the program serves several checks: the program's folder layout, the start-up order in the
log ("-logging"), the pictures the recording video plug-in receives against the headless runner's frames
(FNV-1a hashes), the turn pacing measured by the program's own clock, the single-instance hand-over from
a second process under the same wineserver, the Scripts folder rebuilt at start-up with its script's
main-update handler running, and an orderly exit (code 0) on WM_CLOSE. A second start with the OpenGL
plug-in checks the picture on the X display against the headless runner's frame.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from wine_checks import (check, error_output, host_path, log_text, program_env, program_state,  # noqa: E402
                         program_test_args, run_tool, wait_for, watch, wine_path)


def journal_lines(journal):
    """The pictures the recording video plug-in has noted so far, one hash a line."""
    return open(journal).read().split('\n')[:-1] if os.path.exists(journal) else []


def posted(binary, runner, env, *commands):
    """korv_post_close run with commands (none: the window is asked to close): a check of its exit code 0, with what
    the tool and Wine said when it failed."""
    done = run_tool(runner, os.path.join(binary, 'korv_post_close.exe'), commands, binary, env)
    return done.returncode == 0, (' (%s)' % done.said) if done.said else ''


def main():
    ap = argparse.ArgumentParser()
    a = program_test_args(ap)
    if a is None:
        return 1
    testdata = host_path(a.testdata)
    demo = os.path.join(testdata, 'console-sdk', 'blitcook.cof')
    binary = a.bin

    # The folder as a user unpacks it.
    for rel in ['KorvaneDev.exe', 'Plugins/Korvane_Video_Null.dll', 'Plugins/Korvane_Audio_Null.dll',
                'Plugins/Korvane_Input_Script.dll', 'libstdc++-6.dll', 'libgcc_s_seh-1.dll',
                'libwinpthread-1.dll', 'Strings/strings_en.txt', 'Data']:
        check(os.path.exists(os.path.join(binary, rel)), 'the program folder holds ' + rel)

    journal = os.path.join(a.scratch, 'video.txt')
    env = dict(os.environ, KORV_VIDEO_JOURNAL=journal, KORVANE_UNATTENDED='1')
    log = os.path.join(binary, 'debug_log.txt')
    if os.path.exists(log):
        os.remove(log)
    userdata = os.path.join(binary, 'UserData')
    shutil.rmtree(userdata, ignore_errors=True)
    runner = [a.runner] if a.runner else []

    # A script in the Scripts folder: the start-up rebuild compiles it, the enabled list loads it and its
    # handler runs on the main turn's update event. A stale image of it must not survive the rebuild.
    scripts = os.path.join(binary, 'Scripts')
    check(os.path.exists(os.path.join(scripts, 'include', 'korvcrt.a')), 'the program folder holds the script runtime library')
    script_name = 'korv_check_events'
    with open(os.path.join(scripts, script_name + '.c'), 'w') as f:
        f.write('//__KORVANE_SCRIPT_MODULE__ //__KORVANE_META_MACHINE__ Jaguar\n'
                '#include "korvcrt.h"\n'
                'static int g_updates;\n'
                'static int OnUpdate(unsigned id, unsigned value)\n'
                '{ if (++g_updates == 10) korv_print("korv_check_events: ten main updates\\n"); return 1; }\n'
                'void korv_init(void) { KORV_HOST(50, 0, korv_module_handle, OnUpdate); '
                'korv_print("korv_check_events: loaded\\n"); }\n'
                'void korv_shutdown(void) {}\n')
    with open(os.path.join(scripts, script_name + '.korvcvm'), 'w') as f:
        f.write('stale')

    # The stand-in plug-ins, chosen by a configuration file of the test's own.
    config = os.path.join(a.scratch, 'standins.korvcfg')
    with open(config, 'w') as f:
        f.write('{"KorvaneConfig": {"VideoPlugin": "Korvane_Video_Null", "AudioPlugin": "Korvane_Audio_Null", '
                '"InputPlugin": "Korvane_Input_Script", "ScriptsEnabled": ["%s"], '
                '"DevMode": {"ScriptsAutoReload": 1, "ScriptsPreserveState": 1}}}' % script_name)
    args = [wine_path(demo), '-logging', '-localdata', '-singleinst', '-cfgpathabs', wine_path(config)]
    errors = error_output(a.scratch, 'KorvaneDev')
    with open(errors, 'wb') as out:
        prog = subprocess.Popen(runner + [os.path.join(binary, 'KorvaneDev.exe')] + args, cwd=binary,
                                env=program_env(env), stdout=subprocess.DEVNULL, stderr=out)
    watch(prog, errors, log)
    try:
        deadline = time.time() + 120
        lines = []
        while time.time() < deadline and len(lines) < 150:
            time.sleep(0.5)
            if os.path.exists(journal):
                lines = open(journal).read().split('\n')[:-1]
            check_running = prog.poll()
            if check_running is not None:
                break
        check(prog.poll() is None, 'the program keeps running while it shows frames' +
              ('' if prog.poll() is None else ' (%s)' % program_state(prog)))
        check(len(lines) >= 150, 'the video plug-in received %d pictures' % len(lines))

        # The reset command (Tools menu, 32785): the demo starts again from its first pictures.
        shown_before_reset = len(lines)
        ok, said = posted(binary, runner, env, '32785')
        check(ok, 'the reset command was posted' + said)
        deadline = time.time() + 60
        after_reset = []
        while time.time() < deadline and len(after_reset) < 60:
            time.sleep(0.5)
            after_reset = open(journal).read().split('\n')[:-1][shown_before_reset:]

        # The pipeline command (32790) switches both RISC processors' dispatch; the program runs on.
        ok, said = posted(binary, runner, env, '32790')
        check(ok, 'the pipeline command was posted' + said)

        # The Scripts folder watch: a text file changes nothing, a C source asks for a rebuild (the text file's
        # change comes first, so a watch that took it for a source would rebuild as well). The rebuild is over
        # when the state it kept has been loaded back.
        scripts = os.path.join(binary, 'Scripts')
        probe_text = os.path.join(scripts, 'korv_watch_probe.txt')
        probe_source = os.path.join(scripts, 'korv_watch_probe.c')
        before = log_text(log)
        rebuilt_before = before.count('Rebuilding scripts after a file change was detected.')
        kept_before = before.count('Running state kept:')
        try:
            with open(probe_text, 'w') as f:
                f.write('notes\n')
            with open(probe_source, 'w') as f:
                f.write('/* probe */\n')

            def rebuilt():
                text = log_text(log)
                kept = text.count('Running state kept:')
                return (text.count('Rebuilding scripts after a file change was detected.') > rebuilt_before and
                        kept > kept_before and text.count('Running state restored:') == kept)
            check(wait_for(rebuilt, 120), 'the new C source in the Scripts folder was rebuilt')
        finally:
            for p in (probe_text, probe_source):
                if os.path.exists(p):
                    os.remove(p)

        # A level-3 restart (32797: plug-ins, strings, menu and the main window rebuilt, as a change of the
        # video plug-in asks): the demo goes on from the machine state it had, and pictures keep coming.
        shown_before_restart = len(journal_lines(journal))
        ok, said = posted(binary, runner, env, '32797')
        check(ok, 'the restart command was posted' + said)
        done = wait_for(lambda: 'Restart (level 3) done.' in log_text(log) or prog.poll() is not None, 120)
        check(prog.poll() is None, 'the program keeps running after the restart' +
              ('' if prog.poll() is None else ' (%s)' % program_state(prog)))
        check(done, 'the restart ran to its end')
        # pictures of the recreated window: more than there were when the restart had ended
        shown_at_restart_end = len(journal_lines(journal))
        wait_for(lambda: len(journal_lines(journal)) > shown_at_restart_end, 60)
        shown_after_restart = len(journal_lines(journal))

        # A second start with -singleinst hands its software over and leaves at once.
        second = run_tool(runner, os.path.join(binary, 'KorvaneDev.exe'), [wine_path(demo), '-singleinst', '-logging'],
                          binary, dict(env, KORV_VIDEO_JOURNAL=''))
        check(second.returncode == 0, 'the second instance leaves with code 0' + (' (%s)' % second.said
                                                                                  if second.said else ''))
        check(wait_for(lambda: 'Hand-over from a second instance: opened' in log_text(log), 60),
              'the running program took the second instance\'s software')
        ok, said = posted(binary, runner, env)
        check(ok, 'the main window was found and asked to close' + said)
        code = prog.wait(timeout=120)
        check(code == 0, 'the program leaves with code 0 after WM_CLOSE' +
              ('' if code == 0 else ' (%s)' % program_state(prog)))
    finally:
        if prog.poll() is None:
            prog.kill()

    text = open(log, encoding='utf-8', errors='replace').read()
    order = ['Start-up: command line read', 'Developer mode enabled.', 'Start-up: reading the configuration.',
             'Start-up: loading plug-ins.', 'Start-up: video up.', 'Start-up: audio open.', 'Start-up: input open.',
             'Start-up: string table holds', 'Start-up: emulation runner created.', 'Start-up: opened ',
             'Start-up: entering the main loop', 'Hand-over from a second instance: opened', 'Shutting down.', 'Shut down.']
    rebuilds = text.count('Rebuilding scripts after a file change was detected.')
    check(rebuilds >= 1, 'a new C source in the Scripts folder asks for a rebuild (%d)' % rebuilds)
    positions = [text.find(s) for s in order]
    for s, p in zip(order, positions):
        check(p >= 0, 'the log holds "%s"' % s)
    check(positions == sorted(positions), 'the start-up steps come in order')
    check('] Loaded: ***(color=[1.0,1.0,0.0])*' + wine_path(demo) + '***(color=default)*' in text,
          'the hand-over shows a notice with the path in yellow')

    check('korv_check_events: loaded' in text, 'the rebuilt script module loaded at start-up')
    check('korv_check_events: ten main updates' in text, 'the script\'s main-update handler ran')
    for ext in ('.c', '.korvcvm', '.def'):
        path = os.path.join(scripts, script_name + ext)
        if os.path.exists(path):
            os.remove(path)

    # The script rebuilds (with "ScriptsPreserveState" 1) and the restart kept the running machine's state: the
    # state saved before each and the state saved right after it was loaded back (the machine held in between)
    # hash the same.
    kept = re.findall(r'Running state kept: (\d+) bytes, hash ([0-9A-F]{16})', text)
    restored = re.findall(r'Running state restored: (\d+) bytes, hash ([0-9A-F]{16})', text)
    check('Restart (level 3) done.' in text, 'the level-3 restart ran to its end')
    check(len(kept) == rebuilds + 1 and len(restored) == rebuilds + 1,
          'a state kept and restored by each of %d rebuilds and the restart (%d, %d)'
          % (rebuilds, len(kept), len(restored)))
    check(kept == restored, 'the machine state after each rebuild and the restart equals the one before (%s, %s)'
          % (kept, restored))
    check(all(int(k[0]) > 1024 for k in kept), 'the kept states hold the machine (%s)' % kept)
    check('Running state not kept' not in text, 'no rebuild switched the console off')
    check(shown_after_restart > shown_before_restart, 'the recreated window shows pictures after the restart '
          '(%d before, %d after)' % (shown_before_restart, shown_after_restart))

    # Turn pacing by the program's own clock (NTSC: 16.683 ms).
    # A busy machine makes some turns late, which moves the mean but not the median; no turn comes early.
    m = re.search(r'Turn pacing: (\d+) turns, ([0-9.]+) ms mean, ([0-9.]+) ms median', text)
    check(m is not None, 'the pacing line is logged')
    mean, median = float(m.group(2)), float(m.group(3))
    check(16.0 < mean and 16.0 < median < 18.5,
          'turns are paced at the NTSC field rate (%.3f ms mean, %.1f ms median)' % (mean, median))

    # The pictures match the headless runner's frames, in order.
    hashes = os.path.join(a.scratch, 'headless.txt')
    last_frame = os.path.join(a.scratch, 'headless.png')
    done = run_tool(runner, os.path.join(binary, 'korvane-headless.exe'),
                    [wine_path(demo), '--fields', '400', '--frame-hashes', wine_path(hashes), '--frame-out',
                     wine_path(last_frame)], binary, timeout=300)
    check(done.returncode == 0, 'the headless runner made the reference frames' + (' (%s)' % done.said
                                                                                   if done.said else ''))
    reference = open(hashes).read().split('\n')[:-1]
    shown = lines[:150]
    start = reference.index(shown[0]) if shown[0] in reference else -1
    check(start >= 0, 'the first picture is one of the headless runner\'s frames')
    check(reference[start:start + len(shown)] == shown,
          'the %d pictures are the headless runner\'s frames %d.. in order' % (len(shown), start))

    # After the reset the first pictures of the demo come again, and it goes on running.
    opening = [h for i, h in enumerate(reference[:12]) if i == 0 or h != reference[i - 1]]
    check(len(after_reset) >= 60, 'pictures keep coming after the reset (%d)' % len(after_reset))
    check(any(h in after_reset for h in opening[:-1]),
          'after the reset the demo shows its opening pictures again')

    # The OpenGL plug-in's picture on the X display: the demo's still picture (it stops changing after its
    # first few fields) against the headless runner's last frame.
    if os.path.exists(os.path.join(binary, 'Plugins', 'Korvane_Video_OpenGL.dll')):
        check_opengl_window(a, binary, demo, runner, last_frame)
    return 0


def describe_screen(a, shot, frame, area):
    """Keeps a screenshot that did not match and says where it differs and which windows were up."""
    x0, y0, w, h = area
    path = os.path.join(a.scratch, 'opengl-mismatch.png')
    shot.save(path)
    fw, fh = frame.size
    fp, sp = frame.load(), shot.load()
    rows, cols = set(), set()
    for j in range(fh):
        y = int(y0 + (j + 0.5) * h / fh)
        for i in range(fw):
            x = int(x0 + (i + 0.5) * w / fw)
            if max(abs(p - q) for p, q in zip(fp[i, j], sp[x, y])) > 24:
                rows.add(j)
                cols.add(i)
    if rows:
        print('mismatching frame pixels lie in columns %d..%d, rows %d..%d (frame %dx%d); screenshot kept in %s'
              % (min(cols), max(cols), min(rows), max(rows), fw, fh, path))
    try:
        tree = subprocess.run(['xwininfo', '-root', '-children'], capture_output=True, text=True, timeout=20)
        print('\n'.join(line for line in tree.stdout.splitlines() if '"' in line and '+' in line))
    except (OSError, subprocess.SubprocessError):
        pass


def check_opengl_window(a, binary, demo, runner, last_frame):
    """Starts the program with the OpenGL plug-in, grabs the X screen and compares the picture.

    The window covers the display (DisplayMode 0) and the picture keeps the console's 4:3 shape, centred:
    each frame pixel is read back at its centre in the screen image (point sampling). Tolerance: every
    channel within 24 of the frame's on 98% of the pixels, and a mean difference below 4 (colour
    conversion and a sampled edge now and then may differ; a wrong, shifted or missing picture does not
    come near).
    """
    from PIL import Image, ImageGrab
    config = os.path.join(a.scratch, 'opengl.korvcfg')
    with open(config, 'w') as f:
        f.write('{"KorvaneConfig": {"VideoPlugin": "Korvane_Video_OpenGL", "AudioPlugin": "Korvane_Audio_Null", '
                '"InputPlugin": "Korvane_Input_Script"}}')
    env = dict(os.environ, KORVANE_UNATTENDED='1')
    errors = error_output(a.scratch, 'KorvaneDev-opengl')
    with open(errors, 'wb') as out:
        prog = subprocess.Popen(runner + [os.path.join(binary, 'KorvaneDev.exe'), wine_path(demo), '-cfgpathabs',
                                          wine_path(config)], cwd=binary, env=program_env(env),
                                stdout=subprocess.DEVNULL, stderr=out)
    watch(prog, errors, None)
    try:
        frame = Image.open(last_frame).convert('RGB')
        fw, fh = frame.size
        best = None
        # The picture stands still once the demo has drawn it: grabbed again until it shows, for as long as a
        # start on a busy machine may take.
        deadline = time.time() + 120
        while time.time() < deadline:
            time.sleep(0.5)
            if prog.poll() is not None:
                raise AssertionError('the program left early with the OpenGL plug-in (%s)' % program_state(prog))
            shot = ImageGrab.grab(xdisplay=os.environ['DISPLAY']).convert('RGB')
            sw, sh = shot.size
            w, h = sw, sw * 3 / 4
            if h > sh:
                h, w = sh, sh * 4 / 3
            x0, y0 = int((sw - w) / 2), int((sh - h) / 2)
            total, close, diff_sum = 0, 0, 0
            fp, sp = frame.load(), shot.load()
            for j in range(fh):
                y = int(y0 + (j + 0.5) * h / fh)
                for i in range(fw):
                    x = int(x0 + (i + 0.5) * w / fw)
                    d = max(abs(p - q) for p, q in zip(fp[i, j], sp[x, y]))
                    total += 1
                    close += d <= 24
                    diff_sum += d
            result = (close / total, diff_sum / total)
            if best is None or result > best:
                best, best_shot = result, shot
            if result[0] >= 0.98 and result[1] < 4.0:
                break
        if not (best[0] >= 0.98 and best[1] < 4.0):
            describe_screen(a, best_shot, frame, (x0, y0, w, h))
        check(best[0] >= 0.98 and best[1] < 4.0,
              'the window shows the demo\'s picture (%.2f%% of pixels close, mean difference %.2f)'
              % (100 * best[0], best[1]))
        ok, said = posted(binary, runner, env)
        check(ok, 'the OpenGL window was asked to close' + said)
        code = prog.wait(timeout=120)
        check(code == 0, 'the program leaves with code 0' + ('' if code == 0 else ' (%s)' % program_state(prog)))
    finally:
        if prog.poll() is None:
            prog.kill()


if __name__ == '__main__':
    sys.exit(main())
