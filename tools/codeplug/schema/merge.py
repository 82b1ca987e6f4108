#!/usr/bin/env python3
"""Merge the parameter-id sweeps (ids-*.tsv) into schema.tsv.

The sweeps hold one row per (parameter id, reading site).  schema.tsv holds
exactly one row per id.  Where readings of an id differ, the reading that
defines the field wins, in this order:

  1. the typed accessor owning the field: a reader whose name carries the id
     (e.g. PERS_ReadDbFlag1091B, CP_GetValue011556);
  2. the writer of the field (a reading noted as writing it);
  3. a database-module accessor (DB_*) or a reader named after the id's
     table (DB_FindEntry0107, UILIST_HasTableB4Rows);
  4. otherwise, for the width, the widest width that every reader can hold:
     the narrowest width read by a byte/word reader (flag readers only test
     for non-zero, so they hold any width); for the element count the largest
     count read; for the prefix the largest prefix read.

A reading noted "value fits N bits" counts with width N.

The other readings are recorded in the notes.  min_entries is the maximum
entry count any reader relies on.  A width no reader knows is inferred from
the meaning when the field is clearly a flag (1), a byte (8), a 16-bit
key/link/index (16) or a frequency/32-bit value (32); otherwise it stays "?".
Table-level rows (field 0xFF, entry counts) carry no width, count, prefix or
signedness.

Usage: merge.py [--check]   (--check: fail if schema.tsv is not up to date)
"""

import csv
import glob
import os
import re
import sys
from collections import OrderedDict

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "schema.tsv")
IN_COLUMNS = ["id", "db", "table", "field", "width_bits", "count", "prefix_bytes", "signed",
              "entries", "default", "range", "reader", "meaning", "notes"]
OUT_COLUMNS = ["id", "db", "table", "field", "width_bits", "count", "prefix_bytes", "signed",
               "min_entries", "default", "range", "meaning", "readers", "notes"]

# Wording: the schema speaks of readers and fields only.
WORDING = [
    (re.compile(r"\bscan [A-Z]\w+ read/write\b"), "scan readers read/write"),
    (re.compile(r"\btakes part\b"), "participates"),
    (re.compile(r"\bpart\b"), "portion"),
]
# Readers whose sweep meaning is reworded from the reader's name.
RANGE_READER = re.compile(r"TRKAPP_GetRange\w+?(\d)")

# Width inference from the meaning (all readings must agree on one class).
# An explicit size wins; otherwise words naming a quantity of unclear width
# (a count, mode, kind, level, ...) block the inference; otherwise a flag,
# key/link/index or frequency word decides.  A word naming a flag outright
# is taken before the vague words (e.g. "talk-back flag of priority members").  Parenthesised remarks are
# ignored for the latter two steps: they often describe other fields.
SIZE_CLUES = [
    (32, re.compile(r"\b(u32|32-bit)\b", re.IGNORECASE)),
    (16, re.compile(r"\b(u16|16-bit)\b", re.IGNORECASE)),
    (8, re.compile(r"\b(u8|8-bit|byte)\b(?<!low byte)(?<!flag byte)", re.IGNORECASE)),
]
NOISE = re.compile(r"\([^)]*\)|\bkey[- ]tones?\b|\bfunction key\b|\bkey (row|mode|code|press)\b"
                   r"|\b(low|flag) bytes?\b", re.IGNORECASE)
STRONG_FLAG = re.compile(r"^\s*(enable|disable)s?\b|\b(enabled|disabled)\s*$|\bflag\w*\b|\bmay be \w+",
                         re.IGNORECASE)
VAGUE = re.compile(r"\b(count|mode|kind|type|code|level|priority|priorities|number|value|option|class)s?\b",
                   re.IGNORECASE)
WORD_CLUES = [
    (16, re.compile(r"\bfrequency index\b", re.IGNORECASE)),
    (32, re.compile(r"\b(frequency|hz)\b", re.IGNORECASE)),
    (1, re.compile(r"\b(flag|enabled?|switch|allowed|may be \w+|on/off)\b", re.IGNORECASE)),
    (16, re.compile(r"\b(key|sub-key|link|index)\b", re.IGNORECASE)),
]


