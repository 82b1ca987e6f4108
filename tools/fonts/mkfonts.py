#!/usr/bin/env python3
"""Builds the display's font tables (mmi/uimmi_fonts_text.cpp and
mmi/uimmi_fonts_symbols.cpp) from

  - the public-domain X11 misc-fixed fonts (Debian package xfonts-base),
    converted to BDF with pcf2bdf (Debian package pcf2bdf), and
  - the symbol and icon drawings in tools/fonts/symbols.txt.

Run it by hand after changing the list below or the drawings; the generated
files are committed, so no build needs the host's fonts:

    apt-get install xfonts-base pcf2bdf
    python3 tools/fonts/mkfonts.py

Each text font is cut or padded to exactly its style's ascent and descent
(glyph rows outside them are dropped) and holds only the code points inside
its style's range that the radio's 8-bit code pages can produce (bytes up to
0x7E and every code point of system/util_codepage.cpp's tables).
"""
import gzip
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MISC = os.environ.get("X11_MISC_FONTS", "/usr/share/fonts/X11/misc")
SYMBOLS = os.path.join(ROOT, "tools", "fonts", "symbols.txt")
UNDEFINED = 0x25A1

# name, source font, scale, ascent, descent, first code, last code
TEXT_FONTS = [
    # the small monochrome panel's theme
    ("T1Default", "6x10", 1, 8, 2, 0x20, 0x2122),
    ("T1Style2", "7x13", 1, 11, 3, 0x20, 0x20AC),
    ("T1Style4", "10x20", 1, 16, 5, 0x20, 0x2122),
    ("T1Style6", "6x10", 1, 8, 2, 0x20, 0x2122),
    ("T1Style7", "7x13B", 1, 11, 3, 0x20, 0xFF),
    # the 240 x 180 colour panel's theme
    ("T0Default", "9x18", 1, 15, 4, 0x20, 0x2122),
    ("T0Style2", "10x20", 1, 17, 5, 0x20, 0x2122),
    ("T0Style4", "8x13", 2, 25, 9, 0x20, 0x2122),
    ("T0Style5", "10x20", 2, 47, 15, 0x20, 0x2122),
    ("T0Style6", "7x13", 1, 11, 3, 0x20, 0x20AC),
    ("T0Style7", "9x18B", 1, 16, 5, 0x20, 0x2122),
    ("T0Style8", "7x13", 2, 24, 8, 0x20, 0x2122),
    ("T0Style9", "10x20", 2, 46, 15, 0x20, 0x2122),
]

# name, drawing set of symbols.txt, scale, ascent, descent, first, last
SYMBOL_FONTS = [
    ("T1Style10", "status", 1, 11, 2, 0x21, 0xAB),
    ("T1Style11", "icons", 1, 21, 0, 0x61, 0x71),
    ("T0Style10", "status", 1, 17, 4, 0x21, 0xAB),
    ("T0Style11", "icons", 1, 22, 0, 0x61, 0x71),
    ("T0Style12", "icons", 2, 32, 10, 0x20, 0xFF),
]


class Glyph:
    def __init__(self, code, xoff, bottom, width, height, advance, rows):
        self.code, self.xoff, self.bottom = code, xoff, bottom
        self.width, self.height, self.advance = width, height, advance
        self.rows = rows  # top to bottom, each a list of 0/1 of length width


def reachable_code_points():
    text = open(os.path.join(ROOT, "system", "util_codepage.cpp")).read()
    points = set(range(0x20, 0x7F))
    for _byte, point in re.findall(r"\{0x([0-9A-Fa-f]{2}), 0x([0-9A-Fa-f]{4})\}", text):
        points.add(int(point, 16))
    points.discard(UNDEFINED)
    return points


