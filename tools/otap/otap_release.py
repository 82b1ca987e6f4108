#!/usr/bin/env python3
"""A whole OTAP release from two radio-sim data folders.

    otap_release.py new-data OLD_DATA NEW_DATA [--version V] [--bin DIR]
    otap_release.py package OLD_DATA NEW_DATA PKG [--old-cfg F --new-cfg F]
                    [--manifest SUFI] [--first SUFI] [--block N] [--gap MS]
                    [--bin DIR]

new-data copies OLD_DATA (a data folder whose flash files hold radio-sim's
factory images) to NEW_DATA and replaces the current copies of its three
areas with new images built by otap-image from the old ones: the firmware
(area 1) with the version text V (default 1.00.00.0002) and two changed
stretches of its code section, the DSP image (area 2) with its version text
raised the same way and its program kept, and a store image (area 0) with a
new text and 2 KiB of new data at its end.

package takes the current copies of both folders and writes PKG: area 1 as a
BZDIFF40 patch (otap-diff), area 2 as a zlib image, area 0 raw from its
first changed 4 KiB page, a database patch from --old-cfg to --new-cfg (both
default to otap.cfg, the new one with another Bluetooth device name), and a
manifest that lists them and checks the firmware version text of node 8
against the old folder's. PKG/release.otap delivers it and PKG/activate.otap
delivers it and then activates it (type 0); PKG/release.txt names the SUFIs.

--bin DIR is the folder of otap-image, otap-diff and otap-pack: by default
build/release, the build of tools/setup.sh run (or $RADIO_BIN).
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys

TAG = b"*/iBbbEl/*"
STORE_AREA_BYTES = 0x80000
NOR_REGION8 = 0x360000
FIRMWARE_COPY = (0x580000, 0xAC0000)  # by the boot bank bit
AREA_BYTES = {0: 0x80000, 1: 0x540000, 2: 0x50000}
HEADER_AT = {0: 0x7FF00, 1: 0, 2: 0}
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def tool(bindir, name, *args):
    cmd = [os.path.join(bindir, name)] + [str(a) for a in args]
    if not os.access(cmd[0], os.X_OK):
        sys.exit("%s: no %s there: build the host tools (tools/setup.sh run builds build/release) or name their "
                 "folder with --bin DIR" % (bindir, name))
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(cmd), r.returncode, r.stdout.strip()))
    return r.stdout


def read_at(path, offset, n):
    with open(path, "rb") as f:
        f.seek(offset)
        b = f.read(n)
    return b + b"\xff" * (n - len(b))


def write_at(path, offset, data):
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(data)


def marker_state(word):
    zeros = ~word & 0x3FF
    if zeros == 0:
        return 0
    return zeros.bit_length()


def current_store_area(data):
    """The serial-flash offset of area 0's current copy (the boot loader's rule)."""
    sf, nor = os.path.join(data, "sflash.bin"), os.path.join(data, "nor.bin")
    s1 = marker_state(struct.unpack(">H", read_at(sf, 2 * STORE_AREA_BYTES - 4, 2))[0])
    s2 = marker_state(struct.unpack(">H", read_at(sf, 3 * STORE_AREA_BYTES - 4, 2))[0])
    ready = any(marker_state(struct.unpack(">H", read_at(nor, r + 0x4FFFC, 2))[0]) == 1
                for r in (NOR_REGION8, NOR_REGION8 + 0x50000))
    pick = 0
    if s1 == 3:
        pick = 0
    elif s2 == 3:
        pick = 1
    elif s1 == 2 and not ready:
        pick = 0
    elif s2 == 2 and not ready:
        pick = 1
    else:
        for n in range(4, 9):
            if s1 == n:
                pick = 0
                break
            if s2 == n:
                pick = 1
                break
    return (pick + 1) * STORE_AREA_BYTES


def boot_bank(data):
    try:
        with open(os.path.join(data, "bootbank")) as f:
            return f.read().strip().startswith("1")
    except OSError:
        return False


def area_place(data, kind):
    """(file, offset) of an area's current copy in a data folder."""
    if kind == 2:
        return os.path.join(data, "nor.bin"), NOR_REGION8
    if kind == 1:
        return os.path.join(data, "sflash.bin"), FIRMWARE_COPY[1 if boot_bank(data) else 0]
    return os.path.join(data, "sflash.bin"), current_store_area(data)


def read_area(data, kind):
    path, at = area_place(data, kind)
    return read_at(path, at, AREA_BYTES[kind])


def header(area, kind):
    """The image's text and its sections [(offset in the area, bytes)]."""
    h = HEADER_AT[kind]
    if area[h:h + 10] != TAG:
        return None, []
    end = area.index(b"\0", h + 10)
    text = area[h + 10:end].decode()
    w = h + 8
    while b"\0" not in area[w:w + 4]:
        w += 4
    table = struct.unpack(">I", area[w + 4:w + 8])[0]
    base = {0: 0, 1: FIRMWARE_COPY[0], 2: NOR_REGION8}[kind]
    at = w + 8
    assert table in (base + at, FIRMWARE_COPY[1] + at), "section table address"
    base = table - at
    sections = []
    while True:
        words = struct.unpack(">I", area[at:at + 4])[0]
        if words == 0:
            break
        start = struct.unpack(">I", area[at + 4:at + 8])[0] - base
        sections.append((start, area[start:start + 4 * words]))
        at += 12
    return text, sections


