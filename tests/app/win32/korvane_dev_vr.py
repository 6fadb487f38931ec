#!/usr/bin/env python3
"""KorvaneDev.exe under Wine + Xvfb with "EnableVR" 1: the OpenVR plug-in over the OpenGL plug-in and a fake
OpenVR runtime of our own (openvr_api.dll from bin/testfakes, put for this run where the program looks for
third-party libraries, Data/ThirdParty/bin). The fake journals what it is asked: the runtime is started once,
both eyes are submitted every host frame (eye 0 then eye 1, OpenGL textures in gamma space, frame
discontinuity), each submit is followed by the hand-off and a wait for the poses, and the runtime is shut down
when the program closes.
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
from wine_checks import check, program_test_args, start_program  # noqa: E402


def main():
    a = program_test_args(argparse.ArgumentParser())
    if a is None:
        return 1
    fake = os.path.join(a.bin, 'testfakes', 'openvr_api.dll')
    for need in (fake, os.path.join(a.bin, 'Plugins', 'Korvane_VR_OpenVR.dll'),
                 os.path.join(a.bin, 'Plugins', 'Korvane_Video_OpenGL.dll')):
        check(os.path.exists(need), 'built: ' + os.path.basename(need))
    demo = os.path.join(a.testdata, 'console-sdk', 'blitcook.cof')
    runner = [a.runner] if a.runner else []
    log = os.path.join(a.bin, 'debug_log.txt')
    if os.path.exists(log):
        os.remove(log)
    journal = os.path.join(a.scratch, 'vr.txt')
    config = os.path.join(a.scratch, 'vr.korvcfg')
    with open(config, 'w') as f:
        f.write('{"KorvaneConfig": {"VideoPlugin": "Korvane_Video_OpenGL", "AudioPlugin": "Korvane_Audio_Null", '
                '"InputPlugin": "Korvane_Input_Script", "VRPlugin": "Korvane_VR_OpenVR", '
                '"Video": {"EnableVR": 1, "VRSubCount": 1}}}')
    third_party = os.path.join(a.bin, 'Data', 'ThirdParty', 'bin')
    made_folder = not os.path.isdir(third_party)
    os.makedirs(third_party, exist_ok=True)
    runtime = os.path.join(third_party, 'openvr_api.dll')
    shutil.copyfile(fake, runtime)
    env = dict(os.environ, KORVANE_UNATTENDED='1', KORV_FAKE_VR_JOURNAL=journal)
    try:
        prog = start_program(a, demo, config, env)
        try:
            deadline = time.time() + 120
            submits = 0
            while time.time() < deadline and submits < 120:
                time.sleep(0.5)
                if prog.poll() is not None:
                    break
                if os.path.exists(journal):
                    submits = open(journal).read().count('submit ')
            check(prog.poll() is None, 'the program runs with VR on')
            check(submits >= 120, 'the eyes are submitted (%d submits)' % submits)
            check(subprocess.run(runner + [os.path.join(a.bin, 'korv_post_close.exe')], cwd=a.bin, env=env,
                                 timeout=120).returncode == 0, 'the window was asked to close')
            check(prog.wait(timeout=120) == 0, 'the program leaves with code 0')
        finally:
            if prog.poll() is None:
                prog.kill()
    finally:
        os.remove(runtime)
        if made_folder:
            shutil.rmtree(os.path.join(a.bin, 'Data', 'ThirdParty'), ignore_errors=True)

    lines = open(journal).read().split('\n')[:-1]
    check(lines[0].startswith('init application '), 'the runtime is started first (%s)' % lines[0])
    check(sum(1 for l in lines if l.startswith('init ')) == 1, 'the runtime is started once')
    check(lines[-1] == 'shutdown', 'the runtime is shut down when the program closes (%s)' % lines[-1])
    body = lines[1:-1]
    # One host frame: submit eye 0, submit eye 1, hand-off, then the wait for the poses.
    frames = 0
    handles = set()
    lit = []
    i = 0
    while i + 3 < len(body):
        eye0 = re.match(r'submit eye 0 handle (\d+) type 1 colour 1 flags 32 lit (\d+) of (\d+)$', body[i])
        eye1 = re.match(r'submit eye 1 handle (\d+) type 1 colour 1 flags 32 lit (\d+) of (\d+)$', body[i + 1])
        if not (eye0 and eye1 and body[i + 2] == 'handoff' and body[i + 3] == 'poses 64'):
            break
        handles.add((eye0.group(1), eye1.group(1)))
        lit.append((int(eye0.group(2)), int(eye0.group(3)), int(eye1.group(2)), int(eye1.group(3))))
        frames += 1
        i += 4
    check(i == len(body), 'every host frame submits eye 0, eye 1, hands off and waits for the poses '
          '(%d frames; stopped at %r)' % (frames, body[i:i + 4]))
    check(len(handles) == 1, 'each eye keeps its own target (%s)' % sorted(handles))
    left, right = next(iter(handles))
    check(left != right and int(left) > 0 and int(right) > 0, 'the two eyes are two textures (%s, %s)'
          % (left, right))
    # The eyes show the demo's picture (its logo and register listing, mostly black, drawn small into the
    # fake's 96 x 64 targets): texels are lit in both eyes, the same number in each (one picture for both),
    # and the count follows the demo's pictures (its opening pictures light more than the still one).
    last = lit[-1]
    check(last[1] == 96 * 64 and last[3] == 96 * 64, 'the eye targets are the runtime\'s size (%s)' % (last,))
    check(all(k == e[2] for e in lit for k in (e[0],)), 'both eyes show the same picture in every frame')
    check(20 <= last[0] < 0.9 * last[1], 'the eyes show the demo\'s still picture (%d of %d texels lit)'
          % (last[0], last[1]))
    check(len(set(e[0] for e in lit)) > 1, 'the eyes follow the pictures (%s)' % sorted(set(e[0] for e in lit)))
    text = open(log, encoding='utf-8', errors='replace').read()
    check('VR init failure' not in text and 'VR module load failure' not in text, 'VR started without failure')
    return 0


if __name__ == '__main__':
    sys.exit(main())
