#!/usr/bin/env python3
"""Draws the room's pictures (no third-party modules): the floor boards, the stroking hand, the
coin icon, and the card's sticker, an animated GIF (a heart that beats and sparkles) stored as
Room/sticker.bytes so the content build packs it as a text asset. Run it to regenerate them."""
import math, os, struct, zlib
from artlib import png

here = os.path.dirname(os.path.abspath(__file__))
room = os.path.join(here, "..", "Assets", "_Resource", "Room")

def floor(x, y):
    # Boards 8 texels wide, their joints staggered, with a little grain; drawn as lit (the floor is
    # flat, so the light on it is the same everywhere and unlit drawing is cheaper).
    board = x // 8
    joint = (y + board * 23) % 32 == 0 or x % 8 == 0
    grain = 6 * math.sin(y * 0.7 + board * 1.3)
    tone = 0.82 if board % 2 else 0.9
    lit = 1.1
    if joint: return (int(150 * lit), int(105 * lit), int(70 * lit), 255)
    return tuple(min(255, int((c * tone + grain) * lit)) for c in (210, 160, 112)) + (255,)

def hand(x, y):
    # An open hand seen from the palm side: a round palm, four fingers and a thumb.
    px, py = x - 32, y - 40
    palm = (px / 15) ** 2 + (py / 14) ** 2 <= 1
    fingers = any(abs(x - fx) <= 3.5 and top <= y <= 36 for fx, top in ((20, 12), (28, 6), (36, 6), (44, 12)))
    tips = any((x - fx) ** 2 + (y - top) ** 2 <= 12.5 for fx, top in ((20, 12), (28, 6), (36, 6), (44, 12)))
    thumb = abs((x - 14) - (y - 40) * -0.8) <= 4 and 36 <= y <= 50 and x < 22
    inside = palm or fingers or tips or thumb
    if not inside: return (0, 0, 0, 0)
    edge = not ((x - 32) ** 2 / 16.0 ** 2 + (y - 40) ** 2 / 15.0 ** 2 <= 1 or fingers or tips or thumb)
    return (255, 224, 196, 255) if not edge else (230, 180, 150, 255)

def coin(x, y):
    d = math.hypot(x - 15.5, y - 15.5)
    if d > 15: return (0, 0, 0, 0)
    if d > 12.5: return (205, 140, 20, 255)
    star = abs(x - 15.5) + abs(y - 15.5) <= 6
    return (255, 235, 120, 255) if star else (250, 200, 40, 255)

# ---- GIF writing: LZW as the format defines it (variable code width, clear at 4096 codes).

def lzw(indices, min_size):
    clear, end = 1 << min_size, (1 << min_size) + 1
    out, acc, nbits = bytearray(), 0, 0
    def emit(code, width):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8
    def reset():
        return {(i,): i for i in range(clear)}, end + 1, min_size + 1
    table, next_code, width = reset()
    emit(clear, width)
    w = ()
    for k in indices:
        wk = w + (k,)
        if wk in table:
            w = wk
            continue
        emit(table[w], width)
        if next_code == 4096:
            emit(clear, width)
            table, next_code, width = reset()
        else:
            table[wk] = next_code
            if next_code == (1 << width) and width < 12:
                width += 1
            next_code += 1
        w = (k,)
    emit(table[w], width)
    emit(end, width)
    if nbits: out.append(acc & 0xFF)
    return bytes(out)

def gif(path, w, h, palette, frames, delay_cs):
    size_bits = max(1, (len(palette) - 1).bit_length())
    palette = palette + [(0, 0, 0)] * ((1 << size_bits) - len(palette))
    data = b"GIF89a" + struct.pack("<HHBBB", w, h, 0x80 | (size_bits - 1), 0, 0)
    data += b"".join(bytes(c) for c in palette)
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for pixels in frames:
        # Restore to background after each frame, index 0 transparent.
        data += b"\x21\xF9\x04" + struct.pack("<BHB", (2 << 2) | 1, delay_cs, 0) + b"\x00"
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, w, h, 0)
        min_size = max(2, size_bits)
        packed = lzw(pixels, min_size)
        data += bytes([min_size])
        for i in range(0, len(packed), 255):
            block = packed[i:i + 255]
            data += bytes([len(block)]) + block
        data += b"\x00"
    data += b"\x3B"
    open(path, "wb").write(data)

def heart_frame(t, w=40, h=40):
    beat = 1.0 + 0.12 * math.sin(2 * math.pi * t)
    px = []
    for y in range(h):
        for x in range(w):
            u, v = (x - 19.5) / (13 * beat), (17 - y) / (13 * beat)
            inside = (u * u + v * v - 1) ** 3 - u * u * v ** 3 <= 0  # the heart curve
            shine = (x - 14) ** 2 + (y - 13) ** 2 <= 5 * beat
            ang = 2 * math.pi * t
            sx, sy = 20 + 17 * math.cos(ang), 20 + 17 * math.sin(ang)
            sparkle = abs(x - sx) + abs(y - sy) <= 2.5
            px.append(3 if sparkle else 2 if inside and shine else 1 if inside else 0)
    return px

os.makedirs(room, exist_ok=True)
png(os.path.join(room, "floor.png"), 64, 64, floor)
png(os.path.join(room, "hand.png"), 64, 64, hand)
png(os.path.join(room, "coin.png"), 32, 32, coin)
gif(os.path.join(room, "sticker.bytes"), 40, 40, [(0, 0, 0), (232, 70, 90), (255, 190, 200), (255, 215, 80)],
    [heart_frame(i / 6) for i in range(6)], 12)
