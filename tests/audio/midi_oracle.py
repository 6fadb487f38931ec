#!/usr/bin/env python3
"""A MIDI file written by mido (two tracks, tempo changes, running status) is played through the mixer
by audio_render; every note onset found in the WAV must sit where mido's tempo map puts it."""
import argparse
import os
import subprocess
import sys
import wave

import mido
import numpy as np


def song_single_track():
    """Type 0: one track holding notes and mid-song tempo changes (running status throughout)."""
    mid = mido.MidiFile(type=0, ticks_per_beat=384)
    tr = mido.MidiTrack()
    mid.tracks.append(tr)
    tr.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))
    tempos = {3: 300000, 6: 800000, 8: 450000}
    for i in range(10):
        if i in tempos:
            tr.append(mido.MetaMessage('set_tempo', tempo=tempos[i], time=300))
        tr.append(mido.Message('note_on', note=60 + (i % 5) * 2, velocity=110,
                               time=0 if i == 0 or i in tempos else 300))
        tr.append(mido.Message('note_on', note=60 + (i % 5) * 2, velocity=0, time=84))
    tr.append(mido.MetaMessage('end_of_track', time=0))
    return mid


def song_several_tracks():
    """Type 1: a conductor track (tempo at the start) and two note tracks on two channels taking turns."""
    mid = mido.MidiFile(type=1, ticks_per_beat=480)
    conductor = mido.MidiTrack()
    conductor.append(mido.MetaMessage('set_tempo', tempo=400000, time=0))
    conductor.append(mido.MetaMessage('end_of_track', time=0))
    mid.tracks.append(conductor)
    for ch, offset in ((0, 0), (1, 480)):
        tr = mido.MidiTrack()
        tr.append(mido.Message('program_change', channel=ch, program=0, time=0))
        first = True
        for i in range(5):
            tr.append(mido.Message('note_on', channel=ch, note=64 + i, velocity=120,
                                   time=offset if first else 960 - 100))
            tr.append(mido.Message('note_off', channel=ch, note=64 + i, velocity=0, time=100))
            first = False
        tr.append(mido.MetaMessage('end_of_track', time=0))
        mid.tracks.append(tr)
    return mid


def write_song(mid, path):
    mid.save(path)
    raw = open(path, 'rb').read()
    onsets = []
    t = 0.0
    for msg in mid:  # mido's merged playback applies the tempo map
        t += msg.time
        if msg.type == 'note_on' and msg.velocity > 0:
            onsets.append(t)
    return raw, onsets, t


def wav_onsets(path):
    with wave.open(path, 'rb') as w:
        assert w.getframerate() == 48000 and w.getnchannels() == 2 and w.getsampwidth() == 2
        pcm = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').reshape(-1, 2)
    assert np.array_equal(pcm[:, 0], pcm[:, 1]), 'left and right differ'
    loud = np.abs(pcm[:, 0].astype(np.int32)) > 200
    onsets = []
    quiet = 48000  # samples of silence seen
    for i, on in enumerate(loud):
        if on:
            if quiet > 2400:  # 50 ms of silence before
                onsets.append(i / 48000.0)
            quiet = 0
        else:
            quiet += 1
    return onsets, len(pcm) / 48000.0


def check(name, mid, a):
    mid_path = os.path.join(a.scratch, name + '.mid')
    wav_path = os.path.join(a.scratch, name + '.wav')
    raw, want, length = write_song(mid, mid_path)
    cmd = ([a.runner] if a.runner else []) + [a.render, 'midi', mid_path, wav_path, '60']
    subprocess.run(cmd, check=True)
    got, seconds = wav_onsets(wav_path)
    print(name, 'want', ['%.4f' % x for x in want])
    print(name, 'got ', ['%.4f' % x for x in got])
    if len(got) != len(want):
        sys.exit('%s: found %d onsets, expected %d' % (name, len(got), len(want)))
    worst = max(abs(g - w) for g, w in zip(got, want))
    # The player starts a note at the first frame at or after its time; the chip's attack adds a little.
    if worst > 0.003:
        sys.exit('%s: onset off by %.4f s' % (name, worst))
    # The source finishes with the last event (rendered in 10 ms blocks).
    if not (length - 0.001 <= seconds <= length + 0.02):
        sys.exit('%s: rendered %.4f s for a song of %.4f s' % (name, seconds, length))
    print('%s ok: %d onsets within %.2f ms, %.3f s rendered' % (name, len(got), worst * 1000, seconds))
    return raw


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--render', required=True)
    ap.add_argument('--runner', default='')
    ap.add_argument('--scratch', required=True)
    a = ap.parse_args()
    os.makedirs(a.scratch, exist_ok=True)
    raw = check('single', song_single_track(), a)
    # mido writes running status: a note status byte only after each tempo event, not per note.
    assert raw.count(bytes([0x90])) <= 4, 'expected running status in the file'
    check('several', song_several_tracks(), a)


if __name__ == '__main__':
    main()
