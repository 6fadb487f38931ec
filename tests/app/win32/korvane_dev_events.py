#!/usr/bin/env python3
"""KorvaneDev.exe under Wine + Xvfb: what opening software reaches, run by run.

0. The program's Plugins folder holds none of the test plug-ins.
1. The blitter demo with a script module (compiled by the program's own script host at start-up) that registers
   every event kind: booting, a screenshot, a level-3 restart (its running state saved and loaded back, script
   record included), the disc swap command and the input poll each raise their kinds, and the module logs each
   kind it saw once. A second module reads the demo's code and data on a main-update event (single values of
   each width and a block copy) and prints them: the same bytes the headless runner reads at those addresses.
   The same run checks the recent-files entry, the start-up report of unset table entries
   (none of the entries the program must set may be left null or as built) and writes screenshot 0000.
2. The demo again: its screenshot is numbered after the first run's, which stays as it was.
3. A file that does not exist, with the OpenGL plug-in: the failure is logged and shown as a notice on the
   otherwise black window (X screenshot).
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
from wine_checks import check, program_env, program_test_args, wine_path  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..', '..'))
SCREENSHOT, RESTART, SWAP_DISC = 32788, 32797, 32798
SCRIPT = 'korv_events_all'
MEMREAD = 'korv_memread'

# Kinds the program raises in a run that boots, saves and loads a state and polls input: the frame start (3)
# from the runner's frame hooks, the overlay pass's 5 and 6 around the UI manager's items, the audio frames
# (11) through the sound path's script slots. Netplay raises 7 and 8 only in a session.
RAISED = {1: 'machine ready', 2: 'software loaded', 3: 'frame start', 4: 'main update',
          5: 'overlay begin', 6: 'overlay end', 9: 'state load with the saved record', 10: 'state save',
          11: 'audio frame', 12: 'input poll'}

# Entries that belong to parts of the program not built yet keep what they were built with; each is named
# with the part that will set it. Any other entry left null or as built fails the test.
NOT_YET = {}
# Entries whose value as built is the one the program uses: the machine's own CD unit, and the host service
# that answers its one fixed number.
AS_BUILT = {'SAppNeighbours': {'cd'}, 'SPluginHostServices': {'Unnamed56'}}


def struct_members(header, name):
    """The entry names of a table of pointers, in order, read from its definition in a header."""
    text = open(os.path.join(ROOT, header), encoding='utf-8').read()
    start = text.index('struct %s {' % name)
    body = text[start:text.index('\n};', start)]
    body = re.sub(r'//[^\n]*', '', body)
    names = []
    for decl in body.split(';')[:-1]:
        m = re.search(r'\(\s*\*\s*(\w+)\s*\)\s*\(', decl)
        if m:
            names.append(m.group(1))
            continue
        m = re.search(r'\*\s*(\w+)\s*\[(\d+)\]\s*$', decl.strip())
        if m:
            names += ['%s[%d]' % (m.group(1), i) for i in range(int(m.group(2)))]
            continue
        m = re.search(r'\*\s*(\w+)\s*$', decl.strip())
        if m:
            names.append(m.group(1))
    return names


def template_stand_ins():
    """The host services entries whose built value only stands in for a part that fills it at start-up (host
    audio, the debugger): a lambda, a function named as absent, or one marked as kept "until" replaced."""
    text = open(os.path.join(ROOT, 'app/plugin_host/host_services.cpp'), encoding='utf-8').read()
    body = text[text.index('SPluginHostServices BuildTemplate()'):]
    body = body[:body.index('\n}\n')]
    stand_ins = set()
    for m in re.finditer(r'^\s*t\.(\w+) = ([^;\n]*)(.*)$', body, re.M):
        name, value, rest = m.group(1), m.group(2), m.group(3)
        if value.startswith('[') or 'Absent' in value or 'NoHost' in value or 'until' in rest:
            stand_ins.add(name)
    return stand_ins


TABLES = {
    'SPluginHostServices': 'plugins/common/plugin_api.h',
    'SPluginShellHooks': 'app/plugin_host/plugin_shell.h',
    'SCmdLineHooks': 'app/cmdline.h',
    'SAudioPathHooks': 'audio/audio_neighbours.h',
    'SVmShellHooks': 'script/vm.h',
    'SDiscMountHost': 'cd/disc_mount.h',
    'SDiscWriterHost': 'cd/disc_writer.h',
    'SInputPollHooks': 'app/input/input_poll.h',
    'SAppNeighbours': 'app/neighbours.h',
    'SShellNeighbours': 'app/shell_neighbours.h',
}


def post(a, env, *commands):
    runner = [a.runner] if a.runner else []
    return subprocess.run(runner + [os.path.join(a.bin, 'korv_post_close.exe')] + [str(c) for c in commands],
                          cwd=a.bin, env=env, timeout=120).returncode == 0


def wait_for(predicate, seconds, prog=None):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if predicate():
            return True
        if prog is not None and prog.poll() is not None:
            return predicate()
        time.sleep(0.5)
    return False


def read(path):
    return open(path, encoding='utf-8', errors='replace').read() if os.path.exists(path) else ''


def start(a, args, env, log):
    if os.path.exists(log):
        os.remove(log)
    runner = [a.runner] if a.runner else []
    return subprocess.Popen(runner + [os.path.join(a.bin, 'KorvaneDev.exe')] + args, cwd=a.bin, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def finish(a, env, prog, what):
    check(post(a, env), 'the window was asked to close (%s)' % what)
    check(prog.wait(timeout=120) == 0, 'the program leaves with code 0 (%s)' % what)


def make_disc(folder):
    """A cue sheet with one data track of 300 sectors of a known pattern."""
    data = bytearray()
    for sector in range(300):
        data += bytes([0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0]) + bytes([(sector * 7) & 255]) * 2340
    with open(os.path.join(folder, 'swap.bin'), 'wb') as f:
        f.write(data)
    cue = os.path.join(folder, 'swap.cue')
    with open(cue, 'w') as f:
        f.write('FILE "swap.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n')
    return cue


def write_archive(path, files):
    """An archive of the program's own container format: header, 24-byte entries, names, then the data."""
    import struct
    names = b''
    offsets = []
    for name, _ in files:
        offsets.append(len(names))
        names += name.encode('utf-8') + b'\0'
    table_end = 32 + 24 * len(files)
    data_at = table_end + len(names)
    entries = b''
    blobs = b''
    for (name, data), name_offset in zip(files, offsets):
        entries += struct.pack('<IIQQ', name_offset, 0, data_at + len(blobs), len(data))
        blobs += data
    header = struct.pack('<QIIQQ', 0x4E2C5D17A3F06B92, 1, len(files), table_end, len(names))
    with open(path, 'wb') as f:
        f.write(header + entries + names + blobs)


