"""Drives korvane-debughost (a machine with the real debug server) over 127.0.0.1 with a protocol client of
its own, the way a debugger front end would, while the console maker's blitter demo runs.

    debughost_tests.py --host EXE [--runner CMD] --testdata DIR --scratch DIR [--program-port N]

The host is copied into the scratch folder first, so the dumps it writes beside itself land there. With
--program-port the host is the full program (given only the software path, serving on that port), and the
checks that need korvane-debughost's fixture command are left out.
"""
import argparse
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import threading
import time
import wave

sys.dont_write_bytecode = True  # keep the source folder clean
import dbg_client as dc  # noqa: E402

ARGS = None

HELP = [
    ('help', '', 'Lists available text commands.'),
    ('togglepause', '', "Toggles the emulator's paused state."),
    ('stepframe', '', 'Steps a single frame, leaving the emulator in a paused state.'),
    ('softreset', '', 'Forces a soft reset.'),
    ('reload', '', 'Reloads the current software.'),
    ('screenshot', '', 'After the next frame, dumps a screenshot to the USERDATA path.'),
    ('gfxflags', '<gfx flags>', 'Provides flag values for internal graphics display/debugging functionality.'),
    ('opdump', '<optional flags, &1=keep series>',
     "During the next frame, the OP will dump every bitmap object to the emulator's executable directory."),
    ('dacdump', '<optional path> <0=resampled, 1=native>',
     "Stream unprocessed DAC input to a wave file in the emulator's executable directory. Use command again "
     'while streaming to stop.'),
    ('blitstate', '', 'Display current internal Blitter state.'),
    ('blitcap', '<target addr> <width> <height> <0=cry16, 1=rgb16, 2=var16, 3=rgb32> <jaguar system time (ms) to '
     'capture> <&1=log blitter write states, &2=clear src buffer, &4=keep series> <optional skip count>',
     'Capture all Blitter commands to a given target.'),
    ('optree', '<optional OP list address>', 'Display an OP object tree.'),
    ('gputrace', '<optional filename>',
     "During the next frame, every GPU instruction will be logged in the emulator's executable directory."),
    ('dsptrace', '<optional filename>', 'gputrace, for DSP.'),
    ('gpudisasm', '<optional filename>',
     "Disassembles the current contents of GPU-local memory to the emulator's executable directory."),
    ('dspdisasm', '<optional filename>', 'gpudisasm, for DSP.'),
    ('datafinder', '', "Open the emulator's Data Finder interface."),
]

# The machine's register table: (name, group); 4 bytes each, flags 1 on the two "PC" entries.
REGISTERS = ([(n, 0) for n in ['Flags', 'PC', 'Control', 'MControl', 'MAddr', 'G_HiData', 'DivRem', 'DivControl',
                               'MAcc', 'MAccHi', 'D_ModMask', 'Endian']] +
             [('R%02d' % i, 1) for i in range(32)] + [('AR%02d' % i, 2) for i in range(32)] +
             [('PC', 3), ('Flags', 3)] + [('D%d' % i, 3) for i in range(8)] + [('A%d' % i, 3) for i in range(8)])
NAMED_VALUES = [(3, 'Program'), (3, 'Regs'), (3, 'AltRegs'), (4, 'Regs')]

GPU, DSP, M68K = 0, 1, 2
REG_R01, REG_R02, REG_M68K_PC, REG_M68K_SR = 13, 14, 76, 77

# A GPU (and DSP) loop: addq #1,r1 / store r1,(r2) / jr -6 / nop.
RISC_LOOP = struct.pack('>HHHH', 0x0821, 0xBC41, 0xD7A0, 0xE400)


def check(cond, what):
    if not cond:
        raise AssertionError(what)
    print('ok:', what, flush=True)


