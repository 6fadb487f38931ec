"""A debugger front end's side of the debug protocol, written from the message layouts alone (it shares no
code with the server). Every message is a 16-byte little-endian header {u32 type, u32 payload size,
u64 sequence} and a payload.
"""
import socket
import struct
import time

# Client message types.
HELLO, BREAK, RESUME, STEP1, STEP2, STEP3, STEP4 = 1, 2, 3, 4, 5, 6, 7
SET_ACTIVE_CONTEXT, READ_REGS, READ_REG, WRITE_REG = 8, 9, 10, 11
READ_DATA, WRITE_DATA, FILL_DATA, DISASSEMBLE, QUERY_PC, BREAKPOINTS, TEXT_COMMAND = 12, 13, 14, 15, 16, 17, 18

# Server message types.
S_CONTEXTS, S_TEXT, S_RUN_STATE, S_REGISTER_DEFS, S_ALL_REGISTERS, S_REGISTER = 1, 2, 3, 4, 5, 6
S_DATA, S_DISASSEMBLY, S_PC, S_ACTIVE_CONTEXT, S_SYMBOLS, S_FILE_WRITTEN = 7, 8, 9, 10, 11, 12

PAUSED = 5


# ---- Encoders (client to server) ----

def header(msg_type, payload, sequence=0):
    return struct.pack('<IIQ', msg_type, len(payload), sequence)


def message(msg_type, payload=b'', sequence=0):
    return header(msg_type, payload, sequence) + payload


def hello(version=3):
    return message(HELLO, struct.pack('<II', 0, version))


def set_active_context(index):
    return message(SET_ACTIVE_CONTEXT, struct.pack('<II', index, 0))


def read_reg(index, sequence=0):
    return message(READ_REG, struct.pack('<II', index, 0), sequence)


def write_reg(index, value):
    return message(WRITE_REG, struct.pack('<III', index, 0, value))


def read_data(address, length, sequence=0):
    return message(READ_DATA, struct.pack('<QII', address, length, 0), sequence)


def write_data(address, data):
    return message(WRITE_DATA, struct.pack('<QII', address, len(data), 0) + bytes(data))


def fill_data(address, pattern, count):
    return message(FILL_DATA, struct.pack('<QIIII', address, len(pattern), 0, count, 0) + bytes(pattern))


def disassemble(address, count, sequence=0, second=0):
    return message(DISASSEMBLE, struct.pack('<QQII', address, second, count, 0), sequence)


def query_pc(sequence=0):
    return message(QUERY_PC, struct.pack('<Q', 0), sequence)


def breakpoints(entries):
    """entries: (address, length, list, flags, condition text or None)."""
    body = struct.pack('<II', len(entries), 0)
    texts = b''
    for address, length, bp_list, flags, cond in entries:
        cond_bytes = cond.encode() if cond else b''
        body += struct.pack('<QIIIIQQ', address, length, bp_list, flags, len(cond_bytes), 1 if cond else 0, 0)
        texts += cond_bytes
    return message(BREAKPOINTS, body + texts)


def text_command(text):
    raw = text.encode() + b'\0'
    return message(TEXT_COMMAND, struct.pack('<II', len(raw), 0) + raw)


# ---- Decoders (server to client) ----

def decode_contexts(p):
    _, n = struct.unpack_from('<II', p)
    out = []
    for i in range(n):
        rec = p[8 + 64 * i: 8 + 64 * (i + 1)]
        name = rec[:32].split(b'\0')[0].decode()
        out.append((name, struct.unpack_from('<QiiQQ', rec, 32)))
    return out


def decode_register_defs(p):
    r, zero, v, zero2 = struct.unpack_from('<IIII', p)
    regs = []
    for i in range(r):
        rec = p[16 + 32 * i: 16 + 32 * (i + 1)]
        name = rec[:16].split(b'\0')[0].decode()
        regs.append((name,) + struct.unpack_from('<IIII', rec, 16))
    base = 16 + 32 * r
    values = []
    for i in range(v):
        rec = p[base + 40 * i: base + 40 * (i + 1)]
        values.append((struct.unpack_from('<Q', rec)[0], rec[8:40].split(b'\0')[0].decode()))
    return regs, values


def decode_disassembly(p):
    seq, n, _ = struct.unpack_from('<QII', p)
    body = p[16:16 + n]
    out = []
    pos = 0
    while pos < len(body):
        address, length, _ = struct.unpack_from('<QII', body, pos)
        pos += 16
        raw = body[pos:pos + length]
        pos += length
        (k,) = struct.unpack_from('<I', body, pos)
        pos += 4
        text = body[pos:pos + k].decode()
        pos += k
        out.append((address, raw, text))
    return seq, out


