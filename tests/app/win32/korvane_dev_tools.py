#!/usr/bin/env python3
"""KorvaneDev.exe under Wine + Xvfb: the Tools commands that reach into the machine.

The blitter demo runs with the stand-in plug-ins; the file choosers are answered from the environment
(KORVANE_ANSWER_OPEN_FILE / KORVANE_ANSWER_SAVE_FILE, read only in unattended runs). With the machine
paused, RAM stomp copies a file of known bytes to address 0 and RAM dump writes the 2 MB of DRAM: the dump
starts with the stomped bytes and holds the demo's own memory after them. Free blits toggles the blitter
flag and recomputes the clocks (NTSC: 26.590906 MHz times the factors). A dump without software loaded or
with the chooser cancelled writes nothing.
"""
import argparse
import contextlib
import os
import random
import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from wine_checks import (check, error_output, program_env, program_state, program_test_args,  # noqa: E402
                         run_tool, watch, wine_path)

PAUSE, FREE_BLITS, RAM_STOMP, RAM_DUMP = 32784, 32781, 32791, 32795


def pictures(journal):
    return len(open(journal).read().split('\n')[:-1]) if os.path.exists(journal) else 0


def main_loop(log):
    return os.path.exists(log) and 'Start-up: entering the main loop' in open(log, encoding='utf-8',
                                                                            errors='replace').read()


def size(path):
    return os.path.getsize(path) if os.path.exists(path) else -1


def dumped(path):
    """The dump's file is there and as long as DRAM (it may still be being written when it first shows)."""
    return os.path.exists(path) and os.path.getsize(path) >= 0x200000


