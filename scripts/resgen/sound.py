"""The message chime: two soft bell tones a fifth apart, 16-bit mono PCM."""

import math
import struct
import wave

RATE = 44100
LENGTH = 0.62            # seconds
PEAK = 0.5               # about -6 dBFS, so two loops in a row stay gentle


def tone(t, start, freq, decay):
    """A bell-like tone: fundamental with two soft overtones, quick attack, long decay."""
    x = t - start
    if x < 0:
        return 0.0
    attack = min(1.0, x / 0.004)
    env = attack * math.exp(-x / decay)
    w = 2 * math.pi * freq * x
    return env * (math.sin(w) + 0.22 * math.sin(2 * w) + 0.06 * math.sin(3 * w))


def samples():
    n = int(RATE * LENGTH)
    raw = []
    for i in range(n):
        t = i / RATE
        v = 0.8 * tone(t, 0.0, 880.0, 0.16) + tone(t, 0.12, 1318.51, 0.22)
        tail = (n - i) / (RATE * 0.03)      # fade the last 30 ms to silence
        raw.append(v * min(1.0, tail))
    top = max(abs(v) for v in raw)
    return [round(v / top * PEAK * 32767) for v in raw]


def write(path):
    data = samples()
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % len(data), *data))
