#!/usr/bin/env python3
"""Turns `tmux capture-pane -p -e` output into a PNG, to look at what the
terminal view drew: blocks and shades as they fill a cell, any other glyph as a
small box in its foreground colour.

    tmux capture-pane -p -e -N -t SESSION | bench/terminal_snapshot.py OUT.png
"""
import re
import struct
import sys
import zlib

CW, CH = 8, 16
ANSI = [0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
        0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF]
DEFAULT_FG, DEFAULT_BG = 0xC0C0C0, 0x202020


def cells(text):
    rows = []
    fg, bg = DEFAULT_FG, DEFAULT_BG
    for line in text.split("\n"):
        row = []
        for m in re.finditer(r"\x1b\[([0-9;:]*)m|(.)", line):
            if m.group(2) is not None:
                row.append((m.group(2), fg, bg))
                continue
            p = [int(x) if x else 0 for x in re.split("[;:]", m.group(1))]
            i = 0
            while i < len(p):
                n = p[i]
                if n == 0:
                    fg, bg = DEFAULT_FG, DEFAULT_BG
                elif 30 <= n <= 37: fg = ANSI[n - 30]
                elif 90 <= n <= 97: fg = ANSI[n - 82]
                elif 40 <= n <= 47: bg = ANSI[n - 40]
                elif 100 <= n <= 107: bg = ANSI[n - 92]
                elif n == 39: fg = DEFAULT_FG
                elif n == 49: bg = DEFAULT_BG
                elif n in (38, 48) and i + 1 < len(p) and p[i + 1] == 2:
                    c = (p[i + 2] << 16) | (p[i + 3] << 8) | p[i + 4]
                    if n == 38: fg = c
                    else: bg = c
                    i += 4
                elif n in (38, 48) and i + 1 < len(p) and p[i + 1] == 5:
                    c = ANSI[p[i + 2]] if p[i + 2] < 16 else 0x808080
                    if n == 38: fg = c
                    else: bg = c
                    i += 2
                i += 1
        rows.append(row)
    while rows and not rows[-1]:
        rows.pop()
    return rows


def pixel(ch, fg, bg, x, y):
    if ch == " ": return bg
    if ch == "\u2580": return fg if y < CH // 2 else bg
    if ch == "\u2584": return fg if y >= CH // 2 else bg
    if ch == "\u2588": return fg
    if ch == "\u2591": return fg if (x + 2 * (y % 2)) % 4 == 0 and y % 2 == 0 else bg
    return fg if 2 <= x <= 5 and 4 <= y <= 11 else bg


def main():
    rows = cells(sys.stdin.read())
    width = max(len(r) for r in rows) * CW
    height = len(rows) * CH
    raw = bytearray()
    for r in rows:
        for y in range(CH):
            raw.append(0)
            for c in range(width // CW):
                ch, fg, bg = r[c] if c < len(r) else (" ", DEFAULT_FG, DEFAULT_BG)
                for x in range(CW):
                    v = pixel(ch, fg, bg, x, y)
                    raw += bytes(((v >> 16) & 255, (v >> 8) & 255, v & 255))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 6)) + chunk(b"IEND", b"")
    with open(sys.argv[1], "wb") as f:
        f.write(png)


main()
