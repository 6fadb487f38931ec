#!/usr/bin/env python3
"""Makes the patched wined3d.dll the Direct3D 12 tests run on under Wine, in a cache outside the checkout.

    wined3d_fix.py [--cache DIR] [--system-dll PATH]

Wine 8.0 carries vkd3d 1.6 inside wined3d.dll. On a Vulkan device without VK_EXT_descriptor_indexing
(Mesa 22.3's lavapipe), that vkd3d looks every descriptor table's base up in a heap list it never fills,
and drops the table: every texture a shader samples reads 0 and no UAV is bound. In a copy of the system
DLL this script replaces the 6-byte conditional jump in front of that lookup with six NOPs (the lookup is
then skipped, as vkd3d 1.7 does), and clears Wine's 16-byte builtin marker at file offset 0x40 so that Wine
maps the copy as a native DLL instead of its own system copy.

The patch is made only for a system DLL whose SHA-256 is a known one, and only when the bytes to replace are
the expected ones; otherwise nothing is made (an earlier copy is removed) and the reason is written to
DIR/unavailable, and the tests that need the fix skip with it. Output: DIR/wined3d.dll and DIR/source.sha256
(the hash of the system DLL it was made from, which the build checks before using the copy).
A Windows machine needs none of this.
"""
import argparse
import hashlib
import os
import sys

# sha256 of the system DLL -> (file offset of the jump, its original bytes); the offset is also its RVA.
KNOWN = {
    # wine 8.0~repack-4 (Debian 12), vkd3d 1.6: d3d12_command_list_set_descriptor_table's
    # "jnz" over the skipped heap lookup when the device has no descriptor indexing.
    '2355630ef8ad3900504e17f8f569171fcc4c2978da4e147d2e678584f6f5058d': (0x1108CE, bytes.fromhex('0f85bc000000')),
}
MARKER_OFFSET = 0x40
MARKER = b'Wine builtin DLL'
SYSTEM_DLLS = ('/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/wined3d.dll',
               '/usr/lib/wine/x86_64-windows/wined3d.dll')


def make(cache, system_dll):
    """Answers None when the patched copy is in cache, else the reason it is not."""
    os.makedirs(cache, exist_ok=True)
    out = os.path.join(cache, 'wined3d.dll')
    stamp = os.path.join(cache, 'source.sha256')
    if system_dll is None:
        return 'no system wined3d.dll of Wine (looked in %s)' % ', '.join(SYSTEM_DLLS)
    with open(system_dll, 'rb') as f:
        data = bytearray(f.read())
    digest = hashlib.sha256(data).hexdigest()
    if digest not in KNOWN:
        return '%s (sha256 %s) is not the wine 8.0~repack-4 build the patch is made for' % (system_dll, digest)
    offset, original = KNOWN[digest]
    if bytes(data[offset:offset + len(original)]) != original:
        return '%s: the bytes at 0x%x are %s, not the expected %s' % (
            system_dll, offset, data[offset:offset + len(original)].hex(), original.hex())
    if bytes(data[MARKER_OFFSET:MARKER_OFFSET + len(MARKER)]) != MARKER:
        return '%s: no builtin marker at 0x%x' % (system_dll, MARKER_OFFSET)
    try:
        with open(stamp) as f:
            if f.read().strip() == digest and os.path.exists(out):
                return None
    except OSError:
        pass
    data[offset:offset + len(original)] = b'\x90' * len(original)
    data[MARKER_OFFSET:MARKER_OFFSET + len(MARKER)] = bytes(len(MARKER))
    tmp = out + '.tmp'
    with open(tmp, 'wb') as f:
        f.write(data)
    os.replace(tmp, out)
    with open(stamp, 'w') as f:
        f.write(digest + '\n')
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    cache_root = os.environ.get('KORV_CACHE', os.path.join(os.path.expanduser('~'), '.cache', 'korvane'))
    parser.add_argument('--cache', default=os.path.join(cache_root, 'wined3d-fix'))
    parser.add_argument('--system-dll', default=next((p for p in SYSTEM_DLLS if os.path.exists(p)), None))
    a = parser.parse_args()
    reason = make(a.cache, a.system_dll)
    unavailable = os.path.join(a.cache, 'unavailable')
    if reason is None:
        if os.path.exists(unavailable):
            os.remove(unavailable)
        return 0
    for name in ('wined3d.dll', 'source.sha256'):
        path = os.path.join(a.cache, name)
        if os.path.exists(path):
            os.remove(path)
    with open(unavailable, 'w') as f:
        f.write(reason + '\n')
    print('setup: no patched wined3d.dll for the Direct3D 12 tests: %s' % reason)
    return 0


if __name__ == '__main__':
    sys.exit(main())
