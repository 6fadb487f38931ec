#!/usr/bin/env python3
"""Runs a command against a private PulseAudio server with a null sink, optionally recording the
sink's monitor with parec, and checks the recording.

    pulse_session.py [--record] [--tone HZ --tone-ms MS [--quiet-ms MS --quiet-db DB]] [--mix-hz HZ]
                     -- COMMAND ARGS...

The server lives in a fresh folder for this run only and is stopped (with parec) before the script
returns, whatever happens. Checks of the recording (s16le, 48000 Hz, stereo):
  --tone: the spectral peak of the loud part lies within 1 Hz of HZ and the tone is heard for MS
          (loud plus quiet, silent gaps left out) within 50 ms (--length-tolerance); with --quiet-ms
          the quiet part's level lies DB below the loud part's within 1.5 dB.
  --mix-hz: the recording holds a tone at HZ (the host-mix stream).

The null sink runs without rewinds. A sink that rewinds renders ahead and takes back what it
rendered when a stream starts or refills after an underrun; its monitor has passed most of that on
already, so the recording loses sound: every stream's first 10 ms (and the silence before it), and
some at the end of every underrun of a busy machine (a 2.5 s tone came out 1.9-2.4 s long). Without
rewinds the monitor holds what the sink really played, silent gaps included, to the sample.

With --attempts N a failed run is repeated (new server, new recording) up to N runs in all: a machine
starved of processor time can make the device drop or repeat buffers.

With --realtime the command runs with round-robin real-time scheduling below the sound server's own
(or, where that is not allowed, at the server's nice level). A desktop gives its audio path that
priority; Wine does not map thread priorities to the host, so the plug-in's streaming thread, Wine's
mixer and its sound-server timer (a 10 ms period with about 30 ms queued in the server) run as
ordinary threads. On a machine busy with other work the server then underruns: silent gaps, which the
length check leaves out, and, when the plug-in's own thread misses its turn for longer than its lead,
stale sound from its looping buffer. Timing checks want this; the others do not.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

RATE = 48000


def start_server(folder):
    env = dict(os.environ, HOME=folder, XDG_RUNTIME_DIR=folder, XDG_CONFIG_HOME=folder)
    socket = os.path.join(folder, 'native')
    log = open(os.path.join(folder, 'pulse.log'), 'w')
    proc = subprocess.Popen(
        ['pulseaudio', '-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no',
         '--disable-shm=yes', '-L', 'module-native-protocol-unix socket=%s auth-anonymous=1' % socket,
         '-L', 'module-null-sink sink_name=korvnull rate=%d channels=2 norewinds=1' % RATE,
         '-L', 'module-always-sink'],
        env=env, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    server = 'unix:' + socket
    for _ in range(100):
        if proc.poll() is not None:
            raise RuntimeError('pulseaudio exited: ' + open(os.path.join(folder, 'pulse.log')).read())
        if os.path.exists(socket):
            ok = subprocess.run(['pactl', '-s', server, 'set-default-sink', 'korvnull'], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
            if ok:
                return proc, server
        time.sleep(0.1)
    proc.kill()
    raise RuntimeError('pulseaudio did not come up')


# Below the null sink's thread (round-robin 5 when the server may raise itself), above ordinary work.
REALTIME_PRIORITY = 1
SERVER_NICE = -11


def raise_priority():
    """Runs in the child before it starts the command; a refusal leaves the priority as it was."""
    try:
        os.sched_setscheduler(0, os.SCHED_RR, os.sched_param(REALTIME_PRIORITY))
        return
    except (OSError, AttributeError):
        pass
    try:
        os.nice(SERVER_NICE)
    except OSError:
        pass


def stop(proc, sig=signal.SIGTERM):
    if proc and proc.poll() is None:
        proc.send_signal(sig)
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def analyse(raw, args):
    import numpy as np
    data = np.frombuffer(raw, dtype='<i2').astype(np.float64)
    if data.size < 4:
        return ['recording is empty']
    left = data[0::2]
    loud = np.nonzero(np.abs(left) > SILENCE_LEVEL)[0]
    errors = []
    if args.mix_hz:
        if loud.size == 0:
            return ['no sound recorded']
        # The pitch of the longest stretch heard without a gap: where the device starved and went on, the
        # wave breaks off, and a spectrum across the break is of no one pitch.
        seg = longest_run(left, loud[0], loud[-1] + 1 - loud[0])
        peak = spectral_peak(seg)
        print('mix: peak %.2f Hz over %.1f ms of %.1f ms heard' % (peak, 1000.0 * seg.size / RATE,
                                                                  1000.0 * (loud[-1] + 1 - loud[0]) / RATE))
        if abs(peak - args.mix_hz) > 2.0:
            errors.append('host-mix peak %.2f Hz, expected %.1f' % (peak, args.mix_hz))
        return errors
    if loud.size == 0:
        return ['no sound recorded']
    # What was heard, gaps left out, to the sample. A starved device that stops and restarts (the
    # plug-in opened with flags bit 0) leaves silent gaps, never repeats.
    heard = left[sound_mask(left)]
    length_ms = 1000.0 * heard.size / RATE
    expect_ms = args.tone_ms + (args.quiet_ms or 0)
    loud_ms = args.tone_ms or length_ms
    # The volume change reaches the device up to the host's lead plus one buffer (about 500 ms) before
    # its block: stay clear of it.
    loud_part = heard[RATE // 10:int(RATE * loud_ms / 1000.0) - int(RATE * 0.7)]
    peak = spectral_peak(longest_run(left, loud[0], int(RATE * loud_ms / 1000.0)))
    print('tone: peak %.3f Hz, heard for %.1f ms (expected %.1f)' % (peak, length_ms, expect_ms))
    if abs(peak - args.tone) > args.tone_tolerance:
        errors.append('peak at %.3f Hz, expected %.1f +- %g' % (peak, args.tone, args.tone_tolerance))
    if args.tone_ms and abs(length_ms - expect_ms) > args.length_tolerance:
        errors.append('tone heard for %.1f ms, expected %.1f +- %g' % (length_ms, expect_ms, args.length_tolerance))
    if args.quiet_ms:
        quiet_part = heard[heard.size - int(RATE * args.quiet_ms / 1000.0) + RATE // 4:heard.size - RATE // 20]
        ratio_db = 20.0 * np.log10(rms(quiet_part) / rms(loud_part))
        print('volume step: %.2f dB (expected %.1f)' % (ratio_db, args.quiet_db))
        if abs(ratio_db - args.quiet_db) > 1.5:
            errors.append('quiet part %.2f dB below the loud part, expected %.1f' % (ratio_db, args.quiet_db))
    return errors


# A gap is at least this many samples in a row at or below the silence level; inside the quietest tone
# checked (-20 dB of 16000) only a sample or two around each zero crossing is that low.
GAP_SAMPLES = RATE // 2000
SILENCE_LEVEL = 150


def sound_mask(left):
    """True for the samples that belong to sound: all but runs of GAP_SAMPLES or more silent ones."""
    import numpy as np
    quiet = (np.abs(left) <= SILENCE_LEVEL).astype(np.int8)
    edges = np.flatnonzero(np.diff(np.concatenate(([0], quiet, [0]))))
    mask = np.ones(left.size, dtype=bool)
    for begin, end in zip(edges[0::2], edges[1::2]):
        if end - begin >= GAP_SAMPLES:
            mask[begin:end] = False
    return mask


def longest_run(left, first, span):
    """The longest stretch without a silent 5 ms window in left[first:first + span] (at least 0.2 s)."""
    import numpy as np
    seg = left[first:first + span]
    win = RATE // 200
    blocks = seg[:seg.size // win * win].reshape(-1, win)
    sound = np.max(np.abs(blocks), axis=1) > SILENCE_LEVEL
    best, best_at, run, run_at = 0, 0, 0, 0
    for i, on in enumerate(sound):
        if on:
            if run == 0:
                run_at = i
            run += 1
            if run > best:
                best, best_at = run, run_at
        else:
            run = 0
    if best * win < RATE // 5:
        return seg
    # Leave out the edges of the run, where a restart or a stop may cut a window.
    return seg[(best_at + 1) * win:(best_at + best - 1) * win]


def rms(x):
    import numpy as np
    return float(np.sqrt(np.mean(x * x))) if x.size else 1e-9


def spectral_peak(x):
    import numpy as np
    n = x.size
    window = np.hanning(n)
    spec = np.abs(np.fft.rfft(x * window))
    k = int(np.argmax(spec[1:])) + 1
    if 1 <= k < spec.size - 1:
        a, b, c = np.log(spec[k - 1] + 1e-12), np.log(spec[k] + 1e-12), np.log(spec[k + 1] + 1e-12)
        k = k + 0.5 * (a - c) / (a - 2 * b + c)
    return k * RATE / n


def run_once(args, command):
    folder = tempfile.mkdtemp(prefix='korv-pulse-')
    server = recorder = None
    rc = 1
    try:
        server, address = start_server(folder)
        env = dict(os.environ, PULSE_SERVER=address, PULSE_SINK='korvnull', PULSE_SOURCE='korvnull.monitor')
        raw_path = os.path.join(folder, 'recording.raw')
        if args.record or args.tone or args.mix_hz:
            recorder = subprocess.Popen(
                ['parec', '-s', address, '-d', 'korvnull.monitor', '--format=s16le', '--rate=%d' % RATE,
                 '--channels=2', '--latency-msec=10', '--raw'],
                stdout=open(raw_path, 'wb'), stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, env=env)
            time.sleep(0.3)
        # Wait for the program to exit before the recording is stopped and read.
        rc = subprocess.run(command, env=env, preexec_fn=raise_priority if args.realtime else None).returncode
        if recorder:
            time.sleep(0.3)
            stop(recorder, signal.SIGINT)
            recorder = None
            raw = open(raw_path, 'rb').read()
            if args.keep:
                shutil.copyfile(raw_path, args.keep)
            if rc == 0 and (args.tone or args.mix_hz):
                errors = analyse(raw, args)
                for e in errors:
                    print('FAIL: ' + e)
                if errors:
                    rc = 1
    finally:
        stop(recorder, signal.SIGINT)
        stop(server)
        shutil.rmtree(folder, ignore_errors=True)
    return rc


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--record', action='store_true')
    p.add_argument('--tone', type=float)
    p.add_argument('--tone-ms', type=float, default=0.0, help='0: the length is not checked')
    p.add_argument('--tone-tolerance', type=float, default=1.0, help='Hz')
    p.add_argument('--length-tolerance', type=float, default=50.0, help='ms')
    p.add_argument('--quiet-ms', type=float, default=0.0)
    p.add_argument('--quiet-db', type=float, default=0.0)
    p.add_argument('--mix-hz', type=float)
    p.add_argument('--attempts', type=int, default=1,
                   help='runs allowed for a timing check (a starved machine can drop device buffers)')
    p.add_argument('--keep', help='copy the recording here (raw s16le stereo 48000 Hz)')
    p.add_argument('--realtime', action='store_true',
                   help='run the command with the scheduling priority of an audio path (see above)')
    p.add_argument('command', nargs=argparse.REMAINDER)
    args = p.parse_args()
    command = args.command[1:] if args.command[:1] == ['--'] else args.command
    if not command:
        p.error('no command')
    rc = 1
    for attempt in range(max(1, args.attempts)):
        if attempt:
            print('retrying (attempt %d of %d)' % (attempt + 1, args.attempts))
        rc = run_once(args, command)
        if rc == 0:
            break
    sys.exit(rc)


if __name__ == '__main__':
    main()
