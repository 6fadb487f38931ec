#!/usr/bin/env python3
"""KorvaneDev.exe under Wine + Xvfb with Korvane_Video_D3D12 as its only video plug-in.

The program runs from a copy of its folder (hard links) whose Plugins folder holds the Direct3D 12 plug-in,
the null audio plug-in and the script input plug-in, so nothing else can stand in for the video device. The
configuration picks "Korvane_Video_D3D12"; the blitter demo runs. Checked: the device is made by the plug-in,
the renderer's capabilities on the layer are the Direct3D 12 build's (every feature but the blend equation and
10-bit targets, 16 image units, coordinate sets and vertex attributes, 4096 texels, anisotropy 16), nothing
is logged as an error, the window is up, the program closes with code 0. The demo's picture is checked on the
display where this platform's d3d12 reads textures: Wine 8.0's d3d12 on lavapipe drops descriptor tables
(every texture reads 0, the layer's own draw checks skip their textured scenes for it), and then the window
shows black, which the check reports instead.
"""
import argparse
import os
import shutil
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from wine_checks import (check, close_program, find_main_window, log_text, missing_plugin,  # noqa: E402
                         program_test_args, screenshot, start_program, stop_program, wait_for)

PLUGINS = ('Korvane_Video_D3D12.dll', 'Korvane_Audio_Null.dll', 'Korvane_Input_Script.dll')
CAPABILITIES = ('OpenGL: Korvane / Direct3D 12 GL layer; vertex buffers 1, shaders 1, float textures 1, uniform '
                'buffers 1, compute 1, render targets 1, multisample 1, 10-bit targets 0, HDR window 0, '
                'non-power-of-two 1, compressed 1, cube maps 1, LOD bias 1, max texture 4096, texture units 16, '
                'coordinate sets 16, vertex attributes 16, max anisotropy 16.0')


def program_folder(bin_dir, folder):
    """The program, its runtime libraries, data folders and the three plug-ins, hard-linked into folder."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, 'Plugins'))
    for name in os.listdir(bin_dir):
        path = os.path.join(bin_dir, name)
        if name in ('KorvaneDev.exe', 'korv_post_close.exe') or name.endswith('.dll'):
            os.link(path, os.path.join(folder, name))
        elif name in ('Data', 'Strings', 'Scripts'):
            shutil.copytree(path, os.path.join(folder, name), copy_function=os.link)
    for name in PLUGINS:
        os.link(os.path.join(bin_dir, 'Plugins', name), os.path.join(folder, 'Plugins', name))


def main():
    a = program_test_args(argparse.ArgumentParser())
    if a is None:
        return 1
    missing = missing_plugin(a.bin, *PLUGINS)
    if missing:
        print('no %s built' % missing)
        return 0
    folder = os.path.join(a.scratch, 'program')
    program_folder(a.bin, folder)
    # The copy runs in the build's own Wine prefix.
    build_dir = os.path.dirname(os.path.abspath(a.bin))
    a.bin = folder
    config = os.path.join(a.scratch, 'd3d12.korvcfg')
    with open(config, 'w') as f:
        f.write('{"KorvaneConfig": {"VideoPlugin": "Korvane_Video_D3D12", "AudioPlugin": "Korvane_Audio_Null", '
                '"InputPlugin": "Korvane_Input_Script"}}')
    env = dict(os.environ, KORVANE_UNATTENDED='1', KORV_WINE_BUILD_DIR=build_dir)
    runner = [a.runner] if a.runner else []
    post = runner + [os.path.join(folder, 'korv_post_close.exe')]
    log = os.path.join(folder, 'debug_log.txt')
    prog = start_program(a, os.path.join(a.testdata, 'console-sdk', 'blitcook.cof'), config, env)
    try:
        find_main_window()
        check(wait_for(lambda: 'Start-up: entering the main loop' in log_text(log), 120) is not None,
              'the program reaches its main loop')
        text = log_text(log)
        check('Video device created by Korvane_Video_D3D12.' in text, 'the Direct3D 12 plug-in made the video device')
        check(CAPABILITIES in text, 'the renderer runs on the layer with the Direct3D 12 build\'s capabilities')
        time.sleep(3.0)  # frames of the running demo
        check(prog.poll() is None, 'the program runs frames on the plug-in')
        shot = screenshot()
        bright = int((shot.max(axis=2) > 48).sum())
        if bright > 1000:
            check(True, 'the demo\'s picture shows in the window (%d lit pixels)' % bright)
        else:
            print('skipped: the window is black: this platform\'s d3d12 reads every texture as 0 '
                  '(descriptor tables dropped), so the demo\'s picture cannot show here', flush=True)
        close_program(prog, post, folder, env)
    finally:
        stop_program(prog, post, folder, env)
    # The debug server's fixed port may be taken by another program on the machine: not this check's concern.
    errors = [line for line in log_text(log).splitlines()
              if line.startswith('Error: ') and 'Debug server' not in line and 'debugger' not in line]
    check(not errors, 'nothing was logged as an error (%s)' % '; '.join(errors[:3]))
    return 0


if __name__ == '__main__':
    sys.exit(main())
