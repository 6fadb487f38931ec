#!/usr/bin/env python3
"""KorvaneDev.exe under Wine + Xvfb on the blitter demo with its machine's debug server on a port of the
test's own ("-debugport"): a debugger client on 127.0.0.1 breaks the 68000, reads its program counter,
registers and memory, sets an execute breakpoint in the demo's loop and sees it hit, resumes, sets conditional
ones there that stop only while their condition holds, asks for a
GPU trace and the Data Finder through console commands; a second program on the same port runs on without
a debugger and leaves the first one's client alone; the first program leaves with code 0 on WM_CLOSE.
"""
import argparse
import os
import socket
import struct
import subprocess
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tools'))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'debug'))
from wine_checks import (check, error_output, program_env, program_state, program_test_args,  # noqa: E402
                         run_tool, wait_for, watch, wine_path)
import dbg_client as dc  # noqa: E402

M68K = 2
REG_M68K_PC = 76


def free_port():
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    port = s.getsockname()[1]
    s.close()
    return port


def pictures(journal):
    if not os.path.exists(journal):
        return 0
    with open(journal) as f:
        return f.read().count('\n')


def wait_pictures(journal, count, prog, seconds=120):
    deadline = time.time() + seconds
    while time.time() < deadline and prog.poll() is None:
        if pictures(journal) >= count:
            return True
        time.sleep(0.25)
    return pictures(journal) >= count


def read_log(path):
    if not os.path.exists(path):
        return ''
    with open(path, encoding='utf-8', errors='replace') as f:
        return f.read()


