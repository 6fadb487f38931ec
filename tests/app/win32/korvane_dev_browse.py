#!/usr/bin/env python3
"""KorvaneDev.exe under Wine + Xvfb, driven only by keys: the menu's lists, one program start.

The keys follow the paths that the native menu tests pin (Browsers.TheProgramChecksKeyPathsReachTheirItems):
- "Load software" opens its list in the configured ROMPath; Down onto the cartridge there and Enter load it:
  the log says it opened, the menu closes and the machine runs it, and the configuration holds the folder
  as ROMPath.
- The video page's plug-in list probes the "Plugins" folder (the running plug-in is neither started nor
  stopped again) and lands on the configured plug-in; Up and Enter choose the one before it: the choice is
  stored, the program restarts at level 3 and comes back with a video device of the chosen plug-in.
"""
import json
import os
import re
import shutil
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from wine_checks import (check, close_program, demo_check_start, find_main_window, log_text,  # noqa: E402
                         start_program, stop_program, type_menu_keys, wait_for, wine_path)


def read_config(path):
    try:
        with open(path, encoding='utf-8') as f:
            return json.load(f).get('KorvaneConfig', {})
    except (OSError, ValueError):
        return {}


def main():
    a, code = demo_check_start('Korvane_Video_Software.dll', 'Korvane_Video_OpenGL.dll', 'Korvane_Input_DirectInput.dll')
    if a is None:
        return code
    demo, runner, post, log = a.demo, a.runner_command, a.post, a.log
    roms = os.path.join(a.scratch, 'roms')
    os.makedirs(roms)
    cart = os.path.join(roms, 'blitcook_copy.cof')
    shutil.copyfile(demo, cart)
    config = os.path.join(a.scratch, 'browse.korvcfg')
    with open(config, 'w') as f:
        json.dump({'KorvaneConfig': {'VideoPlugin': 'Korvane_Video_Software', 'AudioPlugin': 'Korvane_Audio_Null',
                                     'InputPlugin': 'Korvane_Input_DirectInput', 'ROMPath': wine_path(roms)}}, f)
    # The menu's report says which menu keys the program saw held: each key waits for it to arrive.
    report = os.path.join(a.scratch, 'browse-menu.json')
    env = dict(os.environ, KORVANE_UNATTENDED='1', KORV_MENU_LAYOUT=report)
    prog = start_program(a, demo, config, env)
    try:
        window = find_main_window()
        check(wait_for(lambda: os.path.exists(log), 60) is not None, 'the program logs')
        time.sleep(3.0)  # the demo runs

        def count(text):
            return log_text(log).count(text)

        def keys(*names, pause=0.35):
            type_menu_keys(prog, window, report, names)
            time.sleep(pause)

        def open_menu():
            held = count('The menu holds the machine.')
            keys('Escape')
            check(wait_for(lambda: count('The menu holds the machine.') > held, 15) is not None,
                  'Escape opens the menu and it holds the machine')

        def line(pattern, seconds=20):
            found = wait_for(lambda: re.findall(pattern, log_text(log)), seconds)
            check(found is not None, 'the log says: %s' % pattern)
            return found[-1]

        # "Load software": the list opens in ROMPath on its ".." row; the cartridge is the row below.
        runs = count('The menu closed: the machine runs on.')
        open_menu()
        keys('Return', pause=1.5)
        keys('Down', 'Return')
        opened = line(r'Menu: software (.*) opened \(error 0\)\.')
        check(opened.lower().endswith('blitcook_copy.cof'), 'the chosen cartridge opened (%s)' % opened)
        check(wait_for(lambda: count('The menu closed: the machine runs on.') > runs, 15) is not None,
              'the menu closed and the machine runs the cartridge')
        stored = wait_for(lambda: read_config(config).get('ROMPath'), 15)
        check(stored is not None and stored.rstrip('\\/').lower() == wine_path(roms).rstrip('\\/').lower(),
              'ROMPath is the folder of the loaded cartridge (%s)' % stored)
        time.sleep(2.0)

        # The video plug-in list: probed, the plug-in before the running one chosen, the program restarted.
        software_devices = count('Video device created by Korvane_Video_Software.')
        check(software_devices >= 1, 'the software plug-in made the first video device')
        open_menu()
        keys('Escape', 'Down', 'Return', 'Down', 'Down', 'Down', 'Down', 'Down', 'Down', 'Down')
        keys('Return', pause=4.0)  # the list probes every library of "Plugins"
        check(count('Video device created by Korvane_Video_Software.') == software_devices,
              'probing the list did not start the running plug-in again')
        keys('Up', 'Return')
        chosen = line(r'Menu: plug-in setting VideoPlugin = (\S+) \(restart level 3\)\.')
        check(chosen != 'Korvane_Video_Software', 'another video plug-in was chosen (%s)' % chosen)
        line(r'Restart \(level 3\) done\.', 60)
        line(r'Video device created by %s\.' % re.escape(chosen), 30)
        check('Video init failure' not in log_text(log), 'the chosen plug-in made its device')
        # The program is back in a new main window with the menu open again (a restart from the menu keeps it
        # open); leaving it lets the restored machine run on.
        window = find_main_window()
        time.sleep(2.0)
        runs = count('The menu closed: the machine runs on.')
        for _ in range(4):
            keys('Escape')
            if wait_for(lambda: count('The menu closed: the machine runs on.') > runs, 3) is not None:
                break
        check(count('The menu closed: the machine runs on.') > runs, 'the restarted program closes its menu by keys')
        check(wait_for(lambda: read_config(config).get('VideoPlugin') == chosen, 20) is not None,
              'the configuration names the chosen plug-in')

        close_program(prog, runner + post, a.bin, env)
    finally:
        stop_program(prog, runner + post, a.bin, env)
    return 0


if __name__ == '__main__':
    sys.exit(main())
