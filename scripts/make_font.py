#!/usr/bin/env python3
"""Writes platform/font_data.inc, the built-in 8x16 console font.

The glyphs come from Debian's console font Lat15-VGA16 (package
console-setup-linux), a PSF1 font of 256 glyphs of 8x16 pixels with a
unicode table. The table says which glyph shows which code point; the glyph
order is not ASCII order, so every character is looked up through it.

Usage (from the repository root):
    python3 scripts/make_font.py [--font PATH] [--out PATH]

Only the Python standard library is used. The output is deterministic: the
same font file always gives the same bytes.
"""

import argparse
import gzip
import os
import struct
import sys

DEFAULT_FONT = "/usr/share/consolefonts/Lat15-VGA16.psf.gz"
FONT_PACKAGE = "console-setup-linux"
FIRST_CODE = 32
LAST_CODE = 126
GLYPH_WIDTH = 8
GLYPH_HEIGHT = 16

PSF1_MAGIC = b"\x36\x04"
PSF1_MODE512 = 0x01
PSF1_MODEHASTAB = 0x02
PSF1_MODESEQ = 0x04
PSF1_SEPARATOR = 0xFFFF
PSF1_STARTSEQ = 0xFFFE


class FontError(Exception):
    pass


def read_psf1(path):
    """Reads a PSF1 font (plain or gzip-compressed).

    Returns (glyphs, unicode_map): glyphs is a list of bytes objects, one per
    glyph, `height` bytes each (one byte per pixel row, bit 7 = leftmost
    pixel); unicode_map maps a code point to the index of its glyph. Only
    single code points are mapped; combining sequences are skipped.
    """
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    if len(data) < 4 or data[:2] != PSF1_MAGIC:
        raise FontError(f"{path}: not a PSF1 font")
    mode = data[2]
    height = data[3]
    count = 512 if mode & PSF1_MODE512 else 256
    if height != GLYPH_HEIGHT:
        raise FontError(f"{path}: glyphs are {height} rows high, need {GLYPH_HEIGHT}")
    end = 4 + count * height
    if len(data) < end:
        raise FontError(f"{path}: truncated glyph data")
    glyphs = [data[4 + i * height:4 + (i + 1) * height] for i in range(count)]
    if not mode & PSF1_MODEHASTAB:
        raise FontError(f"{path}: no unicode table, cannot tell which glyph is which")

    unicode_map = {}
    pos = end
    for index in range(count):
        in_sequence = False
        while True:
            if pos + 2 > len(data):
                raise FontError(f"{path}: truncated unicode table at glyph {index}")
            (value,) = struct.unpack_from("<H", data, pos)
            pos += 2
            if value == PSF1_SEPARATOR:
                break
            if value == PSF1_STARTSEQ:
                in_sequence = True
                continue
            # The first glyph listing a code point wins, as the console does.
            if not in_sequence and value not in unicode_map:
                unicode_map[value] = index
    return glyphs, unicode_map


def ascii_glyphs(path):
    """Returns the 95 glyphs of U+0020..U+007E, in code order."""
    glyphs, unicode_map = read_psf1(path)
    result = []
    for code in range(FIRST_CODE, LAST_CODE + 1):
        if code not in unicode_map:
            raise FontError(f"{path}: no glyph for U+{code:04X}")
        result.append(glyphs[unicode_map[code]])
    return result


def char_comment(code):
    ch = chr(code)
    names = {" ": "space", "\\": "backslash", "'": "apostrophe", "/": "slash", "*": "asterisk"}
    return f"{code} {names[ch]}" if ch in names else f"{code} '{ch}'"


def render(glyphs, font_path):
    lines = [
        "// Built-in 8x16 console font: glyphs of the character codes 32 to 126 (ASCII).",
        "// kGlyphs[code - 32][row] is one pixel row of the glyph, top row first;",
        "// bit 7 is the leftmost pixel of the row.",
        "//",
        f"// Source: {font_path} (Lat15-VGA16, PSF1 with a unicode",
        f"// table) from Debian's package {FONT_PACKAGE}, whose copyright file",
        "// (/usr/share/doc/console-setup-linux/copyright) says: \"All console fonts are",
        "// public domain by nature.\" Each glyph was picked through the font's unicode",
        "// table, not by its position in the font.",
        "//",
        "// Generated; do not edit. Regenerate from the repository root with:",
        "//   python3 scripts/make_font.py",
        "",
        f"constexpr unsigned char kGlyphs[{len(glyphs)}][{GLYPH_HEIGHT}] = {{",
    ]
    for offset, glyph in enumerate(glyphs):
        code = FIRST_CODE + offset
        rows = ", ".join(f"0x{b:02X}" for b in glyph)
        lines.append(f"    {{{rows}}},  // {char_comment(code)}")
    lines.append("};")
    return "\n".join(lines) + "\n"


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--font", default=DEFAULT_FONT, help="PSF1 font to read")
    parser.add_argument("--out", default=os.path.join(here, "..", "platform", "font_data.inc"),
                        help="C++ fragment to write")
    args = parser.parse_args(argv)
    try:
        glyphs = ascii_glyphs(args.font)
    except (OSError, FontError) as e:
        print(f"make_font: {e}", file=sys.stderr)
        return 1
    text = render(glyphs, args.font)
    with open(args.out, "w", encoding="ascii", newline="\n") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
