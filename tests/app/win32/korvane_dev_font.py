#!/usr/bin/env python3
"""KorvaneDev.exe under Wine + Xvfb: the font atlas cache beside the strings file and text on screen.

Starts of the program with the OpenGL plug-in on the blitter demo:
1. no cache: the atlas is rebuilt from GDI's Arial (Liberation Sans) outlines and written; only "Rebuilding font
   data cache." of the cache's messages is logged; the header and the records are checked, and the 'O' of
   the atlas is hollow (its centre below its ring);
2. the cache is loaded as it is (no message, file unchanged); the screenshot command's notice is on the X
   display in glyphs that match a rendering of the same text with Liberation Sans, and the 'o' of
   "Screenshot" is hollow on screen;
3. one changed byte of the strings file: "Font data CRC mismatch." and a rebuild;
4. a truncated cache and 5. one with a wrong magic: "Font data cache is invalid." and a rebuild.
The strings file is restored at the end.
"""
import argparse
import os
import struct
import subprocess
import sys
import time
import zlib

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from wine_checks import check, program_test_args, wine_path  # noqa: E402

SCREENSHOT = 32788
MESSAGES = ['Rebuilding font data cache.', 'Font data CRC mismatch.', 'Font data cache is invalid.',
            'Failed to create native font', "Can't write to path", 'Font data decompression error.']
FONT = '/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf'


def grab():
    from PIL import ImageGrab
    return ImageGrab.grab(xdisplay=os.environ['DISPLAY']).convert('RGB')


def font_messages(log_text):
    return [m for line in log_text.splitlines() for m in MESSAGES if m in line]


def read_cache(path):
    data = open(path, 'rb').read()
    h = struct.unpack('<14I5f', data[:76])
    header = dict(zip(['magic', 'version', 'crc', 'glyphCount', 'pageCount', 'pageBytes', 'pageWidth',
                       'pageHeight', 'levelCount', 'storedBytes', 'rawBytes', 'padX', 'padY', 'border',
                       'spaceWidth', 'lineHeight', 'genScale', 'invGenScale', 'spread'], h))
    records = [struct.unpack('<6Hi5f', data[76 + 36 * i:76 + 36 * (i + 1)]) for i in range(header['glyphCount'])]
    return data, header, records


