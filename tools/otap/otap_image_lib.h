// Area images for over-the-air programming, on the host (otap-image and the
// simulator's factory images).
//
// An image has a header at the area's header position (offset 0 of areas 1
// and 2, 0x7FF00 of area 0): the tag "*/iBbbEl/*", the name and version
// text and its terminator from byte 10, then, in the word after the first
// word that holds a zero byte, the address of the section table, which
// follows at once: up to 5 entries {length in words, start address, check
// word} and a length of 0, all big-endian, within the first 252 bytes. Each
// check word makes the big-endian word sum of its section, started at the
// check word, 0xFFFFFFFF. Addresses are the area's current copy's as the
// radio sees it: 0 (area 0), 0x580000 (area 1), 0x360000 (area 2, NOR
// region 8).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace otapimage {

using Bytes = std::vector<uint8_t>;

inline constexpr char kTag[] = "*/iBbbEl/*";
inline constexpr uint32_t kTagBytes = 10;
inline constexpr uint32_t kHeaderBytes = 252;  // what the check reads
inline constexpr uint32_t kMaxSections = 5;
inline constexpr uint32_t kMaxTextWords = 11;  // words scanned for the terminator

struct Layout {
    uint32_t address;  // the current copy's address
    uint32_t header;   // the header's offset in the area
    uint32_t size;     // usable bytes
};
// Kind 0..2; false above.
bool AreaLayout(uint32_t kind, Layout* out);

struct Section {
    uint32_t offset;  // in the area
    Bytes bytes;      // a multiple of 4
};

struct Image {
    uint32_t kind = 1;
    std::string text;  // area 1: a 9-character name, '_', the version
    std::vector<Section> sections;
};

// The area's bytes from offset 0 to the end of the header or the last
// section, whichever is later (erased, 0xFF, where nothing is written); the
// header's bytes up to the table's end are written, the rest stays erased.
// False with the reason for a text, section or layout the radio would not
// accept.
bool Build(const Image& image, Bytes* area, std::string* error);

// The radio's image check over an area's bytes (offset 0 first; bytes past
// the vector read erased). False with the reason.
bool Check(uint32_t kind, const Bytes& area, std::string* why);

// Seeded filler: n bytes (n a multiple of 4 is the caller's concern).
Bytes Filler(uint32_t n, uint32_t seed);

// The check word that makes a section's word sum 0xFFFFFFFF.
uint32_t CheckWord(const Bytes& section);

// Marker states and the rule that picks the current store area (0: area 1,
// 1: area 2) from the two S-Flash markers and whether a P-Flash copy is in
// state 1.
uint8_t MarkerState(uint16_t word);
uint32_t CurrentStoreArea(uint16_t s1, uint16_t s2, bool pflashLoadReady);

// The boot bank bit of a radio-sim data folder from the text of its
// "bootbank" file: the bank (0 or 1), and while a flip is under way the
// bank it goes to and the region 8 and 9 marker states that confirm it;
// the flip counts once the NOR markers (words m8, m9) are in those states.
// True: bank 1 (area 1's current copy at 0xAC0000, else 0x580000).
bool BootBank(const std::string& text, uint16_t m8, uint16_t m9);

}  // namespace otapimage