def read_bdf(name):
    path = os.path.join(MISC, name + ".pcf.gz")
    with tempfile.TemporaryDirectory() as tmp:
        pcf = os.path.join(tmp, name + ".pcf")
        with gzip.open(path) as src, open(pcf, "wb") as dst:
            dst.write(src.read())
        bdf = os.path.join(tmp, name + ".bdf")
        subprocess.run(["pcf2bdf", "-o", bdf, pcf], check=True)
        lines = open(bdf, encoding="latin-1").read().splitlines()
    header = "\n".join(lines[:40])
    if "ISO10646" not in header or "Public domain" not in header:
        sys.exit(name + ": not a public-domain Unicode misc-fixed font")
    glyphs = {}
    i = 0
    while i < len(lines):
        if lines[i].startswith("STARTCHAR"):
            code = advance = None
            bbx = None
            i += 1
            while not lines[i].startswith("BITMAP"):
                key, *values = lines[i].split()
                if key == "ENCODING":
                    code = int(values[0])
                elif key == "DWIDTH":
                    advance = int(values[0])
                elif key == "BBX":
                    bbx = [int(v) for v in values]
                i += 1
            w, h, xoff, yoff = bbx
            rows = []
            for r in range(h):
                bits = int(lines[i + 1 + r], 16)
                nbits = len(lines[i + 1 + r]) * 4
                rows.append([(bits >> (nbits - 1 - c)) & 1 for c in range(w)])
            i += 1 + h
            if code is not None and code >= 0:
                glyphs[code] = Glyph(code, xoff, yoff, w, h, advance, rows)
        i += 1
    return glyphs


def read_symbols():
    """symbols.txt: 'set NAME ASCENT DESCENT' starts a drawing set; 'glyph
    BYTE' (a number or a quoted character) starts a glyph whose rows follow,
    '#' ink, '.' blank, one row for each of the set's ascent + descent pixel
    rows. A row's length is the glyph's advance."""
    sets = {}
    current = None
    glyph = None
    for number, raw in enumerate(open(SYMBOLS, encoding="utf-8"), 1):
        line = raw.rstrip("\n")
        if not line.strip() or line.startswith(";"):
            continue
        words = line.split()
        if words[0] == "set":
            current = {"ascent": int(words[2]), "descent": int(words[3]), "glyphs": {}}
            sets[words[1]] = current
        elif words[0] == "glyph":
            key = words[1]
            code = ord(key[1]) if key.startswith("'") else int(key, 0)
            glyph = []
            current["glyphs"][code] = glyph
        elif set(line) <= {"#", "."}:
            glyph.append([1 if c == "#" else 0 for c in line])
        else:
            sys.exit("%s:%d: cannot read %r" % (SYMBOLS, number, line))
    result = {}
    for name, s in sets.items():
        rows_wanted = s["ascent"] + s["descent"]
        glyphs = {}
        for code, rows in s["glyphs"].items():
            if len(rows) != rows_wanted or len({len(r) for r in rows}) != 1:
                sys.exit("symbols.txt: set %s glyph %#x: %d rows of unequal or wrong size" % (name, code, len(rows)))
            glyphs[code] = Glyph(code, 0, -s["descent"], len(rows[0]), rows_wanted, len(rows[0]), rows)
        result[name] = glyphs
    return result


def scaled(g, k):
    if k == 1:
        return g
    rows = []
    for r in g.rows:
        wide = [b for b in r for _ in range(k)]
        rows.extend([list(wide) for _ in range(k)])
    return Glyph(g.code, g.xoff * k, g.bottom * k, g.width * k, g.height * k, g.advance * k, rows)


def fitted(g, ascent, descent):
    """Drops rows above the ascent and below the descent, then blank rows at
    the top and bottom and blank columns at the right."""
    rows = list(g.rows)
    top = g.bottom + g.height  # rows above the baseline of the bitmap's top edge
    bottom = g.bottom
    while rows and top > ascent:
        rows.pop(0)
        top -= 1
    while rows and bottom < -descent:
        rows.pop()
        bottom += 1
    while rows and not any(rows[0]):
        rows.pop(0)
        top -= 1
    while rows and not any(rows[-1]):
        rows.pop()
        bottom += 1
    width = max((max((c + 1 for c, b in enumerate(r) if b), default=0) for r in rows), default=0)
    rows = [r[:width] for r in rows]
    if not rows or width == 0:
        return Glyph(g.code, 0, 0, 0, 0, g.advance, [])
    return Glyph(g.code, g.xoff, bottom, width, len(rows), g.advance, rows)