def width_clue(meaning, reader):
    for width, clue in SIZE_CLUES:
        if clue.search(meaning) or clue.search(reader.split("_")[-1]):
            return width
    text = NOISE.sub(" ", meaning)
    if STRONG_FLAG.search(text) or re.search(r"\(flag\)", meaning):
        return 1
    if VAGUE.search(text):
        return None
    for width, clue in WORD_CLUES:
        if clue.search(text):
            return width
    return None


def clean(text):
    for pattern, repl in WORDING:
        text = pattern.sub(repl, text)
    return text.replace("\t", " ").replace("\n", " ").strip()


def known(v):
    return v not in ("", "?")


def reword(row):
    match = RANGE_READER.fullmatch(row["reader"])
    if match:
        row["meaning"] = f"number of range {match.group(1)}"
    return row


def load():
    rows = []
    for path in sorted(glob.glob(os.path.join(HERE, "ids-*.tsv"))):
        with open(path, newline="", encoding="utf-8") as fh:
            reader = csv.reader(fh, delimiter="\t", quoting=csv.QUOTE_NONE)
            header = next(reader)
            if header != IN_COLUMNS:
                sys.exit(f"{path}: unexpected header {header}")
            for lineno, cells in enumerate(reader, start=2):
                if not cells:
                    continue
                if len(cells) != len(IN_COLUMNS):
                    sys.exit(f"{path}:{lineno}: {len(cells)} columns")
                row = dict(zip(IN_COLUMNS, cells))
                row["id"] = row["id"].upper()
                if not re.fullmatch(r"[0-9A-F]{6}", row["id"]):
                    sys.exit(f"{path}:{lineno}: bad id {row['id']}")
                value = int(row["id"], 16)
                expect = (value >> 16, (value >> 8) & 0xFF, value & 0xFF)
                got = (row["db"], row["table"], row["field"])
                if got != tuple(str(x) for x in expect):
                    sys.exit(f"{path}:{lineno}: db/table/field {got} do not match id {row['id']}")
                rows.append(reword(row))
    return rows


def owner_rank(row):
    """2: reader named after the id; 1: database accessor or table accessor."""
    name = row["reader"]
    short = row["id"].lstrip("0")
    if len(short) >= 4 and short.lower() in name.lower():
        return 2
    table_code = row["id"][:4]
    if name.startswith("DB_") or table_code.lower() in name.lower() \
            or ("table" + row["id"][2:4]).lower() in name.lower():
        return 1
    return 0


def is_writer(row):
    return bool(re.search(r"(?<!read/)\bwrit(e|es|er|ten)\b", row["notes"] + " " + row["meaning"], re.IGNORECASE))


def rank(row):
    """Reader named after the id, then the writer, then a database/table accessor."""
    owner = owner_rank(row)
    return (1 if owner == 2 else 0, 1 if is_writer(row) else 0, 1 if owner == 1 else 0)


def pick(readings, column, fallback):
    """Value of column from the defining reading; fallback(list) among equals."""
    have = [r for r in readings if known(r[column])]
    if not have:
        return None, None
    best = max(rank(r) for r in have)
    top = [r for r in have if rank(r) == best]
    values = sorted({r[column] for r in top}, key=lambda v: (len(v), v))
    if len(values) == 1:
        return values[0], "defining reader" if any(best) else None
    return fallback(values), "rule"


def narrowest_holder(values):
    words = [int(v) for v in values if int(v) > 1]
    return str(min(words)) if words else "1"


def widest(values):
    return str(max(int(v) for v in values))


def infer_width(readings):
    classes = {width_clue(r["meaning"], r["reader"]) for r in readings}
    return str(classes.pop()) if len(classes) == 1 and None not in classes else None


