# Makes utf8_cases.bin: byte strings with the verdict of Python's strict UTF-8 decoder and,
# for valid ones, the UTF-16 units. Format: u32 count, then per case u32 length, u8 valid,
# bytes, u32 unit count, u16 units (all little-endian).
import random, struct
random.seed(7)
interesting = [0x41,0x7F,0x80,0x8F,0x90,0x9F,0xA0,0xBF,0xC0,0xC1,0xC2,0xDF,0xE0,0xE1,0xEC,0xED,0xEE,0xEF,0xF0,0xF1,0xF3,0xF4,0xF5,0xF7,0xF8,0xFF]
cases = [b"", b"A", b"\xc0\x80", b"\xed\xa0\x80", b"\xf0\x9f\x98\x80", b"\xf4\x90\x80\x80", b"\xf4\x8f\xbf\xbf",
         b"\xe0\x9f\xbf", b"\xe0\xa0\x80", b"\xef\xbf\xbf", b"\xc2", b"\xe2\x82", b"\x80", "é😀€".encode()]
while len(cases) < 2500:
    n = random.randint(1, 6)
    cases.append(bytes(random.choice(interesting) if random.random() < 0.7 else random.randint(1, 255) for _ in range(n)))
def rand_cp():
    r = random.random()
    if r < 0.3: return random.randint(1, 0x7F)
    if r < 0.5: return random.randint(0x80, 0x7FF)
    if r < 0.8:
        while True:
            c = random.randint(0x800, 0xFFFF)
            if not 0xD800 <= c <= 0xDFFF: return c
    return random.randint(0x10000, 0x10FFFF)
while len(cases) < 3000:
    cases.append("".join(chr(rand_cp()) for _ in range(random.randint(1, 5))).encode())
out = bytearray(struct.pack('<I', len(cases)))
for b in cases:
    b = b.replace(b"\x00", b"\x01")  # C strings: no embedded zero
    try:
        units = b.decode('utf-8', 'strict').encode('utf-16-le'); ok = 1
    except UnicodeDecodeError:
        units = b""; ok = 0
    out += struct.pack('<IB', len(b), ok) + b + struct.pack('<I', len(units) // 2) + units
open('utf8_cases.bin', 'wb').write(out)
