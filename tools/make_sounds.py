#!/usr/bin/env python3
"""Synthesises the three end-of-process sounds into resources/sounds/.

Standard library only and fully deterministic: running it again rewrites the
same bytes. Each note is a few harmonics of a sine under an envelope with a
raised-cosine attack, an exponential decay and a raised-cosine release, so no
sound starts or stops with a click. The files are 16-bit PCM mono WAV, the
only kind (with 8-bit PCM) that the program's sound player decodes.

  error.wav    a falling two-tone, G5 then C5
  aborted.wav  a short double beep on A5
  end.wav      a rising three-note chime, C5 E5 G5, ringing out
"""

import math
import os
import struct
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
SOUNDS = os.path.join(HERE, os.pardir, "resources", "sounds")

RATE = 22050
PEAK = 0.5  # of full scale: clearly heard, never harsh


def note_hz(name):
    """Equal-tempered pitch of a note such as "A5" or "C#4"."""
    steps = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}
    semis = steps[name[0]] + (1 if name[1] == "#" else 0)
    octave = int(name[-1])
    return 440.0 * 2.0 ** ((semis + 12 * (octave - 4)) / 12.0)


def envelope(t, length, attack, decay, release):
    """Gain at t seconds into a note of the given length (all in seconds)."""
    if t < 0 or t >= length:
        return 0.0
    g = math.exp(-t / decay) if decay else 1.0
    if t < attack:
        g *= 0.5 - 0.5 * math.cos(math.pi * t / attack)
    left = length - t
    if left < release:
        g *= 0.5 - 0.5 * math.cos(math.pi * left / release)
    return g


class Note:
    def __init__(self, start, name, length, partials, attack=0.008, decay=0.0, release=0.03, gain=1.0):
        self.start = start
        self.hz = note_hz(name)
        self.length = length
        self.partials = partials  # (multiple of the pitch, relative amplitude, decay factor)
        self.attack = attack
        self.decay = decay
        self.release = release
        self.gain = gain

    def add_to(self, buf):
        first = int(round(self.start * RATE))
        count = int(round(self.length * RATE))
        for i in range(count):
            t = i / RATE
            v = 0.0
            for mult, amp, fade in self.partials:
                # higher partials die away sooner, as on a struck bar
                d = self.decay / fade if self.decay else 0.0
                v += amp * envelope(t, self.length, self.attack, d, self.release) * math.sin(
                    2.0 * math.pi * self.hz * mult * t)
            buf[first + i] += self.gain * v


# Soft and round for beeps; brighter, bell-like for the chime.
BEEP = [(1, 1.0, 1.0), (2, 0.18, 1.0), (3, 0.06, 1.0)]
BELL = [(1, 1.0, 1.0), (2, 0.35, 1.6), (3, 0.12, 2.4), (4.2, 0.05, 3.5)]


def render(notes, seconds):
    buf = [0.0] * int(round(seconds * RATE))
    for n in notes:
        n.add_to(buf)
    top = max(abs(v) for v in buf)
    return [int(round(v * PEAK / top * 32767)) for v in buf]


def error_sound():
    return render([
        Note(0.00, "G5", 0.42, BEEP, decay=1.2, release=0.06),
        Note(0.45, "C5", 0.75, BEEP, decay=0.6, release=0.25),
    ], 1.25)


def aborted_sound():
    return render([
        Note(0.00, "A5", 0.17, BEEP, attack=0.006, release=0.05),
        Note(0.26, "A5", 0.17, BEEP, attack=0.006, release=0.05),
    ], 0.60)


def end_sound():
    return render([
        Note(0.00, "C5", 1.30, BELL, attack=0.004, decay=0.45, release=0.30),
        Note(0.18, "E5", 1.25, BELL, attack=0.004, decay=0.45, release=0.30),
        Note(0.36, "G5", 1.24, BELL, attack=0.004, decay=0.55, release=0.40, gain=1.1),
    ], 1.65)


def check(name, samples):
    seconds = len(samples) / RATE
    assert 0.5 <= seconds <= 2.5, (name, seconds)
    assert samples[0] == 0 and samples[-1] == 0, name
    assert max(abs(s) for s in samples) == int(round(PEAK * 32767)), name
    # Faded in and out, so the player's start and stop do not click.
    edge = RATE // 1000
    quiet = 0.2 * PEAK * 32767
    assert max(abs(s) for s in samples[:edge] + samples[-edge:]) < quiet, name


def write(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))


SOUND_FILES = [
    ("error.wav", error_sound),
    ("aborted.wav", aborted_sound),
    ("end.wav", end_sound),
]


def main():
    os.makedirs(SOUNDS, exist_ok=True)
    for name, build in SOUND_FILES:
        samples = build()
        check(name, samples)
        write(os.path.join(SOUNDS, name), samples)


if __name__ == "__main__":
    main()