def check_memread(a, demo, text):
    """What the script read on its main-update event against the headless runner's memory at the same place."""
    reads = [(int(w, 16), int(addr, 16), int(v, 16))
             for w, addr, v in re.findall(r'memread: (\d) ([0-9A-F]{8}) = ([0-9A-F]+)', text)]
    check(len(reads) >= 16, 'the memory-reading script printed its reads (%d)' % len(reads))
    dumps = {0x802000: os.path.join(a.scratch, 'text.bin'), 0x804300: os.path.join(a.scratch, 'data.bin')}
    runner = [a.runner] if a.runner else []
    done = subprocess.run(runner + [os.path.join(a.bin, 'korvane-headless.exe'), wine_path(demo), '--fields', '30'] +
                          sum((['--ram-out', '0x%X:0x1000:%s' % (at, wine_path(path))] for at, path in dumps.items()),
                              []), capture_output=True, text=True, errors='replace', timeout=300, env=program_env(None))
    check(done.returncode == 0, 'the headless runner dumped the memory (exit %d; %s)'
          % (done.returncode, (done.stdout + done.stderr).strip()[-600:] or 'nothing printed'))
    memory = {at: open(path, 'rb').read() for at, path in dumps.items()}
    wrong = []
    for width, address, value in reads:
        base = max(at for at in memory if at <= address)
        expected = int.from_bytes(memory[base][address - base:address - base + width], 'big')
        if value != expected:
            wrong.append('%X: %X, headless %X' % (address, value, expected))
    check(not wrong and any(v for _, _, v in reads),
          'the script read what the headless runner reads at the same addresses (%s)' % ', '.join(wrong))


