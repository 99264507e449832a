#!/usr/bin/env python3
"""Writes the WAV and CSV fixtures of the import tests with Python's own
wave and csv modules, code that shares nothing with the readers under test.
Run once from this folder; the files it writes are committed beside it."""
import csv
import math
import struct
import wave


def mono_wav():
    # 2048 frames of 16-bit PCM at 8000 samples/s: a 100 Hz tone of
    # amplitude 10000 counts plus a step every 512 frames.
    with wave.open("tone-8k-mono16.wav", "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        frames = bytearray()
        for k in range(2048):
            v = round(10000 * math.sin(2 * math.pi * 100 * k / 8000)) + (k // 512) * 1000
            frames += struct.pack("<h", v)
        w.writeframes(bytes(frames))


def stereo_wav():
    # 300 frames, two channels: channel 1 counts up, channel 2 down.
    with wave.open("ramp-4k-stereo16.wav", "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(4000)
        frames = bytearray()
        for k in range(300):
            frames += struct.pack("<hh", 100 * k, -100 * k)
        w.writeframes(bytes(frames))


def waveform_csv():
    # 1100 rows at 5000 samples/s; times as Python prints them.
    with open("waveform-5k.csv", "w", newline="") as f:
        out = csv.writer(f)
        out.writerow(["time", "DE (g)", "FE [mm/s]"])
        for k in range(1100):
            t = k / 5000
            out.writerow([t, 0.5 * math.sin(2 * math.pi * 50 * t), 3.0 * math.cos(2 * math.pi * 25 * t)])


def trend_csv():
    with open("trend.csv", "w", newline="") as f:
        out = csv.writer(f)
        out.writerow(["time", "value"])
        for day, value in [(1, 1.25), (2, 1.5), (3, 2.0), (5, 4.5)]:
            out.writerow(["2025-03-%02d 08:30:00" % day, value])


mono_wav()
stereo_wav()
waveform_csv()
trend_csv()