def raise_version(text, version):
    return text[:text.index("_") + 1] + version


def new_data(a):
    if os.path.exists(a.new):
        sys.exit("%s exists" % a.new)
    shutil.copytree(a.old, a.new)
    tmp = os.path.join(a.new, ".release-images")
    os.makedirs(tmp)
    for kind in (1, 2, 0):
        text, sections = header(read_area(a.old, kind), kind)
        if text is None:
            if kind != 0:
                sys.exit("%s: area %d holds no image" % (a.old, kind))
            text = "QXSTORE_" + a.version  # the factory store area holds none yet
        at, body = sections[-1] if sections else (0x7E000, b"")
        body = bytearray(body)
        if kind == 1:
            # Two changed stretches of the code: one near the start, one near the end.
            for start in (64, len(body) - 512):
                for i in range(start, start + 256):
                    body[i] ^= 0x5A
        elif kind == 0:
            at, body = 0x7E000, bytes((i * 7 + 3) & 0xFF for i in range(2048))
        payload = os.path.join(tmp, "payload%d.bin" % kind)
        with open(payload, "wb") as f:
            f.write(body)
        image = os.path.join(tmp, "area%d.bin" % kind)
        tool(a.bin, "otap-image", "build", "--area", kind, "--text", raise_version(text, a.version),
             "--payload", payload, "--at", at, image)
        with open(image, "rb") as f:
            data = f.read()
        path, offset = area_place(a.new, kind)
        if kind == 0:
            # Only the image's bytes: the store's other content stays.
            write_at(path, offset + at, data[at:])
        else:
            write_at(path, offset, data + b"\xff" * (AREA_BYTES[kind] - len(data)))
    shutil.rmtree(tmp)
    print("%s: firmware %s" % (a.new, header(read_area(a.new, 1), 1)[0]))


def package(a):
    os.makedirs(a.pkg, exist_ok=True)
    work = os.path.join(a.pkg, "images")
    os.makedirs(work, exist_ok=True)
    old, new = {}, {}
    for kind in (0, 1, 2):
        old[kind], new[kind] = read_area(a.old, kind), read_area(a.new, kind)
        for name, d in (("old", old), ("new", new)):
            with open(os.path.join(work, "%s%d.bin" % (name, kind)), "wb") as f:
                f.write(d[kind])
    old_text, _ = header(old[1], 1)
    new_text, new_sections = header(new[1], 1)
    # Area 1: the patch turns the old copy into the new image over its length.
    end1 = max(o + len(b) for o, b in new_sections)
    with open(os.path.join(work, "new1.img"), "wb") as f:
        f.write(new[1][:end1])
    tool(a.bin, "otap-diff", os.path.join(work, "old1.bin"), os.path.join(work, "new1.img"),
         os.path.join(work, "p1.bzdiff"))
    # Area 2: the whole image up to its last section.
    _, s2 = header(new[2], 2)
    with open(os.path.join(work, "new2.img"), "wb") as f:
        f.write(new[2][:max(o + len(b) for o, b in s2)])
    # Area 0: raw from the first changed 4 KiB page to the area's end.
    first = next(i for i in range(AREA_BYTES[0]) if old[0][i] != new[0][i]) & ~0xFFF
    end0 = (len(new[0][:AREA_BYTES[0] - 4].rstrip(b"\xff")) + 3) & ~3  # not the bank marker
    with open(os.path.join(work, "new0.tail"), "wb") as f:
        f.write(new[0][first:end0])
    s = a.first
    sufis = {"firmware": s, "dsp": s + 1, "store": s + 2, "database": s + 3}
    tool(a.bin, "otap-pack", "component", a.pkg, hex(s), 1, 0, "patch", os.path.join(work, "p1.bzdiff"))
    tool(a.bin, "otap-pack", "component", a.pkg, hex(s + 1), 2, 0, "zlib", os.path.join(work, "new2.img"))
    tool(a.bin, "otap-pack", "component", a.pkg, hex(s + 2), 0, hex(first), "raw", os.path.join(work, "new0.tail"))
    new_cfg = a.new_cfg
    if new_cfg is None:
        new_cfg = os.path.join(work, "new.cfg")
        # The old configuration with another Bluetooth device name.
        with open(a.old_cfg) as f:
            lines = f.read().split("\n")
        lines = ['0x01F305 = "QX-OTAP-V2"' if l.split("#")[0].split("=")[0].strip() == "0x01F305" else l
                 for l in lines]
        with open(new_cfg, "w") as f:
            f.write("\n".join(lines))
    tool(a.bin, "otap-pack", "dbpatch", a.pkg, hex(s + 3), a.old_cfg, new_cfg)
    name, version = old_text.split("_", 1)
    nums = version.split(".")
    tool(a.bin, "otap-pack", "manifest", a.pkg, hex(a.manifest),
         "--version", "%s:%s:8" % (name, ".".join(nums)),
         *sum((["--entry", hex(v)] for v in sufis.values()), []))
    tool(a.bin, "otap-pack", "scenario", a.pkg, hex(a.manifest), "--block", a.block, "--gap", a.gap)
    with open(os.path.join(a.pkg, "release.otap")) as f:
        release = f.read()
    with open(os.path.join(a.pkg, "activate.otap"), "w") as f:
        f.write(release)
        f.write("say release delivered\n")
        f.write("activate 0x%08X 0\n" % a.manifest)
        f.write("wait-for ACTIVATE_RESPONSE\n")
        f.write("query-status\n")
        f.write("wait-for QUERY_STATUS_RESPONSE 30\n")
        f.write("say release activated\n")
    with open(os.path.join(a.pkg, "release.txt"), "w") as f:
        f.write("manifest 0x%08X\n" % a.manifest)
        for k, v in sufis.items():
            f.write("%s 0x%08X\n" % (k, v))
        f.write("old %s\nnew %s\n" % (old_text, new_text))
    print("%s: %s -> %s, manifest 0x%08X" % (a.pkg, old_text, new_text, a.manifest))