class Host:
    def __init__(self, *extra):
        exe_name = os.path.basename(ARGS.host)
        os.makedirs(ARGS.scratch, exist_ok=True)
        self.exe = os.path.join(ARGS.scratch, exe_name)
        shutil.copy2(ARGS.host, self.exe)
        # The runtime DLLs the program shares with its plug-ins travel with it.
        host_dir = os.path.dirname(os.path.abspath(ARGS.host))
        for name in os.listdir(host_dir):
            if name.lower().endswith('.dll'):
                shutil.copy2(os.path.join(host_dir, name), os.path.join(ARGS.scratch, name))
        env = dict(os.environ)
        if ARGS.runner:
            env['KORV_WINE_BUILD_DIR'] = os.path.dirname(os.path.dirname(os.path.abspath(ARGS.host)))
        software = os.path.join(ARGS.testdata, 'console-sdk', 'blitcook.cof')
        if ARGS.program_port:
            cmd = shlex.split(ARGS.runner or '') + [self.exe, software]
        else:
            cmd = shlex.split(ARGS.runner or '') + [self.exe, software, '--port', '0', '--seconds', '240'] + list(extra)
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
        self.port = None
        self.output = []
        found = threading.Event()

        def reader():
            # Keeps reading so the host never blocks on a full pipe.
            for line in self.proc.stdout:
                self.output.append(line)
                m = re.match(r'debughost: port (\d+)', line)
                if m and not found.is_set():
                    self.port = int(m.group(1))
                    found.set()
            found.set()

        threading.Thread(target=reader, daemon=True).start()
        if ARGS.program_port:
            self.port = ARGS.program_port
            return
        found.wait(120)
        if not self.port:
            print(''.join(self.output))
            self.stop()
            raise AssertionError('the debug host did not report its port')

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def path(self, name):
        return os.path.join(ARGS.scratch, name)


def connect(host):
    c = dc.Client(host.port, timeout=60.0)
    c.send(dc.hello())
    return c


def test_hello_and_descriptions(c):
    msgs = [c.read_message() for _ in range(5)]
    types = [m[0] for m in msgs]
    check(types == [dc.S_TEXT, dc.S_CONTEXTS, dc.S_REGISTER_DEFS, dc.S_RUN_STATE, dc.S_SYMBOLS],
          'hello answered by text, contexts, register definitions, run state, symbols (%s)' % types)
    check(msgs[0][2] == b'Debug server protocol version: 3', 'protocol version line')
    seqs = [m[1] for m in msgs]
    check(seqs == list(range(seqs[0], seqs[0] + 5)), 'server sequence numbers count up by one')
    ctx = dc.decode_contexts(msgs[1][2])
    check(ctx == [('Tom/GPU', (0, -1, 2, 2, 0)), ('Jerry/DSP', (0, -1, 2, 2, 0)),
                  ('Manager/M68K', (0, -1, 2, 2, 0))], 'three machine contexts with their attributes')
    # Message 4, byte for byte from our own encoding of the register table.
    expect = struct.pack('<IIII', len(REGISTERS), 0, len(NAMED_VALUES), 0)
    for i, (name, group) in enumerate(REGISTERS):
        expect += name.encode().ljust(16, b'\0') + struct.pack('<IIII', i, 4, 1 if name == 'PC' else 0, group)
    for value, name in NAMED_VALUES:
        expect += struct.pack('<Q', value) + name.encode().ljust(32, b'\0')
    check(msgs[2][2] == expect, 'register definitions match the golden bytes (94 registers, 4 groups)')
    check(struct.unpack('<II', msgs[3][2]) == (0, 0), 'run state 0 after hello')
    check(len(msgs[4][2]) >= 16, 'symbol table message present')


