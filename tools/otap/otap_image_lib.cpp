// Area images for over-the-air programming (see the header).
#include "tools/otap/otap_image_lib.h"

#include <cstring>
#include <sstream>

namespace otapimage {
namespace {

uint32_t GetBe32(const Bytes& b, size_t at) {
    uint32_t v = 0;
    // Bytes past the end read as 0xFF, the value Build fills unused space with, so an area may be
    // given without its unused tail.
    for (size_t i = 0; i < 4; ++i) v = v << 8 | (at + i < b.size() ? b[at + i] : 0xFF);
    return v;
}
void PutBe32(Bytes& b, size_t at, uint32_t v) {
    // at() throws on a position outside the buffer where plain indexing would write past it.
    for (size_t i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

// Writes *out only for kinds 0 to 2; Build and Check call it first, as all their offsets depend on
// the layout.
bool AreaLayout(uint32_t kind, Layout* out) {
    switch (kind) {
    case 0: *out = Layout{0, 0x7FF00, 0x7FFFC}; return true;
    case 1: *out = Layout{0x580000, 0, 0x540000}; return true;
    case 2: *out = Layout{0x360000, 0, 0x40000}; return true;
    default: return false;
    }
}

// Chosen so that the section's words plus this one add up to 0xFFFFFFFF modulo 2^32, which is what
// Check tests. The words 1 and 2 give 0xFFFFFFFC. A tail shorter than a word is not counted; Build
// refuses such sections.
uint32_t CheckWord(const Bytes& section) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 4 <= section.size(); i += 4) sum += GetBe32(section, i);
    return 0xFFFFFFFFu - sum;
}

Bytes Filler(uint32_t n, uint32_t seed) {
    Bytes v(n);
    // The same n and seed give the same bytes every time. The generator would stay at zero forever
    // from a zero state, but a 32-bit seed cannot cancel the upper half of the constant.
    uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<uint8_t>(x);
    }
    return v;
}

// All checks run before the area is touched, so a false return leaves *area unchanged.
bool Build(const Image& image, Bytes* area, std::string* error) {
    Layout l{};
    if (!AreaLayout(image.kind, &l)) {
        *error = "area kind above 2";
        return false;
    }
    const std::string& t = image.text;
    if (t.find('\0') != std::string::npos || t.empty()) {
        *error = "the text is empty or holds a zero byte";
        return false;
    }
    if (image.kind == 1 && (t.size() < 11 || t[9] != '_' || t.find('_') != 9)) {
        *error = "an area-1 text is a 9-character name, '_' and the version (the name ends at byte 19)";
        return false;
    }
    // Offset in the header of the zero byte that ends the text. At offset 26 the terminator lies
    // in word 6, so the table's address goes to byte 28 and the table itself starts at byte 32.
    const uint32_t terminator = kTagBytes + static_cast<uint32_t>(t.size());
    const uint32_t word = terminator / 4;  // the first word with a zero byte
    if (word >= kMaxTextWords) {
        *error = "the text is too long for the tag scan";
        return false;
    }
    if (image.sections.empty() || image.sections.size() > kMaxSections) {
        *error = "1 to 5 sections";
        return false;
    }
    const uint32_t table = 4 * (word + 2);
    // Three words for each section, then one zero word that ends the table.
    const uint32_t tableEnd = table + 12 * static_cast<uint32_t>(image.sections.size()) + 4;
    if (tableEnd > kHeaderBytes) {
        *error = "the section table does not fit in the header";
        return false;
    }
    size_t end = l.header + kHeaderBytes;
    for (const Section& s : image.sections) {
        if (s.bytes.size() % 4 != 0 || s.bytes.empty()) {
            *error = "a section's length is not a non-zero multiple of 4";
            return false;
        }
        const uint64_t sEnd = uint64_t{s.offset} + s.bytes.size();
        if (sEnd > l.size) {
            *error = "a section reaches past the area";
            return false;
        }
        // Two ranges overlap when each starts before the other ends; a section may therefore end
        // exactly where the header begins.
        if (s.offset < l.header + kHeaderBytes && sEnd > l.header) {
            *error = "a section overlaps the header";
            return false;
        }
        // The image ends with its last used byte, header included, and so may be shorter than the
        // area.
        if (sEnd > end) end = static_cast<size_t>(sEnd);
    }
    area->assign(end, 0xFF);
    Bytes& a = *area;
    // These zeros supply the end of the text, the padding of its last word and the zero word after
    // the last section; the rest of the header stays 0xFF.
    std::fill(a.begin() + l.header, a.begin() + l.header + tableEnd, 0);
    std::memcpy(&a[l.header], kTag, kTagBytes);
    std::memcpy(&a[l.header + kTagBytes], t.data(), t.size());
    // The table and section starts are stored as absolute addresses, so the area's base is added;
    // Check takes it off again.
    PutBe32(a, l.header + 4 * (word + 1), l.address + l.header + table);
    uint32_t at = l.header + table;
    for (const Section& s : image.sections) {
        PutBe32(a, at, static_cast<uint32_t>(s.bytes.size() / 4));
        PutBe32(a, at + 4, l.address + s.offset);
        PutBe32(a, at + 8, CheckWord(s.bytes));
        at += 12;
        std::memcpy(&a[s.offset], s.bytes.data(), s.bytes.size());
    }
    return true;
}

bool Check(uint32_t kind, const Bytes& area, std::string* why) {
    Layout l{};
    if (!AreaLayout(kind, &l)) {
        *why = "area kind above 2";
        return false;
    }
    // A header cut short by the end of the area is filled up with 0xFF, so the scans below can
    // index it freely.
    Bytes h(kHeaderBytes, 0xFF);
    for (uint32_t i = 0; i < kHeaderBytes && l.header + i < area.size(); ++i) h[i] = area[l.header + i];
    if (std::memcmp(h.data(), kTag, 8) != 0) {
        *why = "no tag";
        return false;
    }
    uint32_t word = 0;
    for (;; ++word) {
        if (word >= kMaxTextWords) {
            *why = "no zero byte in the first 11 words";
            return false;
        }
        // The first word with a zero byte in it ends the text, as in Build, and the word after it
        // holds the table's address.
        const uint8_t* p = &h[4 * word];
        if (p[0] == 0 || p[1] == 0 || p[2] == 0 || p[3] == 0) break;
    }
    const uint32_t tableAddress = GetBe32(h, 4 * (word + 1));
    // An address below the header wraps to a huge value here; the first comparison below rejects
    // it.
    const uint64_t rel = uint64_t{tableAddress} - l.address - l.header;
    if (tableAddress < l.address + l.header || rel % 4 != 0 || rel / 4 > 47) {
        *why = "the section table lies outside the header";
        return false;
    }
    uint32_t t = static_cast<uint32_t>(rel / 4);
    for (uint32_t n = 0;; ++n) {
        // Only the length word is tested for at first, because the closing zero word may be the
        // last one in the header; the other two words are tested once a section is known to
        // follow.
        if (4 * (t + 1) > kHeaderBytes) {
            *why = "the section table runs past the header";
            return false;
        }
        const uint32_t words = GetBe32(h, 4 * t);
        if (words == 0) break;
        // Comes after the test for the zero word, so a table with exactly kMaxSections sections
        // passes.
        if (n == kMaxSections) {
            *why = "a sixth section";
            return false;
        }
        if (4 * (t + 3) > kHeaderBytes) {
            *why = "the section table runs past the header";
            return false;
        }
        const uint32_t start = GetBe32(h, 4 * t + 4);
        uint32_t sum = GetBe32(h, 4 * t + 8);
        // The end is computed in 64 bits, so a huge word count cannot wrap round to an address
        // inside the area.
        if (start < l.address || start > l.address + l.size ||
            uint64_t{start} + 4ull * words > uint64_t{l.address} + l.size) {
            *why = "a section outside the area";
            return false;
        }
        const uint32_t off = start - l.address;
        // The sum started with the check word, so an intact section ends at 0xFFFFFFFF.
        for (uint32_t i = 0; i < words; ++i) sum += GetBe32(area, off + 4 * i);
        if (sum != 0xFFFFFFFFu) {
            *why = "section " + std::to_string(n + 1) + ": check word does not match";
            return false;
        }
        t += 3;
    }
    return true;
}

uint8_t MarkerState(uint16_t word) {
    // Only the low ten bits count. The state is the position of the highest cleared bit plus one:
    // 0x3FB has bit 2 cleared and gives 3, and clearing bits below that one changes nothing.
    const uint32_t zeros = ~word & 0x3FFu;
    if (zeros == 0) return 0;
    uint8_t high = 9;
    while ((zeros & (1u << high)) == 0) --high;
    return static_cast<uint8_t>(high + 1);
}

uint32_t CurrentStoreArea(uint16_t s1w, uint16_t s2w, bool pflashLoadReady) {
    const uint8_t s1 = MarkerState(s1w), s2 = MarkerState(s2w);
    // The order of the tests is the priority: state 3, then 2 unless pflashLoadReady, then 4 to 8
    // with the lowest first. The first area wins a tie; states 5 and 4 select area 1, and when no
    // test matches the result is 0.
    if (s1 == 3) return 0;
    if (s2 == 3) return 1;
    if (s1 == 2 && !pflashLoadReady) return 0;
    if (s2 == 2 && !pflashLoadReady) return 1;
    for (uint8_t n = 4; n <= 8; ++n) {
        if (s1 == n) return 0;
        if (s2 == n) return 1;
    }
    return 0;
}

}  // namespace otapimage

namespace otapimage {

bool BootBank(const std::string& text, uint16_t m8, uint16_t m9) {
    std::istringstream in(text);
    int bank = 0, next = -1, s8 = -1, s9 = -1;
    if (!(in >> bank)) return false;
    // The text is "bank next s8 s9". The second number counts only while both markers are still in
    // the recorded states: "0 1 3 2" gives true with states 3 and 2, but with other states, or
    // with numbers lacking, the first number decides and gives false.
    if (in >> next >> s8 >> s9 && (next == 0 || next == 1) && MarkerState(m8) == s8 && MarkerState(m9) == s9) {
        return next == 1;
    }
    return bank == 1;
}

}  // namespace otapimage