class Client:
    def __init__(self, port, host='127.0.0.1', timeout=20.0):
        deadline = time.time() + timeout
        while True:
            try:
                self.sock = socket.create_connection((host, port), timeout=timeout)
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.1)
        self.sock.settimeout(timeout)
        self.pending = []  # (type, sequence, payload) received but not yet taken
        self._fences = 0

    def close(self):
        self.sock.close()

    def send(self, data):
        self.sock.sendall(data)

    def _read_exact(self, n):
        buf = b''
        while len(buf) < n:
            chunk = self.sock.recv(n - len(buf))
            if not chunk:
                raise ConnectionError('server closed the connection')
            buf += chunk
        return buf

    def read_message(self):
        t, size, seq = struct.unpack('<IIQ', self._read_exact(16))
        return t, seq, self._read_exact(size)

    def wait_for(self, msg_type, match=None, timeout=20.0):
        """The first message of the type (and matching the predicate), keeping the others for later."""
        for i, m in enumerate(self.pending):
            if m[0] == msg_type and (match is None or match(m[2])):
                return self.pending.pop(i)
        deadline = time.time() + timeout
        while time.time() < deadline:
            m = self.read_message()
            if m[0] == msg_type and (match is None or match(m[2])):
                return m
            self.pending.append(m)
        raise TimeoutError('no message of type %d' % msg_type)

    def drain(self, quiet=0.3):
        """Everything that arrives until the server is quiet for a moment."""
        self.sock.settimeout(quiet)
        try:
            while True:
                self.pending.append(self.read_message())
        except socket.timeout:
            pass
        finally:
            self.sock.settimeout(20.0)
        got, self.pending = self.pending, []
        return got

    def texts(self, messages):
        return [m[2].decode() for m in messages if m[0] == S_TEXT]

    def wait_text(self, pred, timeout=20.0):
        return self.wait_for(S_TEXT, lambda p: pred(p.decode()), timeout)[2].decode()

    def wait_run_state(self, state, timeout=20.0):
        return self.wait_for(S_RUN_STATE, lambda p: struct.unpack_from('<I', p)[0] == state, timeout)

    def read_memory(self, address, length, sequence=1):
        self.send(read_data(address, length, sequence))
        _, _, p = self.wait_for(S_DATA, lambda p: struct.unpack_from('<Q', p)[0] == sequence)
        seq, addr, n, _ = struct.unpack_from('<QQII', p)
        return addr, p[24:24 + n]

    def read_register(self, index, sequence=2):
        self.send(read_reg(index, sequence))
        _, _, p = self.wait_for(S_REGISTER, lambda p: struct.unpack_from('<Q', p)[0] == sequence)
        seq, size, idx = struct.unpack_from('<QII', p)
        return idx, p[16:16 + size]

    def pc(self, sequence=3):
        self.send(query_pc(sequence))
        _, _, p = self.wait_for(S_PC, lambda p: struct.unpack_from('<Q', p)[0] == sequence)
        return struct.unpack_from('<Q', p, 16)[0]

    def command(self, text, until=None, quiet=1.0, timeout=20.0):
        """Runs a text command and answers the text lines it produced (other messages stay pending).

        The server answers messages in the order they came, and a command prints its lines while it runs:
        the reply to a program-counter query sent behind the command marks their end, however slow the
        host is. A command whose lines come later (on the next frame) names the first of them with
        `until`; the lines behind it are collected until the server is quiet for `quiet` seconds."""
        self.send(text_command(text))
        fence = 0xFE0000 + (self._fences % 0x10000)
        self._fences += 1
        self.send(query_pc(fence))
        got, self.pending = self.pending, []
        deadline = time.time() + timeout
        while True:
            if time.time() > deadline:
                raise TimeoutError('no answer to the command %r' % text)
            m = self.read_message()
            if m[0] == S_PC and struct.unpack_from('<Q', m[2])[0] == fence:
                break
            got.append(m)
        if until is not None and not any(until(t) for t in self.texts(got)):
            got.append(self.wait_for(S_TEXT, lambda p: until(p.decode()), timeout))
            got += self.drain(quiet)
        self.pending = [m for m in got if m[0] != S_TEXT]
        return self.texts(got)