def test_memory(c):
    # Numbers of width 2 and 4 travel little-endian; memory holds them big-endian.
    c.send(dc.write_data(0x1000, struct.pack('<I', 0x11223344)))
    addr, data = c.read_memory(0x1000, 1, sequence=77)
    check(data == b'\x11', '4-byte write stores the number big-endian (first byte 0x11)')
    _, data = c.read_memory(0x1000, 4, sequence=78)
    check(data == struct.pack('<I', 0x11223344), '4-byte read answers the number little-endian')
    _, data = c.read_memory(0x1000, 2)
    check(data == struct.pack('<H', 0x1122), '2-byte read answers the number little-endian')
    c.send(dc.write_data(0x1010, b'\xAA\xBB\xCC'))
    _, data = c.read_memory(0x201010, 3)
    check(data == b'\xAA\xBB\xCC', '3-byte write and read keep memory order; DRAM mirrors at 0x200000')
    c.send(dc.fill_data(0x1020, b'\x5A\xA5', 5))
    _, data = c.read_memory(0x1020, 6)
    check(data[:5] == b'\x5A\xA5\x5A\xA5\x5A', 'fill writes A,B,A,B,A')
    _, before = c.read_memory(0x802000, 8)
    c.send(dc.write_data(0x802000, b'\0' * 8))
    _, after = c.read_memory(0x802000, 8)
    check(before == after, 'writes into the cartridge area change nothing')
    addr, data = c.read_memory(0x1000000, 4)
    _, top = c.read_memory(0xFFFFFC, 4)
    check(addr == 0x1000000 and data == top, 'a read at 16 MB answers the 4 bytes at 0xFFFFFC')
    # The reply to a request echoes its sequence number.
    c.send(dc.read_data(0x1000, 1, 4242))
    _, _, p = c.wait_for(dc.S_DATA)
    check(struct.unpack_from('<QQII', p) == (4242, 0x1000, 1, 0) and p[24:] == b'\x11',
          'message 7 golden bytes (request sequence, address, length, data)')


def start_risc(c, base, pc_reg, r2):
    # Stopped first: the demo's own program may be running, and a program counter written under a
    # running processor does not restart it cleanly.
    c.send(dc.write_data(pc_reg + 4, struct.pack('<I', 0)))
    # The demo's program leaves interrupts enabled in the flags register (16 bytes below the program
    # counter): a video, timer or sound interrupt would take the loop into the demo's handlers, whose
    # vectors lie just behind it. Flags 0 turns every enable off and selects register bank 0, so R02 is
    # written after it.
    c.send(dc.write_data(pc_reg - 0x10, struct.pack('<I', 0)))
    c.send(dc.write_reg(REG_R02, r2))
    c.send(dc.write_data(base, RISC_LOOP))
    c.send(dc.write_data(pc_reg, struct.pack('<I', base)))
    c.send(dc.write_data(pc_reg + 4, struct.pack('<I', 1)))  # GO


def test_disassembly(c):
    c.send(dc.set_active_context(GPU))
    c.send(dc.disassemble(0xF03000, 4, sequence=99))
    _, _, p = c.wait_for(dc.S_DISASSEMBLY)
    seq, recs = dc.decode_disassembly(p)
    check(seq == 99 and [r[0] for r in recs] == [0xF03000, 0xF03002, 0xF03004, 0xF03006],
          'disassembly records follow each other')
    check([r[1] for r in recs] == [RISC_LOOP[i:i + 2] for i in range(0, 8, 2)], 'instruction bytes in memory order')
    texts = [r[2] for r in recs]
    check(texts[0] == 'addq #1,r1' and texts[1] == 'store r1,(r2)' and texts[3] == 'nop',
          'GPU disassembly text (%s)' % texts)
    # Golden bytes of message 8 from our own encoding of the records.
    body = b''
    for address, raw, text in recs:
        body += struct.pack('<QII', address, len(raw), 0) + raw + struct.pack('<I', len(text)) + text.encode()
    check(p == struct.pack('<QII', 99, len(body), 0) + body, 'message 8 golden bytes')


