#!/usr/bin/env python3
"""Turns a terminal screen captured with `tmux capture-pane -e -p` (text with
SGR colour sequences) into an SVG picture of its first 80 x 25 cells, one
coloured rectangle and one character per cell, in the VGA text palette.

    screen_to_svg.py < capture.txt > screen.svg
"""
import re
import sys
from xml.sax.saxutils import escape

COLUMNS, ROWS = 80, 25
CELL_W, CELL_H = 9, 18
# The 16 colours of the VGA text mode.
PALETTE = [
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
]
# ANSI numbers its colours red before blue, the VGA text mode blue first.
ANSI_TO_VGA = [0, 4, 2, 6, 1, 5, 3, 7]
SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def parse(lines):
    """Yields rows of (char, fg, bg) cells."""
    fg, bg = 7, 0
    for line in lines[:ROWS]:
        row = []
        pos = 0
        for match in list(SGR.finditer(line)) + [None]:
            end = match.start() if match else len(line)
            for ch in line[pos:end]:
                row.append((ch, fg, bg))
            if match is None:
                break
            pos = match.end()
            codes = [int(c) if c else 0 for c in re.split("[;:]", match.group(1))]
            i = 0
            while i < len(codes):
                c = codes[i]
                if c == 0:
                    fg, bg = 7, 0
                elif 30 <= c <= 37:
                    fg = ANSI_TO_VGA[c - 30]
                elif 90 <= c <= 97:
                    fg = ANSI_TO_VGA[c - 90] + 8
                elif 40 <= c <= 47:
                    bg = ANSI_TO_VGA[c - 40]
                elif 100 <= c <= 107:
                    bg = ANSI_TO_VGA[c - 100]
                elif c == 1:
                    fg |= 8
                elif c == 39:
                    fg = 7
                elif c == 49:
                    bg = 0
                elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
                    value = codes[i + 2] % 16
                    value = ANSI_TO_VGA[value % 8] + (value & 8)
                    if c == 38:
                        fg = value
                    else:
                        bg = value
                    i += 2
                i += 1
        row += [(" ", 7, 0)] * (COLUMNS - len(row))
        yield row[:COLUMNS]


def main():
    lines = sys.stdin.read().split("\n")
    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{COLUMNS * CELL_W}" '
        f'height="{ROWS * CELL_H}" font-family="DejaVu Sans Mono" font-size="15">',
        f'<rect width="100%" height="100%" fill="{PALETTE[0]}"/>',
    ]
    rows = list(parse(lines))
    rows += [[(" ", 7, 0)] * COLUMNS] * (ROWS - len(rows))
    for y, row in enumerate(rows):
        for x, (ch, fg, bg) in enumerate(row):
            if bg:
                out.append(f'<rect x="{x * CELL_W}" y="{y * CELL_H}" width="{CELL_W}" '
                           f'height="{CELL_H}" fill="{PALETTE[bg]}"/>')
            if ch != " ":
                out.append(f'<text x="{x * CELL_W}" y="{y * CELL_H + 14}" '
                           f'textLength="{CELL_W}" fill="{PALETTE[fg]}">{escape(ch)}</text>')
    out.append("</svg>")
    print("\n".join(out))


if __name__ == "__main__":
    main()
