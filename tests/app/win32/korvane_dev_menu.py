#!/usr/bin/env python3
"""KorvaneDev.exe under Wine + Xvfb, driven only by keys: the overlay menu's actions, one program start.

The menu is not drawn yet, so the keys go blind along the paths that the native menu tests pin
(MenuTriggers.TheProgramChecksKeyPathsReachTheirItems), and each result is read from the log (the actions
log the machine's state hash), the slot files and the configuration file:
- "Save state" then "Load state": the machine after the load is the machine that was saved; undo of the load
  brings back the machine from before it.
- "Start recording", a few seconds of play, "Stop recording", "Play recording": playback starts from the
  machine the recording started from and runs to its end.
- Vertical sync switched off with Right, the menu closed: the configuration file holds it.
- "Run mount" boots the cartridge the configuration names ("SetCart").
"""
import json
import os
import re
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from wine_checks import (check, close_program, demo_check_start, find_main_window, log_text,  # noqa: E402
                         start_program, stop_program, type_menu_keys, wait_for, wine_path)


def main():
    a, code = demo_check_start('Korvane_Video_Software.dll', 'Korvane_Input_DirectInput.dll')
    if a is None:
        return code
    demo, runner, post, log = a.demo, a.runner_command, a.post, a.log
    userdata = os.path.join(a.bin, 'UserData')
    # Slot 0's files of earlier runs go: a movie file there would bring the overwrite question.
    for path in [log, os.path.join(userdata, '_korv_auto_state.korvauto')] + \
            [os.path.join(userdata, n) for n in (os.listdir(userdata) if os.path.isdir(userdata) else [])
             if re.search(r'000\.korv(state|movie)$', n)]:
        if os.path.exists(path):
            os.remove(path)
    config = os.path.join(a.scratch, 'menu.korvcfg')
    with open(config, 'w') as f:
        json.dump({'KorvaneConfig': {'VideoPlugin': 'Korvane_Video_Software', 'AudioPlugin': 'Korvane_Audio_Null',
                                     'InputPlugin': 'Korvane_Input_DirectInput', 'SetCart': wine_path(demo),
                                     'System': {'StateUndoCount': 5, 'StateSlot': 0},
                                     'Video': {'VSync': 1}}}, f)
    # The menu's report says which menu keys the program saw held: each key of a path waits for it to arrive.
    report = os.path.join(a.scratch, 'menu-report.json')
    env = dict(os.environ, KORVANE_UNATTENDED='1', KORV_MENU_LAYOUT=report)
    prog = start_program(a, demo, config, env)
    try:
        window = find_main_window()
        check(wait_for(lambda: os.path.exists(log), 60) is not None, 'the program logs')
        time.sleep(4.0)  # the demo runs

        def count(text):
            return log_text(log).count(text)

        def keys(*names):
            type_menu_keys(prog, window, report, names, hold=0.15)

        def open_menu():
            held = count('The menu holds the machine.')
            keys('Escape')
            check(wait_for(lambda: count('The menu holds the machine.') > held, 15) is not None,
                  'Escape opens the menu and it holds the machine')

        def line(pattern, seconds=15):
            found = wait_for(lambda: re.findall(pattern, log_text(log)), seconds)
            check(found is not None, 'the log says: %s' % pattern)
            return found[-1]

        def closed(before):
            check(wait_for(lambda: count('The menu closed: the machine runs on.') > before, 15) is not None,
                  'the menu closed and the machine runs on')

        # Save, run on, load: the machine is the one saved.
        runs = count('The menu closed: the machine runs on.')
        open_menu()
        keys('Down', 'Down', 'Down', 'Return')
        saved = line(r'Menu: state saved to slot 0, machine ([0-9A-F]{16})\.')
        check(os.path.exists(os.path.join(userdata, 'state000.korvstate')) or
              any(n.endswith('000.korvstate') for n in os.listdir(userdata)), 'the slot file was written')
        closed(runs)
        time.sleep(2.0)
        runs = count('The menu closed: the machine runs on.')
        open_menu()
        keys('Up', 'Return')
        loaded, before = line(r'Menu: state loaded from slot 0, machine ([0-9A-F]{16}) \(before ([0-9A-F]{16})\)\.')
        check(loaded == saved, 'the loaded machine is the saved one (%s)' % loaded)
        check(before != saved, 'the machine had run on before the load (%s)' % before)
        closed(runs)
        time.sleep(1.0)

        # Undo of the load: its question, then the machine from before the load.
        runs = count('The menu closed: the machine runs on.')
        open_menu()
        keys('Down', 'Down', 'Return', 'Return')
        undone = line(r'Menu: undo of a load applied, machine ([0-9A-F]{16})\.')
        check(undone == before, 'undo brings back the machine from before the load (%s)' % undone)
        closed(runs)
        time.sleep(1.0)

        # A movie: recorded with the menu closed, then played from the machine it started from.
        open_menu()
        keys('Down', 'Return')
        started = line(r'Menu: recording started, machine ([0-9A-F]{16})\.')
        runs = count('The menu closed: the machine runs on.')
        keys('Escape', 'Escape')
        closed(runs)
        time.sleep(3.0)
        open_menu()
        keys('Return', 'Down', 'Return')
        line(r'Menu: recording finished, machine ([0-9A-F]{16})\.')
        check(any(n.endswith('000.korvmovie') for n in os.listdir(userdata)), 'the slot\'s movie file was written')
        runs = count('The menu closed: the machine runs on.')
        keys('Down', 'Return')
        played = line(r'Menu: movie playback started, machine ([0-9A-F]{16})\.')
        check(played == started, 'playback starts from the machine the recording started from (%s)' % played)
        closed(runs)
        # The playback runs the recorded fields again, slower than they were recorded on a busy machine.
        line(r'Notify: \[[^\]]*\] Playback finished\.', 120)
        check('Playback stopped.' not in log_text(log), 'the playback was not aborted')

        # A preference: vertical sync off, the menu closed, the configuration saved.
        runs = count('The menu closed: the machine runs on.')
        open_menu()
        keys('Escape', 'Down', 'Return', 'Down', 'Down', 'Down', 'Right', 'Escape', 'Escape')
        closed(runs)

        def vsync():
            try:
                with open(config, encoding='utf-8') as f:
                    doc = json.load(f)
            except (OSError, ValueError):
                return None
            video = doc.get('KorvaneConfig', {}).get('Video', {})
            return 'off' if video.get('VSync') == 0 else None
        check(wait_for(vsync, 10) == 'off', 'the configuration file holds vertical sync off')

        # Run mount: the configured cartridge boots.
        open_menu()
        keys('Up', 'Return', 'Down', 'Down', 'Down', 'Return', 'Down', 'Down', 'Return')
        booted = line(r'Menu: booted cartridge ([^,]*), disc \(none\)\.')
        check(booted.lower().endswith('blitcook.cof'), 'the configured cartridge booted (%s)' % booted)

        # The window closes as asked, with code 0. (Exit's one WM_CLOSE is checked natively: after a boot the
        # menu's remembered place is not the one the blind path assumes.)
        time.sleep(2.0)
        close_program(prog, runner + post, a.bin, env)
    finally:
        stop_program(prog, runner + post, a.bin, env)
    return 0


if __name__ == '__main__':
    sys.exit(main())