def bitmap_bytes(g):
    out = []
    per_row = (g.width + 7) // 8
    for r in g.rows:
        for b in range(per_row):
            v = 0
            for c in range(8):
                x = b * 8 + c
                if x < g.width and r[x]:
                    v |= 0x80 >> c
            out.append(v)
    return out


def emit(path, title, fonts):
    """fonts: list of (name, ascent, descent, glyph list). Identical glyph
    tables are written once."""
    out = [
        "// Generated by tools/fonts/mkfonts.py from " + title + "; do not edit.",
        "#include \"mmi/uimmi_fonts.h\"",
        "",
        "namespace {",
        "",
    ]
    tables = {}
    records = []
    for name, ascent, descent, glyphs in fonts:
        key = tuple((g.code, g.xoff, g.bottom, g.width, g.height, g.advance, tuple(map(tuple, g.rows))) for g in glyphs)
        if key not in tables:
            tables[key] = name
            data = []
            entries = []
            for g in glyphs:
                if not (-128 <= g.bottom <= 127 and 0 <= g.width <= 127 and 0 <= g.height <= 127 and 0 <= g.advance <= 127):
                    sys.exit("%s %#x: metrics do not fit the glyph record" % (name, g.code))
                entries.append("    {0x%04X, %d, %d, %d, %d, %d, %d}," % (g.code, g.xoff, g.bottom, g.width, g.height, g.advance, len(data)))
                data.extend(bitmap_bytes(g))
            out.append("const uint8_t k%sBits[%d] = {" % (name, max(len(data), 1)))
            for i in range(0, len(data), 16):
                out.append("    " + " ".join("0x%02X," % v for v in data[i:i + 16]))
            if not data:
                out.append("    0,")
            out.append("};")
            out.append("")
            out.append("const Pw_Glyph k%sGlyphs[%d] = {" % (name, len(glyphs)))
            out.extend(entries)
            out.append("};")
            out.append("")
        table = tables[key]
        records.append("const Pw_Font UIMMI_Font%s = {%d, %d, %d, k%sGlyphs, k%sBits};" % (name, ascent, descent, len(glyphs), table, table))
    out.append("}  // namespace")
    out.append("")
    out.append("extern \"C\" {")
    out.extend(records)
    out.append("}")
    out.append("")
    with open(path, "w") as f:
        f.write("\n".join(out))


def main():
    wanted = reachable_code_points()
    sources = {}
    text = []
    for name, source, scale, ascent, descent, first, last in TEXT_FONTS:
        if source not in sources:
            sources[source] = read_bdf(source)
        glyphs = []
        for code in sorted(sources[source]):
            if first <= code <= last and code in wanted:
                glyphs.append(fitted(scaled(sources[source][code], scale), ascent, descent))
        text.append((name, ascent, descent, glyphs))
    drawings = read_symbols()
    symbols = []
    for name, source, scale, ascent, descent, first, last in SYMBOL_FONTS:
        glyphs = []
        for code, g in sorted(drawings[source].items()):
            if not first <= code <= last:
                continue
            g = scaled(g, scale)
            # A drawing that does not fit with its own baseline stands on
            # the font's lowest row.
            if g.bottom < -descent or g.bottom + g.height > ascent:
                g.bottom = -descent
            glyphs.append(fitted(g, ascent, descent))
        symbols.append((name, ascent, descent, glyphs))
    emit(os.path.join(ROOT, "mmi", "uimmi_fonts_text.cpp"),
         "the X11 misc-fixed fonts (public domain)", text)
    emit(os.path.join(ROOT, "mmi", "uimmi_fonts_symbols.cpp"), "tools/fonts/symbols.txt", symbols)


if __name__ == "__main__":
    main()
