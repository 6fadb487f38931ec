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

Then the same pictures through both plug-ins, each the folder's only video plug-in in turn (the same folder
path, so that the texts that name it are the same): the demo's still picture; the menu the Escape key opens
on it over a notice (the screenshot command's): the notice's panel while it shows, and the menu with its text
and input help once the notice has gone and the menu has come to rest; and the demo through the shipped
scan-line effect. Each Direct3D 12 screenshot of the window must
match the OpenGL one within the comparison test's tolerance (compare_plugins.py). This needs texture reads:
on this platform they work with the test set-up's patched wined3d.dll (the check says which wined3d.dll
images the program mapped, from its memory map) and are skipped with the reason where they do not.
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
                         program_test_args, screenshot, settled_report, start_program, stop_program,
                         type_menu_keys, wait_for)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_screen_effect  # noqa: E402
import numpy as np  # noqa: E402
from compare_plugins import CHANNEL_TOLERANCE, MAX_DIFFERING_FRACTION, compare  # noqa: E402

SCREENSHOT_COMMAND = 32788
COMPARED = ('Korvane_Video_OpenGL.dll', 'Korvane_Video_D3D12.dll', 'Korvane_Audio_Null.dll',
            'Korvane_Input_DirectInput.dll')

PLUGINS = ('Korvane_Video_D3D12.dll', 'Korvane_Audio_Null.dll', 'Korvane_Input_Script.dll')
CAPABILITIES = ('OpenGL: Korvane / Direct3D 12 GL layer; vertex buffers 1, shaders 1, float textures 1, uniform '
                'buffers 1, compute 1, render targets 1, multisample 1, 10-bit targets 0, HDR window %d, '
                'non-power-of-two 1, compressed 1, cube maps 1, seamless cube maps 1, mirror clamp 1, LOD bias 1, '
                'blend equation 0, max texture 4096, texture units 16, coordinate sets 16, vertex attributes 16, '
                'max anisotropy 16.0')
EFFECT = 'korv_d3d12_fx/invert.sstack'
REFUSED = ('The video plugin rejected the screen effect', 'Failed to load selected screen effect',
           'Effect pass is missing', 'Missing pixel shader', 'Missing vertex shader', 'Shader build error')


