#!/usr/bin/env python3
"""Draws the demo's pictures and sounds (no third-party modules): run it to regenerate them.
The music is encoded to Ogg Vorbis with oggenc (Debian's vorbis-tools) when it is on the PATH."""
import math, os, shutil, struct, subprocess, tempfile, zlib
from artlib import png

here = os.path.dirname(os.path.abspath(__file__))
res = os.path.join(here, "..", "Assets", "_Resource")

def pet(x, y, fur=(236, 170, 90)):
    # A round cat face: head, two ears, eyes, nose.
    cx, cy, r = 32, 36, 22
    inside = (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    ear = y > 4 and y < 22 and (abs(x - 16) < (y - 4) * 0.6 or abs(x - 48) < (y - 4) * 0.6)
    eye = (x - 24) ** 2 + (y - 32) ** 2 <= 9 or (x - 40) ** 2 + (y - 32) ** 2 <= 9
    nose = abs(x - 32) + abs(y - 42) <= 2
    if eye: return (40, 30, 30, 255)
    if nose: return (210, 90, 110, 255)
    if inside or ear: return fur + (255,)
    return (0, 0, 0, 0)

def background(x, y):
    t = y / 63.0
    return (int(250 - 20 * t), int(236 - 30 * t), int(214 - 40 * t), 255)

def wav(path, seconds=0.15, freq=880.0, rate=22050):
    n = int(seconds * rate)
    pcm(path, [12000 * math.sin(2 * math.pi * freq * i / rate) * (1 - i / n) for i in range(n)], rate)

def pcm(path, values, rate):
    samples = b"".join(struct.pack("<h", int(v)) for v in values)
    header = b"RIFF" + struct.pack("<I", 36 + len(samples)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16)
    open(path, "wb").write(header + b"data" + struct.pack("<I", len(samples)) + samples)

png(os.path.join(res, "Texture", "pet.png"), 64, 64, pet)
png(os.path.join(res, "Texture", "background.png"), 64, 64, background)
wav(os.path.join(res, "Sound", "click.wav"))

def melody(rate=22050):
    # Eight bars of a pentatonic tune, soft plucked notes, looping cleanly.
    notes = [0, 2, 4, 7, 9, 7, 4, 2, 0, 4, 7, 12, 9, 7, 4, 2]
    beat = 0.5
    out = [0.0] * int(len(notes) * beat * rate)
    for k, step in enumerate(notes):
        f = 261.63 * 2 ** (step / 12)
        start = int(k * beat * rate)
        for i in range(int(beat * rate)):
            env = math.exp(-3.0 * i / rate) * min(1.0, i / 200)
            out[start + i] += 6000 * env * (math.sin(2 * math.pi * f * i / rate) + 0.3 * math.sin(4 * math.pi * f * i / rate))
    return out

if shutil.which("oggenc"):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "music.wav")
        pcm(src, melody(), 22050)
        subprocess.run(["oggenc", "-Q", "-q", "2", "-o", os.path.join(res, "Sound", "music.ogg"), src], check=True)

# A voice to try `pethost run --mic`: a hum that rises and falls.
pcm(os.path.join(here, "voice.wav"),
    [9000 * math.sin(2 * math.pi * (180 + 40 * math.sin(i / 4000)) * i / 16000) * min(1, i / 800) for i in range(16000 * 3)], 16000)

# The chat line's pictures: emoji faces and currency icons, at the paths the rich-text label
# asks for.
emoji = os.path.join(res, "Textures", "Emoji")
for sub in ("Face", "Currency", "Prefab"):
    os.makedirs(os.path.join(emoji, sub), exist_ok=True)

def face(mouth):
    def pixel(x, y):
        # y grows downwards here, as in the PNG rows.
        d = (x - 15.5) ** 2 + (y - 15.5) ** 2
        if d > 15 ** 2: return (0, 0, 0, 0)
        if d > 13.5 ** 2: return (200, 130, 20, 255)
        if (x - 10) ** 2 + (y - 12) ** 2 <= 4 or (x - 21) ** 2 + (y - 12) ** 2 <= 4: return (60, 35, 20, 255)
        if mouth(x, y): return (150, 50, 40, 255)
        return (255, 205, 60, 255)
    return pixel

smile = lambda x, y: 18 <= y <= 23 and abs(((x - 15.5) ** 2) / 49 + ((y - 17) ** 2) / 36 - 1) < 0.25 and y > 18
laugh = lambda x, y: y >= 18 and (x - 15.5) ** 2 / 56 + (y - 18) ** 2 / 30 <= 1
png(os.path.join(emoji, "Face", "Face_1.png"), 32, 32, face(smile))
png(os.path.join(emoji, "Face", "Face_2.png"), 32, 32, face(laugh))

def coin(x, y):
    d = (x - 15.5) ** 2 + (y - 15.5) ** 2
    if d > 15 ** 2: return (0, 0, 0, 0)
    if d > 12.5 ** 2: return (190, 120, 20, 255)
    if abs(x - 15.5) <= 1.5 and 8 <= y <= 23: return (190, 120, 20, 255)
    return (250, 200, 50, 255)

def heart(x, y):
    u, v = (x - 15.5) / 13.0, (17.5 - y) / 13.0
    if (u * u + v * v - 1) ** 3 - u * u * v ** 3 <= 0: return (225, 60, 90, 255)
    return (0, 0, 0, 0)

png(os.path.join(emoji, "Currency", "1.png"), 32, 32, coin)
png(os.path.join(emoji, "Currency", "2.png"), 32, 32, heart)
