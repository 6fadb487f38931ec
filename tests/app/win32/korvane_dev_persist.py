#!/usr/bin/env python3
"""KorvaneDev.exe under Wine + Xvfb keeps what a player and a user leave behind.

Save data: a small 68000 program of ours (m68k/eeprom_save.s, assembled here with binutils for m68k)
reads word 0 of the cartridge EEPROM, writes it back plus one and writes a fixed pattern after it. After a
normal exit the save file "game<id>_eeprom.korveep" in the user-data folder holds the words; a second run
reads them back (its counter is one higher) and its write reaches the file although the process is killed
2 s later, without any shutdown.

The same for the memory track: a disc title whose "CD BIOS" is our program m68k/memtrack_save.s saves a
record through the track's BIOS; the image file "game<id>_memtrack.korvmt" holds it after a normal exit, and
a second run, killed 2 s after its write, has read the counter back and stored it plus one.

Configuration: a first run with "-cfgpathabs" naming a file that does not exist leaves that file at exit,
holding the plug-in names and the software opened at run time; the next run, with the window position kept
("SaveWindowPos"), stores where the window was moved to.
"""
import argparse
import glob
import json
import os
import shutil
import struct
import subprocess
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tools'))
sys.path.insert(0, HERE)
from wine_checks import check, find_main_window, program_test_args, wine_path  # noqa: E402
from korvane_dev_tools import close, running, wait_for  # noqa: E402


def assemble(source, out):
    """68000 source -> raw bytes for 0x802000 (binutils for m68k)."""
    obj, elf = out + '.o', out + '.elf'
    for c in (['m68k-linux-gnu-as', '-m68000', '-o', obj, source],
              ['m68k-linux-gnu-ld', '-e', '0x802000', '-Ttext=0x802000', '-o', elf, obj],
              ['m68k-linux-gnu-objcopy', '-O', 'binary', '-j', '.text', elf, out]):
        p = subprocess.run(c, capture_output=True, text=True)
        check(p.returncode == 0, '%s: %s%s' % (os.path.basename(c[0]), p.stdout, p.stderr))
    return out


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def words(path, n):
    """The first n 16-bit words of an EEPROM file (host order, little-endian)."""
    data = open(path, 'rb').read() if os.path.exists(path) else b''
    return list(struct.unpack('<%dH' % n, data[:2 * n])) if len(data) >= 2 * n else None


def test_eeprom(a, runner, env, common):
    rom = assemble(os.path.join(HERE, 'm68k', 'eeprom_save.s'), os.path.join(a.scratch, 'eeprom_save.rom'))
    save = os.path.join(a.bin, 'UserData', 'game%016X_eeprom.korveep' % fnv1a64(open(rom, 'rb').read()))
    for leftover in (save, save + '.korvtmp'):
        if os.path.exists(leftover):
            os.remove(leftover)

    with running(a, runner, env, [wine_path(rom)] + common) as prog:
        check(wait_for(lambda: words(save, 4) is not None, 60), 'the save file appears while the program runs')
        time.sleep(1.0)
        close(a, runner, env, prog)
    got = words(save, 4)
    check(got == [0x0000, 0xC0DE, 0xBEEF, 0x1234], 'after a normal exit the file holds the written words (%s)'
          % [hex(w) for w in got or []])
    check(os.path.getsize(save) == 128, 'the whole chip is saved (%d bytes)' % os.path.getsize(save))
    check(not glob.glob(os.path.join(a.bin, 'UserData', '*.korvtmp')), 'no temporary file is left')

    # The second run starts from the file: its counter goes from 0 to 1. It is killed 2 s after its write.
    with running(a, runner, env, [wine_path(rom)] + common) as prog:
        check(wait_for(lambda: (words(save, 1) or [None])[0] == 0x0001, 60),
              'the second run read the saved counter back and wrote it plus one')
        time.sleep(2.0)
        prog.kill()
        prog.wait(timeout=60)
    got = words(save, 4)
    check(got == [0x0001, 0xC0DE, 0xBEEF, 0x1234], 'killed 2 s after the write, the file holds it (%s)'
          % [hex(w) for w in got or []])


