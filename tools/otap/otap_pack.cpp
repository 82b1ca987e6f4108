/*
 * Serializes OTAP files into byte vectors, with every multi-byte field big-endian, and writes the
 * text of a server scenario. A caller first makes the data part, with ComponentData or
 * ManifestBody or from its own bytes, and then passes it to File, which puts the header and
 * extension area in front. Nothing here touches the disk or keeps state between calls. Scenario
 * and the code that saves the files must both use DatName, or the server would look for names that
 * don't exist.
 */
#include "tools/otap/otap_pack.h"

#include <zlib.h>

#include <cstdio>

#include "system/util_crc.h"

namespace otappack {

namespace {

void Put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

// Most significant byte first: 0x12345678 is appended as 12 34 56 78.
void Put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

// Overwrites two bytes already in b, so at + 1 must be below its size.
void Set16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

}  // namespace

// The header's fields start at byte 0 (zero), 1 (SUFI), 5 (format), 6 (data length), 10 (data
// CRC), 14 (extension length) and 16 (header CRC). ManifestEntries in otap_pack_main.cpp reads
// bytes 5, 14 and 15 by number, so the order can't change here alone.
Bytes File(uint32_t sufi, uint8_t format, const Bytes& data, const std::vector<Extension>& extensions) {
    Bytes ext;
    for (const Extension& e : extensions) {
        ext.push_back(e.tag);
        ext.push_back(uint8_t(e.value.size()));
        ext.insert(ext.end(), e.value.begin(), e.value.end());
    }
    // The end mark is part of the extension length: one record with a 2-byte value makes 1 + 1 + 2
    // + 1 = 5. Without records the area is empty and has no mark. A record can't use 0xFF as its
    // tag.
    if (!extensions.empty()) ext.push_back(0xFF);
    Bytes f{0};
    Put32(f, sufi);
    f.push_back(format);
    Put32(f, uint32_t(data.size()));
    Put32(f, UTIL_Crc32Update(data.data(), uint32_t(data.size()), 0));
    Put16(f, uint16_t(ext.size()));
    Put16(f, 0);
    // The header CRC covers the 18 bytes (its own field zero) and the
    // extension area.
    uint16_t crc = UTIL_Crc16Update(f.data(), uint32_t(f.size()), 0xFFFF);
    if (!ext.empty()) crc = UTIL_Crc16Update(ext.data(), uint32_t(ext.size()), crc);
    // Filled in last, since the CRC was taken with these two bytes zero.
    Set16(f, 16, crc);
    f.insert(f.end(), ext.begin(), ext.end());
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

Bytes ComponentData(uint8_t encoding, uint8_t area, uint32_t offset, const Bytes& payload) {
    Bytes d{0, encoding, area};
    Put32(d, offset);
    if (encoding == kZlib) {
        // compressBound gives the largest size the result can have. compress2 then puts the real
        // size in the same variable, and the resize cuts off the unused tail.
        uLongf size = compressBound(uLong(payload.size()));
        Bytes z(size);
        compress2(z.data(), &size, payload.data(), uLong(payload.size()), Z_BEST_COMPRESSION);
        z.resize(size);
        d.insert(d.end(), z.begin(), z.end());
    } else {
        d.insert(d.end(), payload.begin(), payload.end());
    }
    return d;
}

Bytes ManifestBody(const Manifest& m) {
    // Both kinds of check share one count byte, so together they may be at most 255; otap-pack
    // tests this before it calls.
    Bytes b{0, uint8_t(m.hardware.size() + m.versions.size())};
    // After the type byte, name length and name, a hardware check has 4 + 4 + 1 = 9 more bytes and
    // a version check 3 + 2 + 1 = 6. ManifestEntries skips records by these sizes.
    for (const HardwareCheck& c : m.hardware) {
        b.push_back(0);
        b.push_back(uint8_t(c.name.size()));
        b.insert(b.end(), c.name.begin(), c.name.end());
        Put32(b, c.minimum);
        Put32(b, c.maximum);
        b.push_back(c.node);
    }
    for (const VersionCheck& c : m.versions) {
        b.push_back(1);
        b.push_back(uint8_t(c.name.size()));
        b.insert(b.end(), c.name.begin(), c.name.end());
        b.push_back(c.major);
        b.push_back(c.minor);
        b.push_back(c.patch);
        Put16(b, c.build);
        b.push_back(c.node);
    }
    b.push_back(uint8_t(m.entries.size()));
    for (const Entry& e : m.entries) {
        Put32(b, e.sufi);
        b.push_back(uint8_t(e.platforms.size()));
        b.insert(b.end(), e.platforms.begin(), e.platforms.end());
    }
    return b;
}

std::string DatName(uint32_t sufi) {
    // Eight digits, ".dat" and the terminator take 13 bytes. 0x1A gives "0000001A.dat".
    char n[16];
    std::snprintf(n, sizeof n, "%08X.dat", sufi);
    return n;
}

std::string Scenario(uint32_t manifest, const std::vector<uint32_t>& files, uint32_t block, uint32_t gapMs,
                     uint32_t lossPercent) {
    char line[200];
    std::string s =
        "# A release made by otap-pack: the manifest, then each of its files, from\n"
        "# the \"<SUFI>.dat\" files beside this scenario.\n"
        "register yes\n"
        "wait-for REGISTER_COMMAND 30\n"
        "times 60 10\n";
    std::snprintf(line, sizeof line, "send-file 0x%08X from %s manifest block %u gap %u loss %u\n", manifest,
                  DatName(manifest).c_str(), block, gapMs, lossPercent);
    s += line;
    for (uint32_t f : files) {
        s += "wait 2\n";
        std::snprintf(line, sizeof line, "send-file 0x%08X from %s block %u gap %u loss %u\n", f, DatName(f).c_str(),
                      block, gapMs, lossPercent);
        s += line;
    }
    s += "wait 5\n";
    return s;
}

}  // namespace otappack
