#!/usr/bin/env python3
"""Measures a 16-bit stereo WAV: measure_wav.py MODE FILE CHANNEL START END (seconds).
freq: frequency from the upward zero crossings; decay: the level's slope in dB/s from
the RMS of 20 ms windows; envperiod: the period in seconds of the RMS envelope (5 ms
windows) from its upward crossings of its mean. Prints one number."""
import array
import math
import sys
import wave


def load(path, ch, start, end):
    with wave.open(path, "rb") as w:
        rate = w.getframerate()
        n = w.getnchannels()
        data = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder == "big":
        data.byteswap()
    x = data[ch::n]
    return rate, x[int(start * rate):int(end * rate)]


def crossings(x):
    out = []
    for i in range(1, len(x)):
        if x[i - 1] < 0 <= x[i]:
            out.append(i - 1 + (-x[i - 1]) / (x[i] - x[i - 1]))
    return out


def rms_windows(x, size):
    return [math.sqrt(sum(v * v for v in x[i:i + size]) / size) for i in range(0, len(x) - size + 1, size)]


def main():
    mode, path, ch, start, end = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
    rate, x = load(path, ch, start, end)
    if mode == "freq":
        c = crossings(x)
        print((len(c) - 1) * rate / (c[-1] - c[0]))
    elif mode == "decay":
        size = rate // 50
        levels = [20 * math.log10(max(r, 1e-9)) for r in rms_windows(x, size)]
        t = [(i + 0.5) * size / rate for i in range(len(levels))]
        mt, ml = sum(t) / len(t), sum(levels) / len(levels)
        slope = sum((a - mt) * (b - ml) for a, b in zip(t, levels)) / sum((a - mt) ** 2 for a in t)
        print(-slope)
    elif mode == "envperiod":
        size = rate // 200
        env = rms_windows(x, size)
        mean = sum(env) / len(env)
        c = crossings([e - mean for e in env])
        print((c[-1] - c[0]) / (len(c) - 1) * size / rate)
    else:
        sys.exit("unknown mode " + mode)


main()