def test_memtrack(a, runner, env):
    rom = assemble(os.path.join(HERE, 'm68k', 'memtrack_save.s'), os.path.join(a.scratch, 'memtrack_save.rom'))
    # A one-track data disc of our own; the program stands in for the CD BIOS, so it runs as the disc boots.
    disc = os.path.join(a.scratch, 'disc')
    os.makedirs(disc, exist_ok=True)
    with open(os.path.join(disc, 'data.bin'), 'wb') as f:
        f.write(bytes(2352 * 200))
    cue = os.path.join(disc, 'korvtest.cue')
    with open(cue, 'w') as f:
        f.write('FILE "data.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n')
    config = os.path.join(a.scratch, 'memtrack.korvcfg')
    with open(config, 'w') as f:
        json.dump({'KorvaneConfig': {'VideoPlugin': 'Korvane_Video_Null', 'AudioPlugin': 'Korvane_Audio_Null',
                                     'InputPlugin': 'Korvane_Input_Script', 'CDBIOS': wine_path(rom)}}, f)
    userdata = os.path.join(a.bin, 'UserData')
    for old in glob.glob(os.path.join(userdata, 'game*_memtrack.korvmt*')):
        os.remove(old)
    args = [wine_path(cue), '-logging', '-localdata', '-cfgpathabs', wine_path(config)]

    def image():
        found = glob.glob(os.path.join(userdata, 'game*_memtrack.korvmt'))
        return open(found[0], 'rb').read() if len(found) == 1 else b''

    pattern = b'KORV\xc0\xde\xbe\xef'
    with running(a, runner, env, args) as prog:
        check(wait_for(lambda: pattern in image(), 60), 'the memory-track image appears while the disc runs')
        time.sleep(1.0)
        close(a, runner, env, prog)
    data = image()
    check(data[:8] == b'KORVMTRK' and struct.unpack('<I', data[8:12])[0] == 1, 'the file is a memory-track image')
    check(b'korvtest' in data and b'\x00\x01' + pattern in data,
          'after a normal exit it holds the record with the counter 1 and the pattern')
    with running(a, runner, env, args) as prog:
        check(wait_for(lambda: b'\x00\x02' + pattern in image(), 60),
              'the second run read the record back and stored the counter plus one')
        time.sleep(2.0)
        prog.kill()
        prog.wait(timeout=60)
    check(b'\x00\x02' + pattern in image(), 'killed 2 s after the write, the image holds it')


def end_soon(a, runner, env, prog):
    """A run on the default plug-ins: closed after a few seconds, unless it ended by itself (a host without a
    sound device ends the start-up with its failure notice, which shuts the program down as well)."""
    time.sleep(6.0)
    if prog.poll() is None:
        subprocess.run(runner + [os.path.join(a.bin, 'korv_post_close.exe')], cwd=a.bin, env=env, timeout=120)
    prog.wait(timeout=120)
    print('the run ended with code %d' % prog.returncode)


def window_position(window):
    out = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', window], capture_output=True, text=True,
                         timeout=30).stdout
    values = dict(line.split('=', 1) for line in out.split() if '=' in line)
    return int(values.get('X', -1)), int(values.get('Y', -1))


def moved_to_stay(window, x, y, seconds=60.0):
    """Moves the window to (x, y) until it has stood there for a second and a half: a program still setting
    itself up may place its window again after the first move (its video plug-in's start sizes and places
    it)."""
    deadline = time.time() + seconds
    since = None
    while time.time() < deadline:
        if window_position(window) != (x, y):
            subprocess.run(['xdotool', 'windowmove', '--sync', window, str(x), str(y)], capture_output=True,
                           timeout=30)
            since = None
        elif since is None:
            since = time.time()
        elif time.time() - since >= 1.5:
            return True
        time.sleep(0.1)
    return False