def main():
    a = program_test_args(argparse.ArgumentParser())
    if a is None:
        return 1
    # The program's plug-in folder is what a user unpacks: the test plug-ins are kept elsewhere.
    stray = [n for n in os.listdir(os.path.join(a.bin, 'Plugins')) if n.startswith('Korvane_Test_')]
    check(not stray, 'the program\'s Plugins folder holds no test plug-ins (%s)' % stray)
    demo = os.path.join(a.testdata, 'console-sdk', 'blitcook.cof')
    log = os.path.join(a.bin, 'debug_log.txt')
    userdata = os.path.join(a.bin, 'UserData')
    shutil.rmtree(userdata, ignore_errors=True)
    scripts = os.path.join(a.bin, 'Scripts')
    for name in (SCRIPT, MEMREAD):
        shutil.copy(os.path.join(HERE, 'scripts', name + '.c'), os.path.join(scripts, name + '.c'))
    cue = make_disc(a.scratch)
    config = os.path.join(a.scratch, 'events.korvcfg')
    with open(config, 'w') as f:
        f.write('{"KorvaneConfig": {"VideoPlugin": "Korvane_Video_Null", "AudioPlugin": "Korvane_Audio_Null", '
                '"InputPlugin": "Korvane_Input_Script", "ScriptsEnabled": ["%s", "%s"]}}' % (SCRIPT, MEMREAD))
    env = dict(os.environ, KORVANE_UNATTENDED='1', KORVANE_ANSWER_OPEN_FILE=wine_path(cue))
    args = [wine_path(demo), '-logging', '-localdata', '-cfgpathabs', wine_path(config)]

    def shots():
        return sorted(n for n in os.listdir(userdata) if n.endswith('.tga')) if os.path.isdir(userdata) else []

    # ---- Run 1: events, screenshot 0000, restart, disc swap ----
    prog = start(a, args, env, log)
    try:
        check(wait_for(lambda: 'events: kind 12 input poll' in read(log), 120, prog),
              'the demo runs and polls input')
        check(post(a, env, SCREENSHOT), 'the screenshot command was posted')
        check(wait_for(lambda: len(shots()) == 1, 60, prog), 'one screenshot was written (%s)' % shots())
        check(post(a, env, RESTART), 'the restart command was posted')
        check(wait_for(lambda: 'Restart (level 3) done.' in read(log), 120, prog), 'the restart ran to its end')
        check(post(a, env, SWAP_DISC), 'the disc swap command was posted')
        check(wait_for(lambda: 'Disc swap: ' in read(log), 60, prog), 'the disc swap ran')
        time.sleep(1.0)
        finish(a, env, prog, 'run 1')
    finally:
        if prog.poll() is None:
            prog.kill()
    text = read(log)
    check('events: every kind registered' in text, 'the script module was compiled, loaded and registered')
    for kind, what in sorted(RAISED.items()):
        check('events: kind %d %s' % (kind, what) in text, 'the program raised event kind %d (%s)' % (kind, what))
    check('kind 9 state load without the saved record' not in text, 'every state load brought the record back')
    others = sorted(set(int(k) for k in re.findall(r'events: kind (\d+) ', text)) - set(RAISED))
    print('also raised:', others)
    check(('Recent files: ' + wine_path(demo)) in text, 'the opened demo went into the recent-files list')
    check_memread(a, demo, text)
    saved = read(config)
    if '"RecentFiles"' in saved:
        check(wine_path(demo).replace('\\', '\\\\') in saved, 'the configuration keeps the demo in RecentFiles')
    m = re.search(r'Disc swap: (.*) \(disc id ([0-9A-F]{16}) before, ([0-9A-F]{16}) now\)', text)
    check(m is not None and m.group(1) == wine_path(cue), 'the disc swap took the chosen disc')
    check(m.group(3) != m.group(2), 'the swapped disc is the session\'s disc now (%s)' % m.group(3))

    # Start-up's report of entries left null or as built: only those of parts not built yet.
    unset = re.findall(r'Unset entry: (\w+) (\d+) \((null|as built)\)', text)
    check('table entries left unset.' in text, 'start-up reported the unset table entries')
    names = {t: struct_members(h, t) for t, h in TABLES.items()}
    stand_ins = template_stand_ins()
    check(len(stand_ins) > 20, 'the host services template has its stand-ins (%d)' % len(stand_ins))
    bad = []
    outside = ['%s %s' % (t, i) for t, i, _ in unset if int(i) >= len(names[t])]
    check(not outside, 'every reported entry is one of its table\'s (%s)' % outside)
    for table, index, how in unset:
        member = names[table][int(index)]
        if member in AS_BUILT.get(table, set()) and how == 'as built':
            continue
        # The shell's own host services are in the template as built; only stand-ins must have been replaced.
        if table == 'SPluginHostServices' and how == 'as built' and member not in stand_ins:
            continue
        # Reserved entries of the plug-in contract are null by definition.
        if member not in NOT_YET.get(table, {}) and not member.startswith('reserved'):
            bad.append('%s.%s (%s)' % (table, member, how))
    check(not bad, 'no entry a part sets is left unset: %s' % ', '.join(bad))
    waiting = sorted('%s.%s' % (t, names[t][int(i)]) for t, i, _ in unset
                     if names[t][int(i)] in NOT_YET.get(t, {}))
    print('left to parts not built yet:', ', '.join(waiting))

    first = shots()
    check(len(first) == 1 and first[0].endswith('_screen0000.tga'), 'the first run wrote screenshot 0000 (%s)' % first)
    first_bytes = open(os.path.join(userdata, first[0]), 'rb').read()

    # ---- Run 2: the next screenshot number ----
    prog = start(a, args, env, log)
    try:
        check(wait_for(lambda: 'events: kind 12 input poll' in read(log), 120, prog), 'the demo runs again')
        check(post(a, env, SCREENSHOT), 'the screenshot command was posted again')
        check(wait_for(lambda: len(shots()) == 2, 60, prog), 'a second screenshot was written (%s)' % shots())
        finish(a, env, prog, 'run 2')
    finally:
        if prog.poll() is None:
            prog.kill()
    second = shots()
    check(second[1] == first[0].replace('_screen0000.tga', '_screen0001.tga'),
          'the second run numbered its screenshot after the first (%s)' % second)
    check(open(os.path.join(userdata, first[0]), 'rb').read() == first_bytes, 'the first screenshot is unchanged')
    check('The screenshot could not be written' not in read(log), 'no screenshot failed')

    # ---- Run 3: a file that does not open ----
    if not os.path.exists(os.path.join(a.bin, 'Plugins', 'Korvane_Video_OpenGL.dll')):
        print('no OpenGL plug-in built: the on-screen notice is not checked')
        return 0
    from wine_checks import screenshot
    missing = os.path.join(a.scratch, 'no-such-game.j64')
    with open(config, 'w') as f:
        f.write('{"KorvaneConfig": {"VideoPlugin": "Korvane_Video_OpenGL", "AudioPlugin": "Korvane_Audio_Null", '
                '"InputPlugin": "Korvane_Input_Script"}}')
    # The string table comes from an archive mounted with "-mountarc", whose text for a file that does not
    # open differs from the one in the program folder.
    strings = open(os.path.join(a.bin, 'Strings', 'strings_en.txt'), 'rb').read().decode('utf-16')
    strings = re.sub(r'STR_BADROM0\s+"[^"]*"', 'STR_BADROM0 "Archived strings: cannot open"', strings)
    strings = ('\ufeff' + strings.lstrip('\ufeff')).encode('utf-16-le')
    archive = os.path.join(a.scratch, 'strings.korvarc')
    write_archive(archive, [('Strings/strings_en.txt', strings)])
    prog = start(a, [wine_path(missing), '-logging', '-localdata', '-cfgpathabs', wine_path(config),
                     '-mountarc', wine_path(archive)], env, log)
    try:
        check(wait_for(lambda: 'Cannot open ' in read(log), 120, prog), 'the failed open is logged')
        # The notice shows for a few seconds after start-up and then goes: what differs between a grab while
        # it shows and one after it expired is the notice, light text along the bottom-left of the window.
        import numpy
        from PIL import Image
        grabs = []
        seen = time.time()
        while time.time() - seen < 3.5:
            grabs.append(screenshot())
            time.sleep(0.3)
        shown = max(grabs, key=lambda g: int((g.min(axis=2) > 160).sum()))
        time.sleep(4.0)
        after = screenshot()
        Image.fromarray(shown).save(os.path.join(a.scratch, 'open-failed.png'))
        # Started without software the program plays its intro: the title and the cube move above the notice,
        # and the version line fades in behind it. The notice is the light text that went from the bottom
        # quarter of the window, where notices stand.
        went = (shown.min(axis=2) > 160) & ~(after.min(axis=2) > 160)
        went[:shown.shape[0] * 3 // 4] = False
        ys, xs = numpy.nonzero(went)
        check(len(xs) > 50, 'a notice with light text showed and went (%d pixels)' % len(xs))
        check(ys.max() - ys.min() < 120 and ys.min() > shown.shape[0] // 2,
              'the notice is one panel in the lower half (x %d..%d, y %d..%d)' % (xs.min(), xs.max(), ys.min(), ys.max()))
        finish(a, env, prog, 'run 3')
    finally:
        if prog.poll() is None:
            prog.kill()
    text = read(log)
    check(('Cannot open ' + wine_path(missing)) in text, 'the log names the missing file')
    check(re.search(r'Notify: \[[0-9:]+\] ' + re.escape('Archived strings: cannot open: ***(color=[1.0,1.0,0.0])*' +
                                                       wine_path(missing)), text) is not None,
          'the notice, in the text of the archive\'s string table, names the missing file in yellow')
    check('Failed to mount archive' not in text, 'the archive mounted')
    return 0


def run():
    try:
        return main()
    finally:
        scripts = None
        for arg_index, arg in enumerate(sys.argv):
            if arg == '--bin' and arg_index + 1 < len(sys.argv):
                scripts = os.path.join(sys.argv[arg_index + 1], 'Scripts')
        for name in (SCRIPT, MEMREAD):
            for ext in ('.c', '.korvcvm', '.def'):
                path = os.path.join(scripts, name + ext) if scripts else ''
                if path and os.path.exists(path):
                    os.remove(path)


if __name__ == '__main__':
    sys.exit(run())
