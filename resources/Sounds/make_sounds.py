#!/usr/bin/env python3
"""Writes resources/Sounds/chimes.wav, the demo scene's sound.

    python3 resources/Sounds/make_sounds.py [OUTPUT]

Python 3 standard library only; the output is the same bytes on every run. A loop of
four seconds, mono, 16-bit PCM at 24000 Hz (the engine resamples it to its output
rate): eight bell strokes on a pentatonic scale, each a few inharmonic partials with
an exponential decay, so that an audio pass of the demo scene records something you
can hear and tell apart from silence or a test tone. The strokes fade out before the
loop point, so the loop has no click.
"""
import math
import pathlib
import struct
import sys
import wave

RATE = 24000
SECONDS = 4.0
# (start in seconds, base frequency in Hz, loudness)
STROKES = [
    (0.00, 523.25, 0.9), (0.50, 659.25, 0.7), (1.00, 783.99, 0.8), (1.50, 880.00, 0.6),
    (2.00, 1046.50, 0.8), (2.50, 880.00, 0.6), (3.00, 783.99, 0.7), (3.25, 659.25, 0.5),
]
# Partials of a bell: (ratio to the base, relative amplitude, decay time in seconds).
PARTIALS = [(1.0, 1.0, 0.9), (2.76, 0.45, 0.35), (5.40, 0.25, 0.18), (8.93, 0.12, 0.09)]


def sample(t: float) -> float:
    x = 0.0
    for start, base, loud in STROKES:
        dt = t - start
        if dt < 0:
            continue
        attack = min(1.0, dt / 0.004)  # 4 ms onset, no click
        for ratio, amp, decay in PARTIALS:
            x += loud * amp * attack * math.exp(-dt / decay) * math.sin(2 * math.pi * base * ratio * dt)
    # Everything has died away by the loop point; this makes it exact.
    fade = min(1.0, (SECONDS - t) / 0.05)
    return 0.35 * x * fade


def main() -> None:
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).with_name("chimes.wav")
    frames = bytearray()
    for i in range(int(RATE * SECONDS)):
        v = max(-1.0, min(1.0, sample(i / RATE)))
        frames += struct.pack("<h", int(round(v * 32767)))
    with wave.open(str(out), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))
    print(f"wrote {out} ({len(frames)} bytes of samples)")


if __name__ == "__main__":
    main()