def wait_log(path, text, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if text in read_log(path):
            return True
        time.sleep(0.25)
    return False


def pictures_settled(journal, prog, seconds=30):
    """The count of pictures once it has stood still for a few polls (the pictures already on their way when the
    machine stopped have been shown); None when it kept changing for seconds."""
    deadline = time.time() + seconds
    last, same = pictures(journal), 0
    while time.time() < deadline and prog.poll() is None:
        time.sleep(0.25)
        now = pictures(journal)
        same = same + 1 if now == last else 0
        last = now
        if same >= 4:
            return now
    return None


def listening(port):
    """Some process listens on the TCP port (the kernel's socket tables; Wine's sockets are the host's)."""
    for table in ('/proc/net/tcp', '/proc/net/tcp6'):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            if len(fields) > 3 and fields[3] == '0A' and int(fields[1].rsplit(':', 1)[1], 16) == port:
                return True
    return False


def wave_data_bytes(path):
    """How many bytes of sound a wave file being streamed holds so far (its header is 44 bytes)."""
    return os.path.getsize(path) - 44 if os.path.exists(path) else 0


def mirror_folder(binary, folder):
    """The program's folder again, made of links: a second program with a log and user data of its own."""
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(binary):
        if name in ('debug_log.txt', 'UserData', 'Scripts'):
            continue
        os.symlink(os.path.join(binary, name), os.path.join(folder, name))
    return folder


def main():
    a = program_test_args(argparse.ArgumentParser())
    if a is None:
        return 1
    binary = a.bin
    demo = os.path.join(a.testdata, 'console-sdk', 'blitcook.cof')
    runner = [a.runner] if a.runner else []
    port = free_port()

    config = os.path.join(a.scratch, 'standins.korvcfg')
    with open(config, 'w') as f:
        f.write('{"KorvaneConfig": {"VideoPlugin": "Korvane_Video_Null", "AudioPlugin": "Korvane_Audio_Null", '
                '"InputPlugin": "Korvane_Input_Script"}}')
    journal = os.path.join(a.scratch, 'video.txt')
    # Both programs in the build's Wine prefix (one Wine server), though the second runs from a folder of its own:
    # the runner would otherwise make a prefix beside that folder, a fresh one each run and its server left behind.
    env = dict(os.environ, KORV_VIDEO_JOURNAL=journal, KORVANE_UNATTENDED='1',
               KORV_WINE_BUILD_DIR=os.path.dirname(os.path.abspath(binary)))
    log = os.path.join(binary, 'debug_log.txt')
    if os.path.exists(log):
        os.remove(log)
    trace = os.path.join(binary, 'debug_gpu_trace.txt')
    wave = os.path.join(binary, 'debug_dac_out.wav')
    for p in (trace, wave):
        if os.path.exists(p):
            os.remove(p)
    args = [wine_path(demo), '-logging', '-localdata', '-cfgpathabs', wine_path(config), '-debugport', str(port)]
    errors = error_output(a.scratch, 'KorvaneDev')
    with open(errors, 'wb') as out:
        prog = subprocess.Popen(runner + [os.path.join(binary, 'KorvaneDev.exe')] + args, cwd=binary,
                                env=program_env(env), stdout=subprocess.DEVNULL, stderr=out)
    watch(prog, errors, log)
    second = None
    try:
        # Pictures mean the software is loaded: its machine's server is the one that stays.
        shown = wait_pictures(journal, 20, prog)
        check(shown, 'the program shows the demo' + ('' if shown else ' (%s)' % program_state(prog)))
        c = dc.Client(port, timeout=60.0)
        c.send(dc.hello())
        msgs = [c.read_message() for _ in range(5)]
        check([m[0] for m in msgs] == [dc.S_TEXT, dc.S_CONTEXTS, dc.S_REGISTER_DEFS, dc.S_RUN_STATE, dc.S_SYMBOLS]
              and msgs[0][2] == b'Debug server protocol version: 3',
              'the machine\'s server answers the hello on port %d' % port)
        check([name for name, _ in dc.decode_contexts(msgs[1][2])] == ['Tom/GPU', 'Jerry/DSP', 'Manager/M68K'],
              'the three processors are the contexts')
        regs, _ = dc.decode_register_defs(msgs[2][2])
        check(len(regs) == 94, '94 registers are described')

        # Break the 68000: the runner thread parks inside its step and no picture follows.
        c.send(dc.set_active_context(M68K))
        c.send(dc.message(dc.BREAK))
        c.wait_run_state(dc.PAUSED)
        # The pictures made before the stop may still be on their way to the screen; once the count stands
        # still, none may follow for as long as the 68000 stays stopped (a span of time is what is checked).
        shown = pictures_settled(journal, prog)
        check(shown is not None, 'the pictures stop coming once the 68000 is stopped' +
              ('' if shown is not None else ' (%s)' % program_state(prog)))
        time.sleep(1.5)
        check(pictures(journal) == shown, 'no pictures while the 68000 is stopped (%d)' % shown)
        pc = c.pc()
        _, value = c.read_register(REG_M68K_PC)
        check(struct.unpack('<I', value)[0] == pc, 'register 76 (68000 PC) reads the stopped address %06X' % pc)
        address, code = c.read_memory(pc, 2)
        check(address == pc and len(code) == 2, 'two bytes of memory read at the PC (%s)' % code.hex())
        c.send(dc.disassemble(pc, 1, sequence=9))
        _, _, p = c.wait_for(dc.S_DISASSEMBLY)
        _, records = dc.decode_disassembly(p)
        check(len(records) == 1 and records[0][0] == pc and records[0][2] not in ('', '???'),
              'the instruction at the PC disassembles (%s)' % (records[0][2] if records else None))

        # The addresses of the demo's loop, by single steps; an execute breakpoint on them is hit once it runs.
        # The server says "paused" again once the step has been taken, and answers in order: the query sent
        # behind that answer reads the PC after the step.
        pcs = [pc]
        for _ in range(8):
            c.send(dc.message(dc.STEP1))
            c.wait_run_state(dc.PAUSED)
            pcs.append(c.pc())
        c.drain()
        c.send(dc.breakpoints([(p, 2, 0, 0, None) for p in sorted(set(pcs))]))
        c.send(dc.message(dc.RESUME))
        line = c.wait_text(lambda t: t.startswith('Hit instruction breakpoint at 0x'), timeout=60)
        hit = int(line.split('0x')[1], 16)
        c.wait_run_state(dc.PAUSED)
        check(hit in pcs and c.pc() == hit, 'the execute breakpoint at %06X stops the 68000' % hit)
        c.send(dc.breakpoints([]))
        c.send(dc.message(dc.RESUME))
        c.wait_run_state(0)
        shown = pictures(journal)
        check(wait_pictures(journal, shown + 20, prog, 60), 'pictures come again after the resume')

        # Conditional breakpoints on the same loop: the program's script compiler builds each condition, and
        # the breakpoint stops only when it holds.
        def conditional(result):
            return [(p, 2, 0, 0, 'int bp_check(void) { return %d; }' % result) for p in sorted(set(pcs))]
        c.drain()
        c.pending.clear()
        c.send(dc.breakpoints(conditional(0)))
        shown = pictures(journal)
        check(wait_pictures(journal, shown + 30, prog, 60), 'pictures go on under breakpoints whose condition fails')
        c.drain()
        stops = [m for m in c.pending if m[0] == dc.S_TEXT and m[2].startswith(b'Hit instruction breakpoint')]
        check(not stops, 'a breakpoint whose condition does not hold lets the 68000 run on (%d stops)' % len(stops))
        c.send(dc.breakpoints(conditional(1)))
        line = c.wait_text(lambda t: t.startswith('Hit instruction breakpoint at 0x'), timeout=60)
        c.wait_run_state(dc.PAUSED)
        check(int(line.split('0x')[1], 16) in pcs, 'a breakpoint whose condition holds stops it')
        check('Error caching conditional breakpoint expression' not in read_log(log), 'every condition compiled')
        c.send(dc.breakpoints([]))
        c.send(dc.message(dc.RESUME))
        c.wait_run_state(0)

        # Console commands: a GPU trace of the next frame, written by the runner; the Data Finder window.
        lines = c.command('gputrace')
        check(any(t.startswith('GPU trace on next frame to: ') and t.endswith('debug_gpu_trace.txt') for t in lines),
              'gputrace answers with its file (%s)' % lines)
        deadline = time.time() + 30
        while time.time() < deadline and not os.path.exists(trace):
            time.sleep(0.25)
        check(os.path.exists(trace), 'the next runner step wrote the GPU trace file')
        # "dacdump" twice: the host audio path streams the machine's sound to a wave file, then finishes it.
        lines = c.command('dacdump')
        check(any(t.startswith('Streaming DAC input (48000Hz) to: ') and t.endswith('debug_dac_out.wav')
                  for t in lines), 'dacdump starts the stream (%s)' % lines)
        # Sound streams into the file (as much as the check of the finished file below asks) before the second
        # command finishes it.
        streamed = wait_for(lambda: wave_data_bytes(wave) > 48000, 60)
        check(streamed, 'the stream writes sound into the file (%d bytes)' % wave_data_bytes(wave))
        lines = c.command('dacdump')
        check(any(t.startswith('Finalizing wave file: ') for t in lines), 'dacdump again finishes it (%s)' % lines)
        c.command('datafinder')
        check(wait_log(log, 'Data Finder opened.'), 'the turn opened the Data Finder window')

        # A second program on the same port while the first listens (a connected client takes the first's
        # listener away, so the client leaves first): the second runs on without a debugger, and a new
        # client is served by the first.
        c.close()
        check(wait_for(lambda: listening(port), 60), 'the first program listens on port %d again once its client '
              'has left' % port)
        folder = mirror_folder(binary, os.path.join(a.scratch, 'second'))
        journal2 = os.path.join(a.scratch, 'video2.txt')
        log2 = os.path.join(folder, 'debug_log.txt')
        errors = error_output(a.scratch, 'KorvaneDev-second')
        with open(errors, 'wb') as out:
            second = subprocess.Popen(runner + [os.path.join(folder, 'KorvaneDev.exe')] + args, cwd=folder,
                                      env=program_env(dict(env, KORV_VIDEO_JOURNAL=journal2)),
                                      stdout=subprocess.DEVNULL, stderr=out)
        watch(second, errors, log2)
        shown = wait_pictures(journal2, 20, second)
        check(shown, 'the second program runs on the same port' + ('' if shown else ' (%s)' % program_state(second)))
        check(wait_log(log2, 'The debugger cannot be reached: port %d is not available.' % port),
              'the second program says its debugger cannot be reached')
        check(second.poll() is None, 'and keeps running')
        c = dc.Client(port, timeout=60.0)
        c.send(dc.hello())
        c.wait_text(lambda t: t == 'Debug server protocol version: 3')
        check(isinstance(c.pc(sequence=77), int), 'a new client on the port is served (by the first program)')
        c.close()
        second.kill()
        second.wait(timeout=60)
        second = None

        closer = run_tool(runner, os.path.join(binary, 'korv_post_close.exe'), [], binary, env)
        check(closer.returncode == 0, 'the main window was found and asked to close' + (' (%s)' % closer.said
                                                                                        if closer.said else ''))
        try:
            code = prog.wait(timeout=120)
        except subprocess.TimeoutExpired:
            check(False, 'the program leaves within 120 s of its close request (%s)' % program_state(prog))
        check(code == 0, 'the program leaves with code 0' + ('' if code == 0 else ' (%s)' % program_state(prog)))
        with open(wave, 'rb') as f:
            head = f.read(44)
            data = f.read()
        check(head[:4] == b'RIFF' and head[8:16] == b'WAVEfmt ' and struct.unpack_from('<I', head, 40)[0] == len(data)
              and len(data) > 48000, 'the wave file holds %d bytes of sound' % len(data))
    finally:
        for p in (second, prog):
            if p is not None and p.poll() is None:
                p.kill()
        for p in (trace, wave):
            if os.path.exists(p):
                os.remove(p)
    return 0


if __name__ == '__main__':
    sys.exit(main())