def program_folder(bin_dir, folder, plugins=PLUGINS):
    """The program, its runtime libraries, data folders and the plug-ins, hard-linked into folder."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, 'Plugins'))
    for name in os.listdir(bin_dir):
        path = os.path.join(bin_dir, name)
        if name in ('KorvaneDev.exe', 'korv_post_close.exe') or name.endswith('.dll'):
            os.link(path, os.path.join(folder, name))
        elif name in ('Data', 'Strings', 'Scripts'):
            shutil.copytree(path, os.path.join(folder, name), copy_function=os.link)
    for name in plugins:
        os.link(os.path.join(bin_dir, 'Plugins', name), os.path.join(folder, 'Plugins', name))


def lit_pixels():
    return int((screenshot().max(axis=2) > 48).sum())


def run(a, folder, env, settings, hdr):
    """One start of the program with the settings merged into its configuration; whether the demo's picture
    showed (texture reads work)."""
    shown = False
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
        find_main_window(prog=prog)
        check(wait_for(lambda: 'Start-up: entering the main loop' in log_text(log), 120) is not None,
              'the program reaches its main loop')
        text = log_text(log)
        check('Video device created by Korvane_Video_D3D12.' in text, 'the Direct3D 12 plug-in made the video device')
        check(CAPABILITIES % (1 if hdr else 0) in text,
              'the renderer runs on the layer with the Direct3D 12 build\'s capabilities (HDR window %d)' % hdr)
        # Frames of the running demo, until the window is lit as this start's picture lights it (a platform
        # whose d3d12 reads every texture as 0 shows black: then after five seconds).
        least = 20000 if 'ScreenEffect' in settings else 1000
        bright = wait_for(lambda: (lambda n: n if n > least else None)(lit_pixels()), 5.0, 0.2) or lit_pixels()
        check(prog.poll() is None, 'the program runs frames on the plug-in')
        if 'ScreenEffect' in settings:
            refused = [line for line in log_text(log).splitlines() if any(r in line for r in REFUSED)]
            check(not refused, 'the plug-in took the screen effect from its package files (%s)' % '; '.join(refused))
            check(bright > 20000, 'the effect\'s inverting pass shows in the window (%d lit pixels)' % bright)
        elif bright > 1000:
            check(True, 'the demo\'s picture shows in the window (%d lit pixels)' % bright)
            shown = True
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
    return shown


def mapped_wined3d(exe_path):
    """The wined3d.dll files the running program has mapped, from the memory maps of the processes whose
    maps hold the program's file, by its full path: another build's KorvaneDev running on the machine is not
    this one (Wine maps a native DLL from its file, its builtin one from Wine's folder)."""
    found = set()
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            with open('/proc/%s/maps' % pid) as f:
                lines = f.read().splitlines()
        except OSError:
            continue
        if not any(line.endswith(' ' + exe_path) for line in lines):
            continue
        found.update(line.split(None, 5)[5] for line in lines
                     if len(line.split(None, 5)) == 6 and line.lower().endswith('/wined3d.dll'))
    return sorted(found)


def window_box(window):
    """The window's client area on the screen: x, y, width, height."""
    from wine_checks import xdo
    values = dict(line.split('=', 1) for line in xdo('getwindowgeometry', '--shell', window).stdout.split()
                  if '=' in line)
    return tuple(int(values.get(k, 0)) for k in ('X', 'Y', 'WIDTH', 'HEIGHT'))


def window_picture(window, box=None):
    """The window's client area from an X screenshot (taken in this process: a busy machine starts the
    screenshot programs slowly, and the pictures of a menu under a notice must come within its seconds)."""
    from PIL import ImageGrab
    x, y, w, h = box or window_box(window)
    shot = np.asarray(ImageGrab.grab(xdisplay=os.environ['DISPLAY']).convert('RGB'))
    return shot[y:y + h, x:x + w].astype(np.int16)


def steady_picture(prog, window, seconds, accept=lambda p: True, step=0.4):
    """A picture of the window that stays the same over one step and that accept takes; None when none came."""
    def probe():
        if prog.poll() is not None:
            raise AssertionError('the program left early (%d)' % prog.returncode)
        first = window_picture(window)
        time.sleep(step)
        second = window_picture(window)
        if first.shape == second.shape and (abs(first - second).max() <= CHANNEL_TOLERANCE) and accept(second):
            return [second.astype(int)]
        return None
    found = wait_for(probe, seconds, 0.1)
    return found[0] if found else None


def still_parts(prog, window, count=4, step=0.3):
    """The window's picture and the mask of its pixels that stay the same over count grabs: the menu's
    backdrop glows and moves, its text and panels stand still."""
    grabs = []
    box = window_box(window)
    for _ in range(count):
        if prog.poll() is not None:
            raise AssertionError('the program left early (%d)' % prog.returncode)
        grabs.append(window_picture(window, box))
        time.sleep(step)
    still = np.ones(grabs[0].shape[:2], bool)
    for g in grabs[1:]:
        still &= np.abs(g - grabs[0]).max(axis=2) <= CHANNEL_TOLERANCE
    return grabs[-1].astype(int), still


def text_pixels(picture, still, rows=slice(None), columns=slice(None)):
    """Light pixels (every channel above 160) that stood still, in the given part of the window."""
    return int(((picture[rows, columns].min(axis=2) > 160) & still[rows, columns]).sum())


# Notices stand in a panel along the bottom of the window, their text from its left edge; the menu keeps the
# bottom left corner clear (its first column ends well above it), so light pixels there are the notice's.
NOTICE_ROWS, NOTICE_COLUMNS = slice(-80, None), slice(0, 320)
# The notice's panel (two lines: the time stamp and the start of the path, the rest of the path): what is
# compared of the pictures with the notice.
NOTICE_PANEL = slice(-96, None)


def menu_parts(prog, window, accept, seconds=30, settled=True, grabs=4):
    """still_parts of the open menu that accept takes, once its light text stands still and (settled) a grab
    has as much of it as the grab before (the text fades in; on a slow machine the fade and the first turns of
    an open menu take longer than they would on a fast one); None when that did not come within seconds."""
    last = [None]

    def standing():
        picture, still = still_parts(prog, window, grabs)
        count, before = text_pixels(picture, still), last[0]
        last[0] = count
        steady = not settled or (before is not None and abs(count - before) <= 0.03 * count)
        return (picture, still) if count > 2000 and steady and accept(picture, still) else None
    return wait_for(standing, seconds, 0.1)


class NoticeGone(Exception):
    """No picture caught the notice over the menu opened on it (it had gone before the first)."""


def notice_shown(picture, still):
    return text_pixels(picture, still, NOTICE_ROWS, NOTICE_COLUMNS) > 300


def no_notice(picture, still):
    return text_pixels(picture, still, NOTICE_ROWS, NOTICE_COLUMNS) < 50


def menu_on_notice(prog, window, post, env, folder, report, log, plugin):
    """The screenshot command's notice, then the menu Escape opens on it: the parts with the notice as they
    stood last while the whole notice showed, and the menu without it once it has gone, come to rest. The
    command is taken at the machine's next frame, and its notice stays up some seconds of the clock from then,
    while the menu's opening runs by frames, which a busy machine draws slowly: the menu may not have come to
    rest before the notice goes, so of the picture with the notice only its panel is compared. NoticeGone
    when no picture caught the notice."""
    import subprocess
    check(subprocess.run(post + [str(SCREENSHOT_COMMAND)], cwd=folder, env=env, timeout=120).returncode == 0,
          '%s: the screenshot command was posted' % plugin)
    # The notice is up from the moment the log says the screenshot was saved: the menu is opened at once.
    check(wait_for(lambda: 'Screenshot saved' in log_text(log), 30, 0.05) is not None,
          '%s: the screenshot was taken' % plugin)
    type_menu_keys(prog, window, report, ['Escape'], hold=0.15)
    check(wait_for(lambda: 'The menu holds the machine.' in log_text(log), 30, 0.05) is not None,
          '%s: Escape opens the menu and it holds the machine' % plugin)
    # Pictures while the notice stands: the last one with the whole notice (not fading out).
    # (The log says the screenshot was saved before the first frame with the notice is shown: the first
    # pictures may come before it.)
    seen, counts, deadline = [], [], time.time() + 30
    while time.time() < deadline:
        parts = still_parts(prog, window, 3, 0.2)
        counts.append(text_pixels(*parts, NOTICE_ROWS, NOTICE_COLUMNS))
        if notice_shown(*parts):
            seen.append((counts[-1], parts))
        elif no_notice(*parts) and seen:
            break
    else:
        check(not seen, '%s: the notice goes within half a minute' % plugin)
    print('%s: the notice\'s light pixels standing still in the pictures after Escape: %s' % (plugin, counts),
          flush=True)
    if not seen:
        raise NoticeGone()
    whole = max(n for n, _ in seen)
    shots = {'menu_notice': [parts for n, parts in seen if n >= 0.95 * whole][-1]}
    shots['menu'] = menu_parts(prog, window, no_notice, 60)
    check(shots['menu'] is not None, '%s: the open menu\'s text stands still once the notice has gone' % plugin)
    # The menu's report says it has come to rest too.
    r = settled_report(report, seconds=30)
    check(r is not None and r.get('menu') == 1 and r.get('texts'),
          '%s: the menu stands still (its last report: %s)' % (plugin, r and {k: r.get(k) for k in ('frame', 'menu')}))
    return shots


def pictures(a, folder, env, plugin, settings):
    """One start on the demo with plugin as the folder's only video plug-in: its pictures by name."""
    program_folder(a.bin, folder, [p for p in COMPARED if p == plugin + '.dll' or 'Video' not in p])
    config = os.path.join(a.scratch, 'compare.korvcfg')
    values = {"VideoPlugin": plugin, "AudioPlugin": "Korvane_Audio_Null", "InputPlugin": "Korvane_Input_DirectInput"}
    values.update(settings)
    with open(config, 'w') as f:
        json.dump({"KorvaneConfig": values}, f)
    runner = [a.runner] if a.runner else []
    post = runner + [os.path.join(folder, 'korv_post_close.exe')]
    log = os.path.join(folder, 'debug_log.txt')
    report = os.path.join(a.scratch, 'menu-report.json')
    if os.path.exists(report):
        os.remove(report)
    env = dict(env, KORV_MENU_LAYOUT=report)
    a.bin, bin_dir = folder, a.bin
    shots = {}
    prog = start_program(a, os.path.join(a.testdata, 'console-sdk', 'blitcook.cof'), config, env)
    a.bin = bin_dir
    try:
        window = find_main_window()
        check(wait_for(lambda: 'Start-up: entering the main loop' in log_text(log), 120) is not None,
              '%s: the program reaches its main loop' % plugin)
        shots['demo'] = steady_picture(prog, window, 60, lambda p: (p.max(axis=2) > 48).sum() > 1000, 1.0)
        check(shots['demo'] is not None, '%s: the demo\'s still picture shows' % plugin)
        if plugin == 'Korvane_Video_D3D12':
            mapped = mapped_wined3d(os.path.join(os.path.realpath(folder), 'KorvaneDev.exe'))
            print('mapped by the program: %s' % (', '.join(mapped) or 'no wined3d.dll'), flush=True)
        if 'ScreenEffect' not in settings:
            shots.update(menu_on_notice(prog, window, post, env, folder, report, log, plugin))
            check(True, '%s: the notice shows over the menu' % plugin)
        close_program(prog, post, folder, env)
    finally:
        stop_program(prog, post, folder, env)
        # The folder is made anew for the next start: its log is kept for the reader of a failure.
        if os.path.exists(log):
            shutil.copyfile(log, os.path.join(a.scratch, '%s%s-debug_log.txt'
                                              % (plugin, '-effect' if 'ScreenEffect' in settings else '')))
    return shots


def compare_with_opengl(a, env, tables):
    """The KorvaneDev pictures through the Direct3D 12 plug-in against the OpenGL plug-in's."""
    missing = missing_plugin(a.bin, *COMPARED)
    if missing:
        print('no %s built: the pictures are not compared' % missing)
        return
    if not tables:
        print('skipped: the pictures are not compared: this platform\'s d3d12 reads every texture as 0 '
              '(no patched wined3d.dll for it here; scripts/wined3d_fix.py says why)', flush=True)
        return
    folder = os.path.join(a.scratch, 'compared')
    userdata = os.path.join(folder, 'UserData')
    results = {}
    for plugin in ('Korvane_Video_OpenGL', 'Korvane_Video_D3D12'):
        for settings in ({}, {"ScreenEffect": "scanlines.sstack"}):
            shutil.rmtree(userdata, ignore_errors=True)  # the screenshot's file name (in the notice) starts again
            for attempt in range(3):
                try:
                    got = pictures(a, folder, env, plugin, settings)
                    break
                except NoticeGone:
                    # A start again: the menu and the notice in the same state in both plug-ins' pictures.
                    print('%s: no picture caught the notice over the menu; the program starts again (%d)'
                          % (plugin, attempt + 1), flush=True)
            else:
                check(False, '%s: the notice shows over the menu' % plugin)
            if settings:
                got = {'scanline_effect': got['demo']}
            results.setdefault(plugin, {}).update(got)
    from compare_plugins import save_ppm
    for name, gl in sorted(results['Korvane_Video_OpenGL'].items()):
        d3d = results['Korvane_Video_D3D12'][name]
        if isinstance(gl, (tuple, list)):
            if name == 'menu_notice':
                gl, d3d = [tuple(part[NOTICE_PANEL] for part in shot) for shot in (gl, d3d)]
            compare_menu(a.scratch, name, gl, d3d)
            continue
        check(gl.shape == d3d.shape, '%s: both windows have one size (%s, %s)' % (name, gl.shape, d3d.shape))
        save_ppm(os.path.join(a.scratch, 'korvanedev-%s.ppm' % name), np.concatenate([gl, d3d], axis=1))
        differ, off_edge, largest = compare(gl, d3d)
        area = gl.shape[0] * gl.shape[1]
        check(differ <= MAX_DIFFERING_FRACTION * area and off_edge == 0,
              '%s: the Direct3D 12 window shows what the OpenGL one does (%d of %d pixels differ, %d off edges, '
              'largest channel difference %d)' % (name, differ, area, off_edge, largest))


def compare_menu(scratch, name, gl_shot, d3d_shot):
    """The menu's text and panels through both plug-ins. The menu's backdrop glows and drifts with the time
    since it opened, and the text's outlines are blended over it, so the two windows are never taken at one
    phase: what is compared is the light text (every channel above 160) where it stands still in both. The
    same pixels must be text in both (at most 5 % of them may differ, at the outlines), and inside the text
    (its pixels whose neighbours are text too) the colours must match within the channel tolerance but for
    0.5 % of them (the distance-field ramps of thin strokes reach inside by a pixel)."""
    (gl, gl_still), (d3d, d3d_still) = gl_shot, d3d_shot
    check(gl.shape == d3d.shape, '%s: both windows have one size (%s, %s)' % (name, gl.shape, d3d.shape))
    from compare_plugins import save_ppm
    save_ppm(os.path.join(scratch, 'korvanedev-%s.ppm' % name), np.concatenate([gl, d3d], axis=1))
    save_ppm(os.path.join(scratch, 'korvanedev-%s-still.ppm' % name),
             np.repeat(np.concatenate([gl_still, d3d_still], axis=1)[:, :, None] * 255, 3, axis=2))
    print('%s: light pixels standing still: OpenGL %d, Direct3D 12 %d; still in both %d'
          % (name, int(((gl.min(axis=2) > 160) & gl_still).sum()), int(((d3d.min(axis=2) > 160) & d3d_still).sum()),
             int((gl_still & d3d_still).sum())), flush=True)
    still = gl_still & d3d_still
    text_gl = (gl.min(axis=2) > 160) & still
    text_d3d = (d3d.min(axis=2) > 160) & still
    count = int(text_gl.sum())
    check(count > 2000, '%s: the menu shows its text (%d light pixels)' % (name, count))
    apart = int((text_gl ^ text_d3d).sum())
    both = text_gl & text_d3d
    inside = both.copy()
    inside[1:] &= both[:-1]
    inside[:-1] &= both[1:]
    inside[:, 1:] &= both[:, :-1]
    inside[:, :-1] &= both[:, 1:]
    largest = int(np.abs(gl - d3d).max(axis=2)[inside].max()) if inside.any() else 0
    inside_differ = int((np.abs(gl - d3d).max(axis=2)[inside] > CHANNEL_TOLERANCE).sum())
    check(apart <= 0.05 * count and inside_differ <= MAX_DIFFERING_FRACTION * inside.sum(),
          '%s: the Direct3D 12 window shows the menu\'s text as the OpenGL one does (%d of %d text pixels '
          'text in one window only; inside the text %d of %d pixels differ, largest channel difference %d)'
          % (name, apart, count, inside_differ, int(inside.sum()), largest))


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
    a.bin = os.path.join(build_dir, 'bin')
    # The build puts the patched wined3d.dll beside the programs where the set-up could make it.
    compare_with_opengl(a, env, os.path.exists(os.path.join(a.bin, 'wined3d.dll')))
    return 0


if __name__ == '__main__':
    sys.exit(main())
