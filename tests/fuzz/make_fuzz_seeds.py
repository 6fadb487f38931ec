#!/usr/bin/python3
"""Writes the seed inputs of the libFuzzer targets: one folder per target under the given folder.

Each seed is a small, well-formed input of the target's format (or, where the format is large, its
opening bytes with the right signature), so a short run starts inside the parser rather than at its
first check. The targets' own CTest runs read these folders and never write them.
"""
import os
import struct
import sys
import zlib


def le32(*values):
    return b"".join(struct.pack("<I", v & 0xFFFFFFFF) for v in values)


def le64(*values):
    return b"".join(struct.pack("<Q", v) for v in values)


def debug_message(kind, payload=b""):
    return le32(kind, len(payload)) + le64(0) + payload


def debug_server():
    hello = debug_message(1, le32(0, 3))
    entries = (le64(0x802000) + le32(4, 0, 0, 0) + le64(0, 0)
               + le64(0x1000) + le32(2, 2, 0, 24) + le64(1, 0))
    condition = b"int bp_check(){return 1;}"[:24]
    upload = debug_message(17, le32(2, 0) + entries + condition)
    text = debug_message(18, le32(5, 0) + b"help\0")
    read = debug_message(12, le64(0x1000) + le32(16, 0))
    fill = debug_message(14, le64(0x2000) + le32(2, 0, 5, 0) + b"\xAB\xCD")
    disassemble = debug_message(15, le64(0x802000, 0) + le32(4, 0))
    registers = debug_message(9) + debug_message(10, le32(3, 0))
    return {"session": hello + upload + read + fill + disassemble + registers + debug_message(3),
            "text": hello + text + debug_message(2) + debug_message(4)}


def midi():
    def var(n):
        out = [n & 0x7F]
        n >>= 7
        while n:
            out.insert(0, 0x80 | (n & 0x7F))
            n >>= 7
        return bytes(out)
    events = b""
    for i, note in enumerate((60, 64, 67)):
        events += var(0) + bytes([0x90, note, 100]) + var(96) + bytes([0x80, note, 0])
    events += var(0) + bytes([0xB0, 7, 90]) + var(0) + b"\xFF\x51\x03\x07\xA1\x20" + var(0) + b"\xFF\x2F\x00"
    track = b"MTrk" + struct.pack(">I", len(events)) + events
    return {"three_notes.mid": b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + track}


def mod():
    title = b"seed".ljust(20, b"\0")
    samples = b""
    for i in range(31):
        length = 16 if i == 0 else 0  # in words
        samples += b"sample".ljust(22, b"\0") + struct.pack(">HBBHH", length, 0, 64, 0, 1)
    orders = bytes([0] + [0] * 127)
    pattern = bytearray(64 * 4 * 4)
    for row in range(0, 64, 4):
        cell = row * 16
        pattern[cell:cell + 4] = bytes([0x01, 0xAC, 0x10, 0x00])  # sample 1, period 428
    pattern[63 * 16 + 4:63 * 16 + 8] = bytes([0, 0, 0x0F, 0x06])  # speed 6
    data = bytes((i * 16) & 0xFF for i in range(32))
    return {"one_pattern.mod": title + samples + bytes([1, 127]) + orders + b"M.K." + bytes(pattern) + data}