def test_execute_breakpoint_68000(c):
    # Stop the 68000 wherever it is, step it, collect the addresses of its loop, then break on them.
    c.send(dc.set_active_context(M68K))
    c.send(dc.message(dc.BREAK))
    c.wait_run_state(dc.PAUSED)
    time.sleep(0.3)
    pcs = []
    for _ in range(12):
        pcs.append(c.pc())
        c.send(dc.message(dc.STEP1))
        c.wait_run_state(dc.PAUSED)
        time.sleep(0.05)
    check(len(set(pcs)) > 1 and all(0x800000 <= p < 0xA00000 or p < 0x200000 for p in pcs),
          '68000 steps move its PC (%s)' % ', '.join('%06X' % p for p in pcs))
    c.drain()
    c.send(dc.breakpoints([(p, 2, 0, 0, None) for p in sorted(set(pcs))]))
    c.send(dc.message(dc.RESUME))
    line = c.wait_text(lambda t: t.startswith('Hit instruction breakpoint at 0x'))
    hit = int(line.split('0x')[1], 16)
    check(hit in pcs, 'execute breakpoint in the demo\'s 68000 code is hit (%s)' % line)
    c.wait_run_state(dc.PAUSED)
    pc = c.pc()
    check(pc == hit, 'the 68000 is parked at the breakpoint')
    idx, value = c.read_register(REG_M68K_PC)
    check(idx == REG_M68K_PC and struct.unpack('<I', value)[0] == hit, 'register 76 (68000 PC) reads the hit address')
    # Message 5 is the registers in definition order: compare with single reads.
    c.send(dc.message(dc.READ_REGS, b'', 555))
    _, _, p = c.wait_for(dc.S_ALL_REGISTERS)
    seq, total, count = struct.unpack_from('<QII', p)
    singles = b''.join(c.read_register(i, 1000 + i)[1] for i in range(94))
    check((seq, total, count) == (555, 376, 94) and p[16:] == singles, 'message 5 golden bytes (94 x 4 bytes)')
    # The status register is written through the core: the trace bit stays out, the flags come back.
    _, sr = c.read_register(REG_M68K_SR)
    sr = struct.unpack('<I', sr)[0]
    c.send(dc.write_reg(REG_M68K_SR, (sr & ~0x1F) | 0x15))
    _, sr2 = c.read_register(REG_M68K_SR)
    check(struct.unpack('<I', sr2)[0] & 0x1F == 0x15, 'writing register 77 (68000 SR) takes effect')
    c.send(dc.write_reg(REG_M68K_SR, sr))
    c.send(dc.breakpoints([]))
    c.send(dc.message(dc.RESUME))
    c.wait_run_state(0)


def park_68000(c):
    """Leaves the demo's 68000 spinning on one instruction with interrupts masked, so its own code no
    longer starts, stops or steps the RISC processors while their tests run."""
    c.send(dc.set_active_context(M68K))
    # A 2-byte write is one bus access whose value the message holds little-endian (as for the
    # processor registers above), so the 68000 fetches 60FE.
    c.send(dc.write_data(0x3400, struct.pack('<H', 0x60FE)))  # bra.s to itself
    c.send(dc.write_reg(REG_M68K_SR, 0x2700))
    c.send(dc.write_reg(REG_M68K_PC, 0x3400))
    check(c.pc() == 0x3400, 'the 68000 parked on its own loop')


def test_risc_steps_and_write_breakpoint(c, ctx, base, pc_reg):
    name = 'GPU' if ctx == GPU else 'DSP'
    c.drain()
    c.send(dc.set_active_context(ctx))
    # The loop stores R01 at (R02): point it at unused DRAM before the processor starts.
    target = 0x3000 if ctx == GPU else 0x3100
    start_risc(c, base, pc_reg, target)
    time.sleep(0.3)
    c.send(dc.message(dc.STEP1))
    c.wait_run_state(dc.PAUSED)
    time.sleep(0.3)
    pcs = []
    for _ in range(6):
        pcs.append(c.pc())
        c.send(dc.message(dc.STEP1))
        c.wait_run_state(dc.PAUSED)
        time.sleep(0.05)
    check(all(base <= p < base + 8 for p in pcs) and len(set(pcs)) >= 3,
          '%s steps walk its loop (%s)' % (name, ', '.join('%06X' % p for p in pcs)))
    _, r1a = c.read_register(REG_R01)
    for _ in range(4):
        c.send(dc.message(dc.STEP1))
        c.wait_run_state(dc.PAUSED)
        time.sleep(0.05)
    _, r1b = c.read_register(REG_R01)
    check(struct.unpack('<I', r1b)[0] != struct.unpack('<I', r1a)[0], '%s register R01 counts up while stepping' % name)
    # Break on the loop's writes.
    _, r2 = c.read_register(REG_R02)
    check(struct.unpack('<I', r2)[0] == target, '%s register R02 written' % name)
    c.send(dc.breakpoints([(target, 4, 2, 0, None)]))
    c.drain()
    c.send(dc.message(dc.RESUME))
    line = c.wait_text(lambda t: t.startswith('Hit write breakpoint'))
    check(line == 'Hit write breakpoint at 0x%x (size 4)' % target, 'memory breakpoint hit: %s' % line)
    _, _, p = c.wait_for(dc.S_ACTIVE_CONTEXT)
    check(struct.unpack('<I', p[:4])[0] == ctx, 'the stop announces the %s context' % name)
    c.send(dc.breakpoints([]))
    # Stop the program again so later checks see a quiet processor.
    c.send(dc.write_data(pc_reg + 4, struct.pack('<I', 0)))
    c.send(dc.message(dc.RESUME))
    c.wait_run_state(0)


