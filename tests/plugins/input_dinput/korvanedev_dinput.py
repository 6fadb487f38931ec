#!/usr/bin/env python3
"""KorvaneDev.exe under Wine + Xvfb with Korvane_Input_DirectInput as its input plug-in: the program
loads it from its Plugins folder, opens it at start-up (its device refresh is in the program's log,
with the keyboard it lists), runs the blitter demo with it and leaves with code 0 on WM_CLOSE."""
import argparse
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from wine_checks import check, program_test_args, wine_path  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--closer', required=True)
    a = program_test_args(ap)
    if a is None:
        return 1
    check(os.path.exists(os.path.join(a.bin, 'Plugins', 'Korvane_Input_DirectInput.dll')),
          'the program folder holds Plugins/Korvane_Input_DirectInput.dll')
    demo = os.path.join(a.testdata, 'console-sdk', 'blitcook.cof')
    log = os.path.join(a.bin, 'debug_log.txt')
    if os.path.exists(log):
        os.remove(log)
    config = os.path.join(a.scratch, 'dinput.korvcfg')
    with open(config, 'w') as f:
        f.write('{"KorvaneConfig": {"VideoPlugin": "Korvane_Video_Null", "AudioPlugin": "Korvane_Audio_Null", '
                '"InputPlugin": "Korvane_Input_DirectInput"}}')
    runner = [a.runner] if a.runner else []
    env = dict(os.environ, KORV_VIDEO_JOURNAL=os.path.join(a.scratch, 'video.txt'), KORVANE_UNATTENDED='1')
    args = [wine_path(demo), '-logging', '-localdata', '-cfgpathabs', wine_path(config)]
    prog = subprocess.Popen(runner + [os.path.join(a.bin, 'KorvaneDev.exe')] + args, cwd=a.bin, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 120
        text = ''
        while time.time() < deadline and 'Start-up: entering the main loop' not in text:
            time.sleep(0.5)
            if os.path.exists(log):
                text = open(log, encoding='utf-8', errors='replace').read()
            if prog.poll() is not None:
                break
        check(prog.poll() is None, 'the program runs with the DirectInput plug-in')
        time.sleep(2.0)
        closer = subprocess.run(runner + [a.closer], cwd=a.bin, env=env, timeout=120)
        check(closer.returncode == 0, 'the main window was found and asked to close')
        code = prog.wait(timeout=120)
        check(code == 0, 'the program leaves with code 0 after WM_CLOSE (%d)' % code)
    finally:
        if prog.poll() is None:
            prog.kill()
    text = open(log, encoding='utf-8', errors='replace').read()
    check('Input init failure' not in text, 'no input init failure is logged')
    check('RefreshDevices: Full' in text, 'the plug-in\'s device refresh is in the program\'s log')
    check('Input device - type 3' in text, 'the plug-in lists a keyboard in the verbose log')
    check(text.find('Start-up: input open.') > text.find('RefreshDevices: Full'),
          'the refresh comes with the program\'s input start-up')
    return 0


if __name__ == '__main__':
    sys.exit(main())