def mp3():
    # MPEG-1 layer III, 128 kbit/s, 44100 Hz, no padding: 417-byte frames of silence.
    frame = b"\xFF\xFB\x90\x64" + bytes(413)
    # MPEG-2 layer II, 64 kbit/s, 22050 Hz.
    frame2 = b"\xFF\xF5\x80\xC4" + bytes(144 * 64000 // 22050 - 4)
    return {"silence.mp3": frame * 3, "layer2.mp2": frame2 * 2}


def hrir():
    taps, az, el = 8, 4, 1
    raw = b"".join(struct.pack("<f", (1.0 if t == 0 else 0.0)) for _ in range(az * el * 2) for t in range(taps))
    def blob(data):
        head = le32(0xD4E7260C, 1, taps, az, el, 48000, 0) + struct.pack("<4f", 0.0, 360.0, 0.0, 10.0)
        head += le64(len(data), len(raw))
        return head.ljust(76, b"\0") + data
    return {"raw.hrir": blob(raw), "packed.hrir": blob(zlib.compress(raw, 9))}


def cue():
    return {
        "data.cue": b'FILE "a.bin" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n',
        "audio.cue": (b'FILE "a.bin" BINARY\n  TRACK 01 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n'
                      b'  TRACK 02 MODE1/2352\n    INDEX 00 00:00:01\n    INDEX 01 00:00:02\n'),
    }


def cdi():
    # The descriptor sits at the end of the file: its offset and the version word are the last 8 bytes.
    body = bytes(2352 * 2)
    descriptor = b"\x01\x00" + bytes(60)
    return {"tail.cdi": body + descriptor + le32(len(body), 0x80000006)}


def kvi():
    header = le64(0x3A7D02E6C4B15F98) + le32(1, 1, 80, 1, 2, 0) + bytes(48)
    return {"header.korvimg": header[:80] + bytes(16 + 28 + 2352)}


def state_container():
    raw = bytes(range(256)) * 4
    packed = zlib.compress(raw, 1)
    header = le64(0x6F31C2A84D0E97B3) + le32(2, 0) + le64(0x1234) + le32(len(packed), len(raw), 0, 0)
    header += b"1.19-DEV".ljust(16, b"\0") + bytes(24)
    return {"packed.kstate": header + packed,
            "raw.kstate": header[:24] + le32(len(raw), len(raw), 0, 0) + header[40:] + raw}


def movie():
    # A record: flags byte, pad count, then the present fields.
    return {"records.bin": bytes([0xFF, 1]) + bytes(range(21)) + bytes([0x01, 2]) + bytes(48) + bytes([0, 1])}


def script_module():
    return {"header.korvcvm": le32(0x7A2E4C61) + bytes(56) + le32(64) + b"PE\0\0" + bytes(20) + struct.pack("<H", 0x0666)
            + bytes(256)}


def machine_state():
    # Patch records {u32 offset, u8 length - 1, bytes}.
    return {"registers": le32(1) + b"\x03" + b"\x12\x34\x56\x78" + le32(0x4002) + b"\x00" + b"\xFF",
            "image": le32(0x4000) + b"\x07" + bytes(range(8))}


def net_packets():
    # First byte: bit 0 the session's role (0 host, 1 client), bit 1 the host's peer joins first.
    def msg(kind, payload=b""):
        return bytes([108, kind]) + struct.pack("<H", len(payload)) + payload
    join = msg(4, "Seed".encode("utf-16-le").ljust(64, b"\0") + bytes([255, 0, 0, 255]) + bytes(4) + le64(0, 0)
               + le32(0, 0))
    welcome = msg(1, le64(0) + le32(1, 2) + le64(0) + le32(5, 0))
    table = msg(6, le32(2) + bytes(12) + le32(0, 1) + le64(0, 0) + le32(0, 1) + le64(0, 0))
    host_info = msg(2, le32(4, 0, 3, 1) + le64(0, 0) + b"a.j6" + b"ab\0")
    bulk = bytes([108, 18, 0, 0]) + le32(16) + bytes(16)
    return {"host-join-chat": bytes([2]) + msg(9, b"hello") + msg(7, le64(1) + le32(1, 0)) + msg(11),
            "host-unjoined": bytes([0]) + join + msg(3) + msg(17, b"xyz"),
            "client-welcome": bytes([1]) + welcome + host_info + msg(5, le32(3)) + table + msg(8, b"hi")
            + msg(10, le32(300, 1)) + bulk + msg(12) + msg(15, le64(2)) + msg(13) + msg(14),
            "client-long-form": bytes([1]) + bytes([108, 19, 0, 0]) + le32(2) + b"ok"}


def net_session_peers():
    # First byte: bit 0 the role (0 host, 1 client), bits 1-2 the receive cut, bit 3 the honest client first.
    def msg(kind, payload=b""):
        return bytes([108, kind]) + struct.pack("<H", len(payload)) + payload
    def join(software):
        return msg(4, "Seed".encode("utf-16-le").ljust(64, b"\0") + bytes([255, 0, 0, 255]) + bytes(4)
                   + le64(software, 0) + le32(0, 0))
    welcome = msg(1, le64(0x1234) + le32(1, 2) + le64(0) + le32(5, 0))
    table = msg(6, le32(2) + bytes(12) + le32(0, 1) + le64(0x1234, 0) + le32(0, 1) + le64(0x1234, 0))
    bulk = bytes([108, 18, 0, 0]) + le32(16) + bytes(16)
    return {"host-stranger-joins": bytes([0]) + join(0x1234) + msg(9, b"hi") + msg(7, le64(9) + le32(1, 0))
            + msg(11) + msg(11) + msg(3) + msg(0, b"ab") + join(0),
            "host-stranger-stalls": bytes([2]) + bytes([108, 9, 200]),
            "host-stranger-bulk": bytes([4 | 8]) + bytes([108, 18, 0, 0]) + le32(0x300000) + b"x",
            "host-flood": bytes([0]) + join(0) + b"".join(msg(7, le64(1000 - i) + le32(1, 0)) for i in range(64)),
            "client-host-stream": bytes([1]) + welcome + msg(5, le32(3)) + table + msg(10, le32(300, 1)) + bulk
            + msg(15, le64(2)) + msg(12) + msg(13) + msg(14) + msg(8) + bytes([108, 19, 0, 0]) + le32(1) + b"z",
            "client-host-stalls": bytes([3]) + welcome + bytes([108, 18, 0, 0]) + le32(1000) + b"ab"}


SEEDS = {
    "fuzz_debug_server": debug_server,
    "audio_fuzz_midi": midi,
    "audio_fuzz_mod": mod,
    "audio_fuzz_mp3": mp3,
    "audio_fuzz_hrir": hrir,
    "cd_fuzz_cue": cue,
    "cd_fuzz_cdi": cdi,
    "cd_fuzz_kvi": kvi,
    "state_fuzz_container": state_container,
    "state_fuzz_movie": movie,
    "script_fuzz_loader": script_module,
    "machine_fuzz_state": machine_state,
    "net_fuzz_packets": net_packets,
    "net_fuzz_session_peers": net_session_peers,
}


def main():
    out = sys.argv[1]
    for target, make in SEEDS.items():
        folder = os.path.join(out, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in make().items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
    with open(os.path.join(out, "stamp"), "w") as f:
        f.write("\n".join(sorted(SEEDS)) + "\n")


if __name__ == "__main__":
    main()