def main():
    p = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="""commands and their options:
  new-data OLD_DATA NEW_DATA   a new data folder whose three areas hold new images built from the old
    --version V                the new firmware's version text (default 1.00.00.0002)
    --bin DIR                  folder of otap-image, otap-diff and otap-pack (default build/release, or $RADIO_BIN)
  package OLD_DATA NEW_DATA PKG  the release package from the two folders' current copies
    --old-cfg F                the old configuration of the database patch (default tools/codeplug/otap.cfg)
    --new-cfg F                the new configuration (default: otap.cfg with another Bluetooth device name)
    --manifest SUFI            the manifest's SUFI (default 0x2000)
    --first SUFI               the first file's SUFI (default 0x3001)
    --block N                  bytes per block of the delivery scenario (default 512)
    --gap MS                   milliseconds between blocks (default 10)
    --bin DIR                  as for new-data
'COMMAND --help' shows one command's options.""")
    sub = p.add_subparsers(dest="cmd", required=True, metavar="COMMAND")
    n = sub.add_parser("new-data", help="a new data folder with new images of the three areas")
    n.add_argument("old", help="the old data folder (radio-sim's factory images)")
    n.add_argument("new", help="the new data folder to write")
    n.add_argument("--version", default="1.00.00.0002", help="the new firmware's version text (default 1.00.00.0002)")
    k = sub.add_parser("package", help="the release package from two data folders")
    k.add_argument("old", help="the old data folder")
    k.add_argument("new", help="the new data folder (made by new-data)")
    k.add_argument("pkg", help="the package folder to write")
    k.add_argument("--old-cfg", default=os.path.join(ROOT, "tools/codeplug/otap.cfg"),
                   help="the old configuration of the database patch (default tools/codeplug/otap.cfg)")
    k.add_argument("--new-cfg", help="the new configuration (default: otap.cfg with another Bluetooth device name)")
    k.add_argument("--manifest", type=lambda v: int(v, 0), default=0x2000, help="the manifest's SUFI (default 0x2000)")
    k.add_argument("--first", type=lambda v: int(v, 0), default=0x3001, help="the first file's SUFI (default 0x3001)")
    k.add_argument("--block", type=int, default=512, help="bytes per block of the delivery scenario (default 512)")
    k.add_argument("--gap", type=int, default=10, help="milliseconds between blocks (default 10)")
    for q in (n, k):
        # The build of the run command (tools/setup.sh run), which makes
        # otap-image, otap-diff, otap-pack and radio-sim.
        q.add_argument("--bin", default=os.environ.get("RADIO_BIN", os.path.join(ROOT, "build/release")),
                       help="folder of otap-image, otap-diff and otap-pack (default: build/release, or $RADIO_BIN)")
    # An option no command knows is named, before argparse asks for the
    # missing command.
    known = {"-h", "--help"}
    for parser in (n, k):
        for action in parser._actions:
            known.update(action.option_strings)
    for word in sys.argv[1:]:
        if word.startswith("-") and word.split("=", 1)[0] not in known:
            p.error("unknown option %s" % word)
    a = p.parse_args()
    # Folders that are not radio-sim data folders are named, not crashed on.
    folders = [a.old] if a.cmd == "new-data" else [a.old, a.new]
    for d in folders:
        for f in ("nor.bin", "sflash.bin"):
            if not os.path.isfile(os.path.join(d, f)):
                sys.exit("%s: no %s: not a radio-sim data folder (a first run makes one: "
                         "radio-sim --data %s --codeplug tools/codeplug/otap.cfg --fast --seconds 3)" % (d, f, d))
    for name in ("otap-image", "otap-diff", "otap-pack"):
        if not os.access(os.path.join(a.bin, name), os.X_OK):
            sys.exit("%s: no %s there: build the host tools (tools/setup.sh run builds build/release) or name "
                     "their folder with --bin DIR" % (a.bin, name))
    new_data(a) if a.cmd == "new-data" else package(a)


if __name__ == "__main__":
    main()
