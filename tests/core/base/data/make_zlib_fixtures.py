# Makes the zlib fixtures: a 150,000-byte payload (the same formula as MakePayload in
# compress_tests.cpp) compressed at level 9 as a zlib stream (payload150k.z15) and as a raw
# stream (payload150k.raw), and a stream that needs a preset dictionary (needdict.z15).
import zlib
def payload(n):
    out = bytearray(n)
    x = 12345
    for i in range(n):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out[i] = 97 + ((x >> 16) % 7) if (i // 300) % 3 else (i * 7 + (i >> 9)) & 0xFF
    return bytes(out)
p = payload(150000)
c = zlib.compressobj(9, zlib.DEFLATED, 15, 8); open('payload150k.z15', 'wb').write(c.compress(p) + c.flush())
c = zlib.compressobj(9, zlib.DEFLATED, -15, 8); open('payload150k.raw', 'wb').write(c.compress(p) + c.flush())
c = zlib.compressobj(9, zlib.DEFLATED, 15, 8, zdict=b"korvane dictionary")
open('needdict.z15', 'wb').write(c.compress(b"hello hello korvane") + c.flush())
