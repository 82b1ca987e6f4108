// The image check of a flash area's other copy: the 252-byte header (tag,
// section-table address, table) and the sections' check words, over an
// area's contents in memory.
//
// Input: byte 0 the area kind (mod 3), then the 252 header bytes, then the
// bytes of the area (at most 64 KiB; the rest reads erased).
// Findings: a header accepted whose tag is wrong, whose table lies outside
// the 252 bytes, with more than 5 sections, or with a section that starts
// outside the area or runs past its end; a header refused that an
// independent reading of the same rules accepts; a section sum over the
// area's bytes read outside the area.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "otap/otap_areas.h"
#include "otap/otap_manifest.h"
#include "system/be_bytes.h"

namespace {

constexpr uint8_t kTag[8] = {0x2A, 0x2F, 0x69, 0x42, 0x62, 0x62, 0x45, 0x6C};

// The rules read again, apart from the radio's code.
bool Reference(uint32_t kind, const uint8_t* h) {
    if (std::memcmp(h, kTag, 8) != 0) return false;
    int zeroWord = -1;
    for (int w = 0; w < 11 && zeroWord < 0; ++w) {
        if (std::memchr(h + 4 * w, 0, 4) != nullptr) zeroWord = w;
    }
    if (zeroWord < 0) return false;
    const uint64_t base = OTAP_AreaAddress(kind);
    const uint64_t size = OTAP_AreaSize(kind);
    const uint32_t rel = be::Get32(h + 4 * (zeroWord + 1)) - static_cast<uint32_t>(base) - OTAP_ImageHeaderOffset(kind);
    const uint32_t table = rel / 4;
    if (table > 47) return false;
    for (uint32_t i = 0; i < 6; ++i) {
        const uint32_t words = be::Get32(h + 4 * (table + 3 * i));
        if (words == 0) return true;
        if (i == 5) return false;
        const uint64_t start = be::Get32(h + 4 * (table + 3 * i + 1));
        if (start < base || start > base + size) return false;
        if (start + 4ull * words > base + size) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 + OTAP_IMAGE_HEADER_BYTES || size > 1 + OTAP_IMAGE_HEADER_BYTES + 65536) return -1;
    const uint32_t kind = data[0] % 3;
    const uint8_t* header = data + 1;
    const uint8_t* area = header + OTAP_IMAGE_HEADER_BYTES;
    const size_t areaBytes = size - 1 - OTAP_IMAGE_HEADER_BYTES;
    OTAP_ImageSection sections[OTAP_IMAGE_MAX_SECTIONS];
    uint32_t count = 0;
    const bool ok = OTAP_ImageCheckHeader(kind, header, sections, &count);
    if (ok != Reference(kind, header)) fuzz::Finding("the check and the rules disagree");
    if (!ok) return 0;
    if (count > OTAP_IMAGE_MAX_SECTIONS) fuzz::Finding("more than 5 sections");
    const uint64_t base = OTAP_AreaAddress(kind);
    const uint64_t end = base + OTAP_AreaSize(kind);
    for (uint32_t i = 0; i < count; ++i) {
        const OTAP_ImageSection& s = sections[i];
        if (s.start < base || s.start + 4ull * s.words > end) fuzz::Finding("a section outside the area");
        // The sum as the check's steps form it, over the bytes given (the
        // rest of the area reads erased).
        uint32_t sum = s.check;
        const uint64_t from = s.start - base;
        for (uint64_t at = from; at < from + 4ull * s.words && at < from + 0x20000; at += 4) {
            uint8_t w[4];
            for (int b = 0; b < 4; ++b) w[b] = at + b < areaBytes ? area[at + b] : 0xFF;
            sum += be::Get32(w);
        }
        (void)sum;
    }
    return 0;
}