class Program:
    def __init__(self, a, config, demo):
        self.a, self.config, self.demo = a, config, demo
        self.runner = [a.runner] if a.runner else []
        self.env = dict(os.environ, KORVANE_UNATTENDED='1')
        self.log = os.path.join(a.bin, 'debug_log.txt')

    def post(self, *args):
        return subprocess.run(self.runner + [os.path.join(self.a.bin, 'korv_post_close.exe')] + list(args),
                              cwd=self.a.bin, env=self.env, timeout=120).returncode == 0

    def run(self, during=None):
        """One start up to the main loop, `during` while it runs, then closed; answers the log."""
        if os.path.exists(self.log):
            os.remove(self.log)
        prog = subprocess.Popen(self.runner + [os.path.join(self.a.bin, 'KorvaneDev.exe'), wine_path(self.demo),
                                               '-logging', '-localdata', '-cfgpathabs', wine_path(self.config)],
                                cwd=self.a.bin, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.time() + 120
            while time.time() < deadline:
                time.sleep(0.5)
                text = open(self.log, encoding='utf-8', errors='replace').read() if os.path.exists(self.log) else ''
                if 'entering the main loop' in text or prog.poll() is not None:
                    break
            check(prog.poll() is None, 'the program runs')
            if during:
                during(prog)
            check(self.post(), 'the window was asked to close')
            check(prog.wait(timeout=120) == 0, 'the program leaves with code 0')
        finally:
            if prog.poll() is None:
                prog.kill()
        return open(self.log, encoding='utf-8', errors='replace').read()


def differences(a, b):
    import numpy
    d = numpy.abs(numpy.asarray(a, dtype=numpy.int16) - numpy.asarray(b, dtype=numpy.int16)).max(axis=2)
    return d > 24


def check_notice(program, scratch):
    """The screenshot notice's glyphs against Liberation Sans: same extent, overlapping ink, a hollow '0'."""
    import numpy
    from PIL import Image, ImageDraw, ImageFont
    still = None
    for _ in range(30):
        time.sleep(1.0)
        first = grab()
        time.sleep(1.0)
        second = grab()
        if numpy.asarray(second).max() > 64 and not differences(first, second).any():
            still = second
            break
    check(still is not None, "the demo's picture stands still")
    check(program.post(str(SCREENSHOT)), 'the screenshot command was posted')
    # The command is taken at the machine's next frame, which a busy machine may draw seconds later.
    posted, shown = time.time(), None
    while time.time() - posted < 15.0:
        shot = grab()
        if differences(still, shot).sum() > 100:
            shown = shot
            break
        time.sleep(0.1)
    check(shown is not None, 'a notice appears')
    # The panel fades in: the notice is taken once two grabs agree.
    settle = time.time()
    while time.time() - settle < 3.0:
        time.sleep(0.15)
        shot = grab()
        if not differences(shown, shot).any():
            break
        shown = shot
    shown.save(os.path.join(scratch, 'font-notice.png'))

    # Light ink inside the notification panel, where the picture changed; its first line is the time stamp and
    # "Screenshot saved:" (the path wraps to the next line as one word).
    px = numpy.asarray(shown, dtype=numpy.int16)
    ink = differences(still, shown) & (px.min(axis=2) > 150)
    rows = numpy.nonzero(ink.any(axis=1))[0]
    check(len(rows) > 0, 'the notice has light glyph pixels (%d)' % ink.sum())
    first = rows[0]
    last = first
    while last + 1 < ink.shape[0] and ink[last + 1].any():
        last += 1
    line = ink[first:last + 1]
    xs = numpy.nonzero(line.any(axis=0))[0]
    box = line[:, xs.min():xs.max() + 1]
    # The notification panel starts the line with the notice's time stamp ("[hh:mm:ss] "), as the log has it.
    import re
    logged = open(program.log, encoding='utf-8', errors='replace').read()
    stamp = re.search(r'Notify: (\[[0-9:]+\]) Screenshot saved:', logged)
    text = (stamp.group(1) + ' ' if stamp else '') + 'Screenshot saved:'

    # The same text rendered with the font the atlas was built from, at the size it has on screen (the atlas
    # is built at 14 pixels; the UI scale enlarges it): first at 14 pixels for the scale, then at that size.
    def render(size):
        font = ImageFont.truetype(FONT, size)
        left, top, right, bottom = font.getbbox(text)
        ref = Image.new('L', (right - left + 4, bottom - top + 4), 0)
        ImageDraw.Draw(ref).text((2 - left, 2 - top), text, font=font, fill=255)
        r = numpy.asarray(ref) > 100
        rys, rxs = numpy.nonzero(r)
        return font, left, top, rxs.min(), rys.min(), r[rys.min():rys.max() + 1, rxs.min():rxs.max() + 1]
    scale = box.shape[1] / render(14)[5].shape[1]
    font, left, top, rx0, ry0, rbox = render(int(round(14 * scale)))
    sx, sy = box.shape[1] / rbox.shape[1], box.shape[0] / rbox.shape[0]
    check(abs(sx - 1.0) < 0.1 and abs(sy - 1.0) < 0.15,
          'the first line has the extent of the same text in Liberation Sans at %d pixels (%dx%d against %dx%d)'
          % (int(round(14 * scale)), box.shape[1], box.shape[0], rbox.shape[1], rbox.shape[0]))
    # Column profiles of ink agree (smoothed over a stem's width): the glyphs stand where the font puts them.
    sized = numpy.asarray(Image.fromarray((box * 255).astype(numpy.uint8)).resize(rbox.shape[::-1])) > 100
    kernel = numpy.ones(5) / 5.0
    a = numpy.convolve(sized.sum(axis=0).astype(float), kernel, 'same')
    b = numpy.convolve(rbox.sum(axis=0).astype(float), kernel, 'same')
    corr = float(numpy.corrcoef(a, b)[0, 1])
    check(corr > 0.7, 'the ink columns match the rendering (correlation %.2f)' % corr)

    # The 'o' of "Screenshot": its centre is background, its sides are ink.
    k = text.index('o')
    ol, ot, orr, ob = font.getbbox('o')
    ox = font.getbbox(text[:k])[2] - left
    cx = xs.min() + (ox + (ol + orr) / 2.0 - (rx0 - 2)) * sx
    cy = first + ((ot + ob) / 2.0 - top - (ry0 - 2)) * sy
    cx, cy = int(round(cx)), int(round(cy))
    half = int(round(3 * scale))
    lum = px.min(axis=2)
    centre = lum[cy - 1:cy + 2, cx - 1:cx + 2].max()
    across = lum[cy, cx - half:cx + half + 1]
    check(centre < 100 and across[:half].max() > 150 and across[half + 1:].max() > 150,
          "the 'o' is hollow on screen (centre %d, across %s)" % (centre, list(across)))


def main():
    a = program_test_args(argparse.ArgumentParser())
    if a is None:
        return 1
    if not os.path.exists(os.path.join(a.bin, 'Plugins', 'Korvane_Video_OpenGL.dll')):
        print('no OpenGL plug-in built')
        return 0
    check(os.path.exists(FONT), 'Liberation Sans is installed (scripts/setup.sh)')
    strings = os.path.join(a.bin, 'Strings', 'strings_en.txt')
    cache = os.path.join(a.bin, 'Strings', 'strings_en.korvfc')
    original = open(strings, 'rb').read()
    check(original[:2] == b'\xff\xfe', 'the strings file is UTF-16LE with a byte-order mark')
    config = os.path.join(a.scratch, 'font.korvcfg')
    with open(config, 'w') as f:
        f.write('{"KorvaneConfig": {"VideoPlugin": "Korvane_Video_OpenGL", "AudioPlugin": "Korvane_Audio_Null", '
                '"InputPlugin": "Korvane_Input_Script"}}')
    program = Program(a, config, os.path.join(a.testdata, 'console-sdk', 'blitcook.cof'))
    try:
        # 1. No cache: rebuilt and written.
        if os.path.exists(cache):
            os.remove(cache)
        log = program.run()
        check(font_messages(log) == ['Rebuilding font data cache.'], 'first start: only the rebuild is logged (%s)'
              % font_messages(log))
        data, h, records = read_cache(cache)
        check(h['magic'] == 0x74573F00 and h['version'] == 2, 'the cache has its magic and version')
        check((h['padX'], h['padY'], h['spread'], h['levelCount']) == (7, 7, 7.0, 11),
              'pad 7, spread 7, 11 levels (%s)' % h)
        check(h['pageBytes'] == 1398101 and h['pageWidth'] == 1024 and h['border'] == 4 and h['invGenScale'] == 0.5,
              'page geometry and generation scale')
        base = list(range(32, 128)) + [169, 174] + list(range(192, 256))
        check([r[0] for r in records[:len(base)]] == base, 'the base records come first, in order')
        check(len(data) == 76 + 36 * h['glyphCount'] + h['storedBytes'], 'the file holds what the header says')
        o = records[base.index(ord('O'))]
        space = records[0]
        check(space[6] == -1 and space[11] > 0, 'the space has no bitmap, only its advance')
        check(o[6] == 0 and o[3] > 4 and o[4] > 4, "'O' is placed on page 0 (%s)" % (o,))
        pages = data[76 + 36 * h['glyphCount']:]
        if h['storedBytes'] < h['rawBytes']:
            pages = zlib.decompress(pages)
        x, y, w, hh = o[1], o[2], o[3], o[4]
        ring = pages[(y + hh // 2) * 1024 + x + 1]
        centre = pages[(y + hh // 2) * 1024 + x + w // 2]
        check(ring == 255 and centre < 200, "the atlas's 'O' is hollow (ring %d, centre %d)" % (ring, centre))
        built = data

        # 2. Loaded as it is; the notice drawn with it (screenshots never overwrite: earlier runs' go first).
        userdata = os.path.join(a.bin, 'UserData')
        for name in os.listdir(userdata) if os.path.isdir(userdata) else []:
            if name.startswith('game') and name.endswith('.tga'):
                os.remove(os.path.join(userdata, name))
        log = program.run(lambda prog: check_notice(program, a.scratch))
        check(font_messages(log) == [], 'second start: the cache is loaded without a message (%s)'
              % font_messages(log))
        check('Notify: [' in log and 'Screenshot saved:' in log, 'the notice is logged')
        check(open(cache, 'rb').read() == built, 'the cache file is unchanged')

        # 3. One changed byte of the strings file.
        changed = bytearray(original)
        at = original.index('Korvane'.encode('utf-16-le'))
        changed[at] = ord('k')
        open(strings, 'wb').write(bytes(changed))
        log = program.run()
        check(font_messages(log) == ['Font data CRC mismatch.', 'Rebuilding font data cache.'],
              'a changed strings file: CRC mismatch and a rebuild (%s)' % font_messages(log))
        open(strings, 'wb').write(original)

        # 4. and 5. Truncated, then a wrong magic.
        for name, damage in (('truncated', lambda d: d[:50]), ('wrong magic', lambda d: b'\0\0\0\0' + d[4:])):
            current = open(cache, 'rb').read()
            open(cache, 'wb').write(damage(current))
            log = program.run()
            check(font_messages(log) == ['Font data cache is invalid.', 'Rebuilding font data cache.'],
                  'a %s cache is invalid and rebuilt (%s)' % (name, font_messages(log)))
        check(open(cache, 'rb').read() == built, 'the rebuilt cache equals the first one')
    finally:
        open(strings, 'wb').write(original)
    return 0


if __name__ == '__main__':
    sys.exit(main())
