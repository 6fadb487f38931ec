#!/usr/bin/env python3
"""KorvaneDev.exe "-playmovie -playbackexit" under Wine + Xvfb on the blitter cookbook demo.

korv_make_movie records a movie of the demo into slot 0 the way the program records one, with the hashes
of the frames it produced and the last frames as TGA files. The program then plays that movie at start-up
and must show the same frames in order (the recording video plug-in's journal), write one screenshot
"game%016llX_screen%04i.tga" of a frame right after the movie, and leave with code 0 by itself.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time

from PIL import Image
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from wine_checks import check, host_path, program_test_args, wine_path  # noqa: E402


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def main():
    ap = argparse.ArgumentParser()
    a = program_test_args(ap)
    if a is None:
        return 1
    testdata = host_path(a.testdata)
    demo = os.path.join(testdata, 'console-sdk', 'blitcook.cof')
    binary = a.bin
    runner = [a.runner] if a.runner else []
    userdata = os.path.join(binary, 'UserData')
    shutil.rmtree(userdata, ignore_errors=True)
    os.makedirs(userdata)

    lead, fields = 90, 150
    expect = os.path.join(a.scratch, 'expect')
    made = subprocess.run(runner + [os.path.join(binary, 'korv_make_movie.exe'), wine_path(demo), wine_path(userdata),
                                    str(lead), str(fields), wine_path(expect)],
                          cwd=binary, capture_output=True, text=True, timeout=300)
    print(made.stdout, made.stderr)
    check(made.returncode == 0, 'korv_make_movie recorded a movie')
    game = re.search(r'game ([0-9A-F]{16})', made.stdout).group(1)
    movie = os.path.join(userdata, 'recording000.korvmovie')
    check(os.path.exists(movie), 'the movie is slot 0\'s file')
    expected = open(expect + '.txt').read().split('\n')[:-1]
    check(len(expected) == fields + 3, 'the recorder listed %d frames' % len(expected))
    recorded, after = expected[:fields], expected[fields:]

    journal = os.path.join(a.scratch, 'video.txt')
    env = dict(os.environ, KORV_VIDEO_JOURNAL=journal, KORVANE_UNATTENDED='1')
    config = os.path.join(a.scratch, 'standins.korvcfg')
    with open(config, 'w') as f:
        f.write('{"KorvaneConfig": {"VideoPlugin": "Korvane_Video_Null", "AudioPlugin": "Korvane_Audio_Null", '
                '"InputPlugin": "Korvane_Input_Script"}}')
    args = [wine_path(demo), '-playmovie', '-playbackexit', '-logging', '-localdata', '-cfgpathabs',
            wine_path(config)]
    start = time.time()
    prog = subprocess.Popen(runner + [os.path.join(binary, 'KorvaneDev.exe')] + args, cwd=binary, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        code = prog.wait(timeout=240)
    finally:
        if prog.poll() is None:
            prog.kill()
    check(code == 0, 'the program left by itself with code 0 after %.1f s (%d)' % (time.time() - start, code))
    log = open(os.path.join(binary, 'debug_log.txt'), encoding='utf-8', errors='replace').read()
    check(re.search(r'Notify: \[[0-9:]+\] Playback finished\.', log) is not None,
          'the playback finished with its notice')
    check(re.search(r'Notify: \[[0-9:]+\] Playing input from slot 0', log) is not None,
          'the playback started with its notice')

    # The movie's first record (pad 1 on 0x800: korv_make_movie's pattern at step 90, the lead) must reach the field the
    # movie's state was saved at, not one after it: a field run between the load and the start of the
    # playback would take live input and shift every record after it.
    first_pad = re.search(r'Pad 1 buttons ([0-9A-F]{6}) at field (\d+)\.', log)
    check(first_pad is not None and first_pad.groups() == ('000800', str(lead)),
          'the first record reached field %d (%s)' % (lead, first_pad.group(0) if first_pad else 'no pad line'))

    shown = open(journal).read().split('\n')[:-1]
    # The program closes after the screenshot, so the frames shown end at most one frame short of the movie.
    # Frames shown before the movie's state was loaded may repeat its first picture: look for the start
    # from which every later frame is the movie's.
    expected_run = recorded + after
    starts = [i for i in range(len(shown)) if len(shown) - i >= fields - 1
              and shown[i:] == expected_run[:len(shown) - i]]
    check(len(starts) > 0, 'the movie\'s frames were shown in order, then the program closed (%d shown)' % len(shown))

    shots = [n for n in os.listdir(userdata) if n.endswith('.tga')]
    name = 'game%s_screen0000.tga' % game
    check(shots == [name], 'one screenshot %s (%s)' % (name, shots))
    img = Image.open(os.path.join(userdata, name))
    width, height = (int(v) for v in recorded[-1].split()[:2])
    check(img.size == (width, height), 'the screenshot is %dx%d' % img.size)
    rgb = img.convert('RGB')
    # The machine's pixel word holds red in bits 0-7: rebuild it from the file's channels and compare
    # with the frames after the movie by their hashes.
    raw = rgb.tobytes()
    hashes = set()
    for alpha in (0x00, 0xFF):
        words = bytearray(len(raw) // 3 * 4)
        words[0::4] = raw[0::3]
        words[1::4] = raw[1::3]
        words[2::4] = raw[2::3]
        if alpha:
            words[3::4] = bytes([alpha]) * (len(raw) // 3)
        hashes.add('%d %d %016X' % (width, height, fnv1a64(bytes(words))))
    # The status turns to finished while the last record's step runs, so the next frame presented is the
    # one before it, its own or one of the frames after it.
    candidates = recorded[-2:] + after
    check(any(c in hashes for c in candidates), 'the screenshot is a frame right after the movie, in RGB order')
    return 0


if __name__ == '__main__':
    sys.exit(main())
