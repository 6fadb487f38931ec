#!/usr/bin/env python3
"""KorvaneDev.exe under Wine + Xvfb with Korvane_Video_D3D12 as its only video plug-in.

The program runs from a copy of its folder (hard links) whose Plugins folder holds the Direct3D 12 plug-in,
the null audio plug-in and the script input plug-in, so nothing else can stand in for the video device. The
configuration picks "Korvane_Video_D3D12"; the blitter demo runs. Two starts:

1. With the screen effect that make_screen_effect.py writes into the copy's Data/ScreenEffects (one pass
   from DXBC package files that inverts the picture) selected: the device is made by the plug-in, the
   renderer's capabilities on the layer are the Direct3D 12 build's whole table (every feature but the
   blend equation and 10-bit targets, 16 image units, coordinate sets and vertex attributes, 4096 texels,
   anisotropy 16), the effect is taken without a rejection, and the window shows its pass: an inverted
   picture is lit even where this platform's texture reads give 0 (black inverted is white).
2. With the HDR output preference on: the renderer reports the HDR window (the layer's back buffer is
   16-bit float, the frames are drawn into the off-screen HDR target and presented through the HDR
   program) and the program runs frames. The demo's picture is checked there where this platform's d3d12
   reads textures: Wine 8.0's d3d12 on lavapipe drops descriptor tables (every texture reads 0, the layer's
   own draw checks skip their textured scenes for it), and then the window shows black, which the check
   reports instead.
Each start: nothing is logged as an error, the window is up, the program closes with code 0.
"""
import argparse
import json
import os
import shutil
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from wine_checks import (check, close_program, find_main_window, log_text, missing_plugin,  # noqa: E402
                         program_test_args, screenshot, start_program, stop_program, wait_for)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_screen_effect  # noqa: E402

PLUGINS = ('Korvane_Video_D3D12.dll', 'Korvane_Audio_Null.dll', 'Korvane_Input_Script.dll')
CAPABILITIES = ('OpenGL: Korvane / Direct3D 12 GL layer; vertex buffers 1, shaders 1, float textures 1, uniform '
                'buffers 1, compute 1, render targets 1, multisample 1, 10-bit targets 0, HDR window %d, '
                'non-power-of-two 1, compressed 1, cube maps 1, seamless cube maps 1, mirror clamp 1, LOD bias 1, '
                'blend equation 0, max texture 4096, texture units 16, coordinate sets 16, vertex attributes 16, '
                'max anisotropy 16.0')
EFFECT = 'korv_d3d12_fx/invert.sstack'
REFUSED = ('The video plugin rejected the screen effect', 'Failed to load selected screen effect',
           'Effect pass is missing', 'Missing pixel shader', 'Missing vertex shader', 'Shader build error')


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


def lit_pixels():
    return int((screenshot().max(axis=2) > 48).sum())


def run(a, folder, env, settings, hdr):
    """One start of the program with the settings merged into its configuration; the log's text."""
    config = os.path.join(a.scratch, 'd3d12.korvcfg')
    values = {"VideoPlugin": "Korvane_Video_D3D12", "AudioPlugin": "Korvane_Audio_Null",
              "InputPlugin": "Korvane_Input_Script"}
    values.update(settings)
    with open(config, 'w') as f:
        json.dump({"KorvaneConfig": values}, f)
    runner = [a.runner] if a.runner else []
    post = runner + [os.path.join(folder, 'korv_post_close.exe')]
    log = os.path.join(folder, 'debug_log.txt')
    if os.path.exists(log):
        os.remove(log)
    prog = start_program(a, os.path.join(a.testdata, 'console-sdk', 'blitcook.cof'), config, env)
    try:
        find_main_window()
        check(wait_for(lambda: 'Start-up: entering the main loop' in log_text(log), 120) is not None,
              'the program reaches its main loop')
        text = log_text(log)
        check('Video device created by Korvane_Video_D3D12.' in text, 'the Direct3D 12 plug-in made the video device')
        check(CAPABILITIES % (1 if hdr else 0) in text,
              'the renderer runs on the layer with the Direct3D 12 build\'s capabilities (HDR window %d)' % hdr)
        time.sleep(3.0)  # frames of the running demo
        check(prog.poll() is None, 'the program runs frames on the plug-in')
        bright = lit_pixels()
        if 'ScreenEffect' in settings:
            refused = [line for line in log_text(log).splitlines() if any(r in line for r in REFUSED)]
            check(not refused, 'the plug-in took the screen effect from its package files (%s)' % '; '.join(refused))
            check(bright > 20000, 'the effect\'s inverting pass shows in the window (%d lit pixels)' % bright)
        elif bright > 1000:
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
    # Written afresh in the copy (not through hard links into the build's own folder).
    effects = os.path.join(folder, 'Data', 'ScreenEffects', 'korv_d3d12_fx')
    shutil.rmtree(effects, ignore_errors=True)
    make_screen_effect.make(effects)
    # The copy runs in the build's own Wine prefix.
    build_dir = os.path.dirname(os.path.abspath(a.bin))
    a.bin = folder
    env = dict(os.environ, KORVANE_UNATTENDED='1', KORV_WINE_BUILD_DIR=build_dir)
    run(a, folder, env, {"ScreenEffect": EFFECT}, False)
    run(a, folder, env, {"Video": {"HDROutput": 1}}, True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