def test_configuration(a, runner, env, rom):
    first = os.path.join(a.scratch, 'first_run.korvcfg')
    check(not os.path.exists(first), 'the configuration file does not exist before the first run')
    common = ['-logging', '-localdata', '-cfgpathabs', wine_path(first)]
    with running(a, runner, env, [wine_path(rom)] + common) as prog:
        end_soon(a, runner, env, prog)
    check(os.path.exists(first), 'the first run left its configuration file at exit')
    doc = json.load(open(first, encoding='utf-8'))['KorvaneConfig']
    check(doc.get('VideoPlugin') and doc.get('AudioPlugin') and doc.get('InputPlugin'),
          'it names the plug-ins in use (%s, %s, %s)' % (doc.get('VideoPlugin'), doc.get('AudioPlugin'),
                                                        doc.get('InputPlugin')))
    check(doc.get('SetCart', '').lower() == wine_path(rom).lower(),
          'it holds the software opened at run time (%s)' % doc.get('SetCart'))

    # Keep the window position; the window is moved while the program runs.
    doc.setdefault('DevMode', {})['SaveWindowPos'] = 1
    doc['VideoPlugin'], doc['AudioPlugin'], doc['InputPlugin'] = (
        'Korvane_Video_Null', 'Korvane_Audio_Null', 'Korvane_Input_Script')
    json.dump({'KorvaneConfig': doc}, open(first, 'w', encoding='utf-8'), indent=4)
    with running(a, runner, env, [wine_path(rom)] + common) as prog:
        window = find_main_window(60.0)
        check(moved_to_stay(window, 123, 77), 'the window stands where it was moved')
        close(a, runner, env, prog)
    doc = json.load(open(first, encoding='utf-8'))['KorvaneConfig']
    dev = doc.get('DevMode', {})
    check(dev.get('SaveWindowPos') == 1 and dev.get('WindowX', 0) != 0 and dev.get('WindowY', 0) != 0,
          'the moved window\'s position is kept (%s, %s)' % (dev.get('WindowX'), dev.get('WindowY')))

    # Without "-cfgpathabs" the configuration is the user-data folder's, never one in the working folder.
    main_config = os.path.join(a.bin, 'UserData', 'KorvaneConfig.korvcfg')
    stray = os.path.join(a.bin, 'KorvaneConfig.korvcfg')
    for path in (main_config, stray):
        if os.path.exists(path):
            os.remove(path)
    try:
        with running(a, runner, env, [wine_path(rom), '-logging', '-localdata']) as prog:
            end_soon(a, runner, env, prog)
        check(os.path.exists(main_config) and not os.path.exists(stray),
              'the default configuration is written in the user-data folder, not the working folder')
    finally:
        # Other tests name their own configurations; none may start from this one.
        for path in (main_config, stray):
            if os.path.exists(path):
                os.remove(path)


def main():
    ap = argparse.ArgumentParser()
    a = program_test_args(ap)
    if a is None:
        return 1
    if not shutil.which('m68k-linux-gnu-as'):
        print('SKIPPED: m68k-linux-gnu-as not available')
        return 0
    runner = [a.runner] if a.runner else []
    config = os.path.join(a.scratch, 'standins.korvcfg')
    with open(config, 'w') as f:
        f.write('{"KorvaneConfig": {"VideoPlugin": "Korvane_Video_Null", "AudioPlugin": "Korvane_Audio_Null", '
                '"InputPlugin": "Korvane_Input_Script"}}')
    env = dict(os.environ, KORVANE_UNATTENDED='1')
    common = ['-logging', '-localdata', '-cfgpathabs', wine_path(config)]
    test_eeprom(a, runner, env, common)
    test_memtrack(a, runner, env)
    test_configuration(a, runner, env, os.path.join(a.scratch, 'eeprom_save.rom'))
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main())
    except AssertionError as e:
        print('FAILED:', e)
        sys.exit(1)