def merge_one(ident, readings):
    value = int(ident, 16)
    db, table, field = value >> 16, (value >> 8) & 0xFF, value & 0xFF
    readings = sorted(readings, key=lambda r: rank(r), reverse=True)  # stable: sweep order kept
    # A reader that takes a wider type than the value needs says so
    # ("value fits 8 bits"): its reading counts with the stated width.
    adjusted = []
    for r in readings:
        fits = re.search(r"\bvalue fits (\d+) bits\b", r["notes"])
        if fits and known(r["width_bits"]) and int(fits.group(1)) < int(r["width_bits"]):
            r = dict(r, width_bits=fits.group(1))
        adjusted.append(r)
    readings = adjusted
    primary = readings[0]
    notes = []

    readers = []
    for r in readings:
        for name in r["reader"].split(";"):
            name = clean(name)
            if name and name not in readers:
                readers.append(name)

    def disagreement(column, chosen):
        others = OrderedDict()
        for r in readings:
            if known(r[column]) and r[column] != chosen:
                others.setdefault(r[column], []).append(r["reader"])
        return "; ".join(f"{k} by {', '.join(v)}" for k, v in others.items())

    if field == 0xFF:
        width = count = prefix = signed = ""
        read_widths = sorted({r["width_bits"] for r in readings if known(r["width_bits"])})
        if read_widths:
            notes.append(f"entry count read as {'/'.join(read_widths)} bits")
    else:
        width, _ = pick(readings, "width_bits", narrowest_holder)
        if width is None:
            width = infer_width(readings)
            if width is not None:
                notes.append("width inferred from the meaning")
            else:
                width = "?"
        else:
            other = disagreement("width_bits", width)
            if other:
                notes.append(f"width {width} chosen; also read as {other}")
        count, _ = pick(readings, "count", widest)
        if count is None:
            count = "?"
        else:
            other = disagreement("count", count)
            if other:
                notes.append(f"count {count} chosen; also read as {other}")
        prefix, _ = pick(readings, "prefix_bytes", widest)
        if prefix is None:
            prefix = "?"
        else:
            other = disagreement("prefix_bytes", prefix)
            if other:
                notes.append(f"prefix {prefix} chosen; also read as {other}")
        signed, _ = pick(readings, "signed", lambda v: v[-1])
        if signed is None:
            signed = "?"
        elif any(known(r["signed"]) and r["signed"] != signed for r in readings):
            notes.append(f"signed {signed} chosen; also read as {disagreement('signed', signed)}")

    entries = [int(r["entries"]) for r in readings if r["entries"].isdigit()]
    min_entries = str(max(entries)) if entries else ""

    def first_text(column):
        chosen = ""
        for r in readings:
            if r[column].strip():
                chosen = clean(r[column])
                break
        others = []
        for r in readings:
            t = clean(r[column])
            if t and t != chosen and t not in others:
                others.append(t)
        return chosen, others

    default, other_defaults = first_text("default")
    if other_defaults:
        notes.append("other defaults: " + " | ".join(other_defaults))
    rng, other_ranges = first_text("range")
    if other_ranges:
        notes.append("other ranges: " + " | ".join(other_ranges))
    meaning = clean(primary["meaning"]) or next((clean(r["meaning"]) for r in readings if r["meaning"]), "")

    seen = []
    for r in readings:
        t = clean(r["notes"])
        if t and t not in seen:
            seen.append(t)
    notes.extend(seen)

    out = {
        "id": ident, "db": str(db), "table": str(table), "field": str(field),
        "width_bits": width, "count": count, "prefix_bytes": prefix, "signed": signed,
        "min_entries": min_entries, "default": default, "range": rng, "meaning": meaning,
        "readers": ";".join(readers), "notes": " // ".join(notes),
    }
    return out


def render(rows):
    grouped = OrderedDict()
    for r in rows:
        grouped.setdefault(r["id"], []).append(r)
    merged = [merge_one(i, grouped[i]) for i in sorted(grouped)]
    lines = ["\t".join(OUT_COLUMNS)]
    lines += ["\t".join(m[c] for c in OUT_COLUMNS) for m in merged]
    return "\n".join(lines) + "\n", merged


def main():
    text, merged = render(load())
    if "--check" in sys.argv[1:]:
        with open(OUT, encoding="utf-8") as fh:
            if fh.read() != text:
                sys.exit("schema.tsv is out of date: run merge.py")
    else:
        with open(OUT, "w", encoding="utf-8", newline="") as fh:
            fh.write(text)
    per_db = {}
    for m in merged:
        per_db[m["db"]] = per_db.get(m["db"], 0) + 1
    unknown = sum(1 for m in merged if m["width_bits"] == "?")
    print(f"{len(merged)} ids; per database: "
          + ", ".join(f"{k}: {v}" for k, v in sorted(per_db.items()))
          + f"; widths unknown: {unknown}")


if __name__ == "__main__":
    main()