def wait_for(cond, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if cond():
            return True
        time.sleep(0.25)
    return cond()


def post(a, runner, env, *commands):
    # The tool names every failure of its own on its error output; an exit without its word is Wine's (seen
    # under a full parallel run: code 1 at once, nothing said), in which case nothing was posted. Each such
    # start is reported with what Wine said (its error channel, the server's log) and the tool started again.
    for attempt in range(3):
        done = run_tool(runner, os.path.join(a.bin, 'korv_post_close.exe'), commands, a.bin, env)
        if done.returncode == 0 or 'korv_post_close:' in done.stderr:
            break
        print('attempt %d: %s; started again' % (attempt + 1, done.said), flush=True)
        time.sleep(1)
    check(done.returncode == 0, 'commands %s were posted (%s)' % (commands, done.said or 'exit code 0'))


@contextlib.contextmanager
def running(a, runner, env, args):
    """The program started with args; killed on the way out if a check left it running. The pictures of the
    check's earlier start are cleared first: a wait for this start's pictures must not be met by them before
    the program has a window."""
    journal = env.get('KORV_VIDEO_JOURNAL')
    if journal and os.path.exists(journal):
        os.remove(journal)
    log = os.path.join(a.bin, 'debug_log.txt')
    if os.path.exists(log):
        os.remove(log)
    errors = error_output(a.scratch, 'KorvaneDev')
    with open(errors, 'wb') as out:
        prog = subprocess.Popen(runner + [os.path.join(a.bin, 'KorvaneDev.exe')] + args, cwd=a.bin,
                                env=program_env(env), stdout=subprocess.DEVNULL, stderr=out)
    watch(prog, errors, log)
    try:
        yield prog
    finally:
        if prog.poll() is None:
            prog.kill()


def close(a, runner, env, prog):
    post(a, runner, env)
    code = prog.wait(timeout=120)
    check(code == 0, 'the program leaves with code 0' + ('' if code == 0 else ' (%s)' % program_state(prog)))


def main():
    a = program_test_args(argparse.ArgumentParser())
    if a is None:
        return 1
    demo = os.path.join(a.testdata, 'console-sdk', 'blitcook.cof')
    runner = [a.runner] if a.runner else []
    log = os.path.join(a.bin, 'debug_log.txt')
    config = os.path.join(a.scratch, 'standins.korvcfg')
    with open(config, 'w') as f:
        f.write('{"KorvaneConfig": {"VideoPlugin": "Korvane_Video_Null", "AudioPlugin": "Korvane_Audio_Null", '
                '"InputPlugin": "Korvane_Input_Script"}}')
    common = ['-logging', '-localdata', '-cfgpathabs', wine_path(config)]

    # 96 KB of known bytes, more than one 64 KB page and not a multiple of 4 KB.
    rng = random.Random(16)
    stomp = bytes(rng.randrange(256) for _ in range(96 * 1024 + 123))
    stomp_path = os.path.join(a.scratch, 'stomp.bin')
    with open(stomp_path, 'wb') as f:
        f.write(stomp)
    dump_path = os.path.join(a.scratch, 'dump.bin')
    journal = os.path.join(a.scratch, 'video.txt')
    env = dict(os.environ, KORV_VIDEO_JOURNAL=journal, KORVANE_UNATTENDED='1',
               KORVANE_ANSWER_OPEN_FILE=wine_path(stomp_path), KORVANE_ANSWER_SAVE_FILE=wine_path(dump_path))

    with running(a, runner, env, [wine_path(demo)] + common) as prog:
        check(wait_for(lambda: pictures(journal) >= 60, 120), 'the demo runs (%d pictures)' % pictures(journal))
        # Posted commands are taken by the main loop's message pump: the log says when it runs.
        check(wait_for(lambda: main_loop(log), 60), 'the program reaches its main loop')
        # Free blits twice: the flag goes one way and back, the clocks are recomputed both times.
        post(a, runner, env, FREE_BLITS, FREE_BLITS)
        # A dump of the running demo first (its own memory), then paused: stomp and dump again.
        post(a, runner, env, RAM_DUMP)
        check(wait_for(lambda: dumped(dump_path), 30), 'RAM dump wrote its 2 MB file (%d bytes)' % size(dump_path))
        before = open(dump_path, 'rb').read()
        os.remove(dump_path)
        post(a, runner, env, PAUSE, RAM_STOMP, RAM_DUMP)
        check(wait_for(lambda: dumped(dump_path), 30), 'RAM dump wrote its 2 MB file after the stomp (%d bytes)'
              % size(dump_path))
        after = open(dump_path, 'rb').read()
        shown = pictures(journal)
        post(a, runner, env, PAUSE)
        check(wait_for(lambda: pictures(journal) > shown + 10, 30), 'the demo runs on after the stomp')
        check(prog.poll() is None, 'the program keeps running')
        close(a, runner, env, prog)

    check(len(before) == 0x200000 and len(after) == 0x200000, 'a dump holds the 2 MB of DRAM (%d, %d)'
          % (len(before), len(after)))
    check(before[:len(stomp)] != stomp, 'the demo\'s memory is not the stomp file before the stomp')
    check(after[:len(stomp)] == stomp, 'after the stomp DRAM starts with the file\'s %d bytes' % len(stomp))

    text = open(log, encoding='utf-8', errors='replace').read()
    toggles = re.findall(r'Free blits (on|off) \(RISC clock ([0-9.]+) MHz, 68000 clock ([0-9.]+) MHz\)', text)
    check(len(toggles) == 2 and toggles[0][0] != toggles[1][0], 'free blits toggled one way and back (%s)'
          % (toggles,))
    for state, risc, m68k in toggles:
        check(abs(float(risc) - 26.590906) < 1e-6 and abs(float(m68k) - 26.590906 * 0.5) < 1e-6,
              'the clocks are recomputed from the NTSC base (%s, %s)' % (risc, m68k))

    # Cancelled chooser (no answer in the environment) and no software: nothing is written.
    os.remove(dump_path)
    env_none = dict(env)
    del env_none['KORVANE_ANSWER_SAVE_FILE']
    with running(a, runner, env_none, [wine_path(demo)] + common) as prog:
        check(wait_for(lambda: pictures(journal) >= 10, 120), 'the demo runs again')
        check(wait_for(lambda: main_loop(log), 60), 'the program reaches its main loop again')
        post(a, runner, env_none, RAM_DUMP)
        time.sleep(2.0)
        check(not os.path.exists(dump_path), 'a cancelled chooser writes no dump')
        close(a, runner, env_none, prog)
    # The first token is the software's place: an empty one names none (the options follow).
    with running(a, runner, env, [''] + common) as prog:
        check(wait_for(lambda: main_loop(log), 120), 'the program without software reaches its main loop')
        post(a, runner, env, RAM_DUMP)
        time.sleep(2.0)
        check(not os.path.exists(dump_path), 'without software there is nothing to dump')
        close(a, runner, env, prog)
    return 0


if __name__ == '__main__':
    sys.exit(main())