def test_text_commands(c, host):
    c.drain()
    lines = c.command('help')
    expect = ['Listing all available text commands.']
    for name, hint, text in HELP:
        expect.append('<LINEBOLD>%s%s%s' % (name, ' ' if hint else '', hint))
        expect.append('\t- %s' % text)
    check(lines == expect, 'help lists every command with its hint and help text')
    lines = c.command('gfxflags')
    check(lines == ['Flags argument is required.', 'Error: Command handler returned an error: gfxflags'],
          'gfxflags without argument')
    lines = c.command('nosuchcommand x')
    check(lines == ['Error: Unknown text command: nosuchcommand', 'Enter "help" for a list of available commands.'],
          'unknown command')
    lines = c.command('dacdump')
    m = re.match(r'Streaming DAC input \(48000Hz\) to: (.*debug_dac_out\.wav)$', lines[0] if lines else '')
    check(len(lines) == 1 and m, 'dacdump starts streaming at 48000 Hz (%s)' % lines)
    time.sleep(1.0)
    lines = c.command('dacdump')
    check(lines == ['Finalizing wave file: ' + m.group(1)], 'second dacdump finalizes the file (%s)' % lines)
    time.sleep(0.5)
    with wave.open(host.path('debug_dac_out.wav'), 'rb') as w:
        check(w.getnchannels() == 2 and w.getsampwidth() == 2 and w.getframerate() == 48000 and w.getnframes() > 0,
              'the DAC dump is a 16-bit stereo wave file at 48000 Hz with samples')
    lines = c.command('dacdump ../escape.wav')
    check(lines[-1] == 'Error: Command handler returned an error: dacdump' and
          not os.path.exists(os.path.join(os.path.dirname(ARGS.scratch), 'escape.wav')),
          'a dump path with ".." is refused')
    lines = c.command('gpudisasm "gpu listing.txt"')
    check(lines and lines[-1].startswith('GPU disassembly written to: ') and lines[-1].endswith('gpu listing.txt'),
          'gpudisasm with a quoted file name')
    _, ram = c.read_memory(0xF03000, 4096)
    expected_lines, a = 0, 0
    while a < 4096:
        expected_lines += 1
        a += 6 if (ram[a] << 8 | ram[a + 1]) >> 10 == 38 else 2
    with open(host.path('gpu listing.txt'), 'rb') as f:
        listing = f.read().decode()
    got = listing.split('\n')
    check(got[-1] == '' and len(got) - 1 == expected_lines and got[0].startswith('00F03000\t\t'),
          'gpudisasm writes one line per instruction (%d)' % expected_lines)
    lines = c.command('blitstate')
    check(len(lines) == 25 and lines[0].startswith('A1_BASE - ') and lines[14].startswith('B_CMD - '),
          'blitstate prints the 25 blitter registers')
    lines = c.command('optree')
    check(lines and lines[0].startswith('Starting OP tree from: '), 'optree starts from the list pointer (%s)' % lines[:4])
    # A list that loops back on itself ends instead of running forever: a branch object pointing at itself.
    c.send(dc.write_data(0x4000, struct.pack('>Q', (0x4000 // 8) << 24 | 3)))
    lines = c.command('optree 0x4000')
    check(lines[0] == 'Starting OP tree from: 00004000' and len(lines) < 10 and
          lines[1].startswith('BRANCHOBJ: 00004000'), 'optree on a looping list ends')


def blit_fill(c, address, pattern):
    """A one-line pattern fill of four 16-bit pixels, programmed and started through the debugger's writes."""
    regs = [(0xF02200, address), (0xF02204, (4 << 3) | (1 << 16)), (0xF0220C, 0), (0xF0223C, (1 << 16) | 4),
            (0xF02268, pattern & 0xFFFFFFFF), (0xF0226C, pattern >> 32), (0xF02238, 0x10000)]
    c.send(b''.join(dc.write_data(a, struct.pack('<I', v)) for a, v in regs))


def test_blit_capture(c, host):
    c.drain()
    # Paused, emulated time stands still while the debugger's own blit is captured.
    check(c.command('togglepause') == ['Paused'], 'togglepause pauses')
    lines = c.command('blitcap 0x3800 4 1 1 200 5')
    check(lines == [], 'blitcap armed (%s)' % lines)
    blit_fill(c, 0x3800, 0x1234123412341234)
    line = c.wait_text(lambda t: t.startswith('Capture write 0 (00003800 - '))
    check(line.startswith('Capture write 0 (00003800 - 0000380'), 'the fill into the target is logged: %s' % line)
    lines = c.command('togglepause')
    check('Unpaused' in lines, 'togglepause resumes (%s)' % lines[:3])
    done = [l for l in lines if l.startswith('Blitter capture complete.')]
    if not done:
        time.sleep(1.5)
        blit_fill(c, 0x3900, 0)  # after the capture time: ends the capture
        done = [c.wait_text(lambda t: t.startswith('Blitter capture complete.'))]
    line = done[0]
    check(line == 'Blitter capture complete. Write(s) logged: 1', line)
    _, _, fw = c.wait_for(dc.S_FILE_WRITTEN)
    n = struct.unpack_from('<I', fw)[0]
    path = fw[8:8 + n - 2].decode('utf-16-le')
    check(path.endswith('blitcap000.tspr'), 'message 12 names the capture set (%s)' % path)
    with open(host.path('blitcap000.tspr'), 'rb') as f:
        tspr = f.read()
    check(b'"blitcap000_writei000.tga"' in tspr and b'"blitcap000_writei001.tga"' in tspr and
          b'frameDelay\t"16"' in tspr, 'the set lists the picture before and after the write')
    with open(host.path('blitcap000_writei001.tga'), 'rb') as f:
        tga = f.read()
    check(struct.unpack_from('<HHB', tga, 12) == (4, 1, 24) and len(tga) == 18 + 12, 'a 4 x 1 capture without alpha')
    lines = c.command('blitcap 0xFFFFFE 4 4 0 10 0')
    check(lines[0] == 'Invalid capture target.' or lines == [], 'a target past 16 MB is clipped or refused (%s)' % lines)
    lines = c.command('blitcap 1 2 3')
    check(lines == ['Required arguments not provided.', 'Error: Command handler returned an error: blitcap'],
          'blitcap without its arguments')


def test_dumps_and_fixture(c, host, fixture=True):
    c.drain()
    lines = c.command('opdump', until=lambda t: t.startswith('Writing OP data for object '))
    check(lines and lines[0] == 'Set OP to dump on next frame.', 'opdump armed')
    writes = [l for l in lines if l.startswith('Writing OP data for object ')]
    check(writes, 'the object processor dumped bitmap objects (%d)' % len(writes))
    with open(host.path('op_series000.tspr'), 'rb') as f:
        tspr = f.read()
    check(tspr.startswith(b'TEXT_SPRITE_SET_PNG\nversion 1\n\n') and b'frameDelay\t"500"' in tspr,
          'sprite set with header and entries')
    first = re.search(rb'pic\t\t\t"([^"]+)"', tspr).group(1).decode()
    with open(host.path(first), 'rb') as f:
        tga = f.read()
    w, h, bpp = struct.unpack_from('<HHB', tga, 12)
    check(tga[2] == 2 and bpp in (24, 32) and len(tga) == 18 + w * h * bpp // 8, 'object image is a TGA (%s)' % first)
    if not fixture:
        return
    # The fixture: symbols and a finished-file message, byte for byte.
    c.drain()
    c.send(dc.text_command('fixture'))
    _, _, sym = c.wait_for(dc.S_SYMBOLS)
    strings = b'start\0loop_top\0'
    expect = struct.pack('<IIQ', 2, len(strings), 0)
    expect += struct.pack('<QI', 0x802000, 0) + b'\0' * 12 + struct.pack('<QI', 0x802010, 6) + b'\0' * 12 + strings
    check(sym == expect, 'message 11 golden bytes')
    _, _, fw = c.wait_for(dc.S_FILE_WRITTEN)
    path = 'C:\\dumps\\op_\u00e9\U0001F600.tspr'.encode('utf-16-le') + b'\0\0'
    check(fw == struct.pack('<II', len(path), 0) + path, 'message 12 golden bytes (UTF-16LE with a surrogate pair)')


def test_protocol_edges(host):
    c = dc.Client(host.port)
    c.send(dc.hello(2))
    try:
        got = c.sock.recv(16)
    except OSError:
        got = b''
    check(got == b'', 'a hello with version 2 drops the client')
    c.close()
    c = connect(host)
    for _ in range(5):
        c.read_message()
    c.send(dc.message(dc.READ_DATA, b'\0' * 8))
    check(c.wait_text(lambda t: True) == 'Error: Invalid kSCT_ReadData command.', 'short request answered by its error line')
    c.send(dc.message(99))
    check(c.wait_text(lambda t: True) == 'Error: Unknown command type: 99', 'unknown type')
    # A second client is not accepted while one is attached.
    import socket
    s2 = socket.socket()
    s2.settimeout(1.0)
    try:
        s2.connect(('127.0.0.1', host.port))
        refused = False
        try:
            s2.send(dc.hello())
            refused = s2.recv(16) == b''
        except OSError:
            refused = True
    except OSError:
        refused = True
    s2.close()
    check(refused, 'a second client is not served while one is attached')
    # A client announcing an oversized payload is dropped.
    c.send(struct.pack('<IIQ', 13, 0x7FFFFFFF, 0))
    try:
        dropped = c.sock.recv(16) == b''
    except OSError:
        dropped = True
    check(dropped, 'an oversized announced payload drops the client')
    c.close()
    # And a client that stops in the middle of a message is dropped after the time-out.
    c = connect(host)
    for _ in range(5):
        c.read_message()
    c.send(struct.pack('<IIQ', 13, 64, 0) + b'\0' * 10)
    c.sock.settimeout(30)
    t0 = time.time()
    try:
        dropped = c.sock.recv(16) == b''
    except OSError:
        dropped = True
    check(dropped and time.time() - t0 < 25, 'a client stalled mid-message is dropped')
    c.close()


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument('--host', required=True)
    ap.add_argument('--runner', default='')
    ap.add_argument('--testdata', required=True)
    ap.add_argument('--scratch', required=True)
    ap.add_argument('--program-port', type=int, default=0)
    ARGS = ap.parse_args()
    if os.path.isdir(ARGS.scratch):
        shutil.rmtree(ARGS.scratch)
    host = Host('--fixture')
    try:
        c = connect(host)
        test_hello_and_descriptions(c)
        test_memory(c)
        c.send(dc.write_data(0xF03000, RISC_LOOP))
        test_disassembly(c)
        test_execute_breakpoint_68000(c)
        test_text_commands(c, host)
        test_dumps_and_fixture(c, host, fixture=not ARGS.program_port)
        test_blit_capture(c, host)
        # Last on this connection: a RISC loop storing to DRAM takes the bus from the demo's 68000.
        park_68000(c)
        test_risc_steps_and_write_breakpoint(c, GPU, 0xF03000, 0xF02110)
        test_risc_steps_and_write_breakpoint(c, DSP, 0xF1B000, 0xF1A110)
        c.close()
        test_protocol_edges(host)
    finally:
        host.stop()
    print('all debug host checks passed')


if __name__ == '__main__':
    main()
