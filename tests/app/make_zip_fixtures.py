"""Builds the ZIP archives the shell's tests read, with Python's zipfile and with Info-ZIP's zip.

    make_zip_fixtures.py OUTDIR

Writes cart.j64 (a 32 KB cartridge: header at 0x400 with entry 0x802000, a loop at 0x2000, pseudo-random
filler so it does not compress to almost nothing) and archives holding it in the ways other programs make
them. tiny.j64 is a 100-byte entry, too small to be a cartridge.
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import zipfile


def cartridge():
    rnd = random.Random(1693)
    # Random bytes in the first half, a repeating table in the second: large when deflated, but compressible.
    img = bytearray(rnd.getrandbits(8) for _ in range(16384)) + bytearray(i * 7 & 0xFF for i in range(16384))
    img[0x400:0x40C] = struct.pack('>III', 0x04040404, 0x00802000, 0)
    img[0x410:0x418] = b'\xff' * 8
    img[0x2000:0x2004] = bytes([0x4E, 0x71, 0x60, 0xFC])  # nop; bra.s back to 0x2000
    return bytes(img)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    cart = cartridge()
    with open(os.path.join(out, 'cart.j64'), 'wb') as f:
        f.write(cart)

    def pyzip(name, entries, comment=b''):
        with zipfile.ZipFile(os.path.join(out, name), 'w') as z:
            for (arcname, data, method, entry_comment) in entries:
                info = zipfile.ZipInfo(arcname, date_time=(2020, 1, 1, 0, 0, 0))
                info.compress_type = method
                info.comment = entry_comment
                z.writestr(info, data)
            z.comment = comment

    pyzip('py_stored.zip', [('game.j64', cart, zipfile.ZIP_STORED, b'')])
    # A text file first, an upper-case extension, comments on the entry and the archive.
    pyzip('py_deflated.zip', [('readme.txt', b'hello ' * 100, zipfile.ZIP_DEFLATED, b''),
                              ('GAME.J64', cart, zipfile.ZIP_DEFLATED, b'entry comment')],
          comment=b'archive comment ' * 20)
    pyzip('py_tiny.zip', [('tiny.j64', cart[:100], zipfile.ZIP_STORED, b'')])
    pyzip('py_noimage.zip', [('notes.txt', cart, zipfile.ZIP_DEFLATED, b'')])

    zip_tool = shutil.which('zip')
    if zip_tool:
        work = os.path.join(out, 'infozip-src')
        os.makedirs(work, exist_ok=True)
        with open(os.path.join(work, 'Cart.Rom'), 'wb') as f:
            f.write(cart)
        target = os.path.join(out, 'infozip.zip')
        if os.path.exists(target):
            os.remove(target)
        subprocess.run([zip_tool, '-q', '-9', target, 'Cart.Rom'], cwd=work, check=True)
        # Written to a pipe with descriptors forced: the sizes follow the data in data descriptors.
        with open(os.path.join(out, 'infozip_stream.zip'), 'wb') as f:
            subprocess.run([zip_tool, '-q', '-fd', '-', 'Cart.Rom'], cwd=work, check=True, stdout=f)
        subprocess.run([zip_tool, '-q', '-z', target], cwd=work, check=True, input=b'an Info-ZIP comment\n')
    else:
        # Keep the names the tests expect; without Info-ZIP the Python archive stands in.
        for name in ('infozip.zip', 'infozip_stream.zip'):
            shutil.copy(os.path.join(out, 'py_deflated.zip'), os.path.join(out, name))


if __name__ == '__main__':
    main()
