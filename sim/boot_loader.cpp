// The boot loader's bank marker rules (see the header).
#include "sim/boot_loader.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <vector>

#include "sim/supervisor.h"

namespace sim {

namespace {

// Decides before a boot which copy of the code runs, by moving marker states in the NOR and serial
// flash files and flipping a stored bank bit. A flash file is read whole into an Image, edited in
// memory by a rule and put back by Store if it changed. A bank flip spans two files, so its order
// is fixed: pending bank line, NOR file, settled bank line. Settle must run before the P-Flash
// rule, because it compares the markers on file with those the pending line named.
constexpr uint32_t kRegion8 = 0x360000;
constexpr uint32_t kRegion9 = 0x3B0000;
constexpr uint32_t kSectorBytes = 0x10000;
constexpr uint32_t kCodeBytes = 4 * kSectorBytes;
// The marker sits in sector 4 of its region, past the 0x40000 bytes of code, so swapping the code
// leaves it in place and erasing its sector leaves the code alone.
constexpr uint32_t kPFlashMarker = 0x4FFFC;
constexpr uint32_t kStoreAreas[2] = {0x80000, 0x100000};
constexpr uint32_t kStoreAreaBytes = 0x80000;

struct Image {
    std::string path;
    std::vector<uint8_t> bytes;
    bool changed = false;
};

bool Load(const std::string& path, Image& image) {
    image.path = path;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    image.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The copy written beside the file, then renamed over it.
bool Store(const Image& image, std::string& error) {
    // An untouched image is not rewritten. This also covers a NOR file that failed to load, as its
    // changed flag is still false.
    if (!image.changed) return true;
    const std::string temp = image.path + ".loader";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
        out.flush();
        if (!out) {
            error = "cannot write " + temp;
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, image.path, ec);
    if (ec) {
        error = "cannot replace " + image.path + ": " + ec.message();
        return false;
    }
    return true;
}

// The sum is taken in 64 bits so that it cannot wrap. An empty image fails the test, which makes
// the rules skip it; ReadWord has no check of its own and relies on this one.
bool Holds(const Image& image, uint32_t address, uint32_t length) {
    return uint64_t{address} + length <= image.bytes.size();
}

uint16_t ReadWord(const Image& image, uint32_t address) {
    return static_cast<uint16_t>((image.bytes[address] << 8) | image.bytes[address + 1]);
}

// Programs the marker at address to state: rising states clear bits; a
// falling one erases the sector that holds the marker first.
void SetMarker(Image& image, uint32_t address, uint32_t sectorBase, uint8_t state) {
    const uint16_t old = ReadWord(image, address);
    const uint16_t word = MarkerWord(state);
    // A 1 wanted where the flash holds a 0 calls for an erase. From state 4 to 5, 0xFFF0 & 0xFFE0
    // equals 0xFFE0, so bits are just cleared; from 9 to 3, 0xFE00 & 0xFFF8 is 0xFE00, not 0xFFF8,
    // so the sector is filled with 0xFF first.
    if ((old & word) != word) {
        std::fill(image.bytes.begin() + sectorBase, image.bytes.begin() + sectorBase + kSectorBytes, 0xFF);
    }
    const uint16_t now = static_cast<uint16_t>(ReadWord(image, address) & word);
    image.bytes[address] = static_cast<uint8_t>(now >> 8);
    image.bytes[address + 1] = static_cast<uint8_t>(now);
    image.changed = true;
}

// Swaps sectors 0 to 3 and leaves both markers where they are, so the caller has to set them to
// match the new contents.
void SwapCode(Image& nor) {
    std::swap_ranges(nor.bytes.begin() + kRegion8, nor.bytes.begin() + kRegion8 + kCodeBytes,
                     nor.bytes.begin() + kRegion9);
    nor.changed = true;
}

// The P-Flash rules: whether the bank bit flips.
bool PFlashRule(Image& nor, std::ostream& log) {
    const uint32_t a8 = kRegion8 + kPFlashMarker;
    const uint32_t a9 = kRegion9 + kPFlashMarker;
    if (!Holds(nor, kRegion9 + kPFlashMarker, 2)) return false;
    const uint8_t m8 = MarkerState(ReadWord(nor, a8));
    const uint8_t m9 = MarkerState(ReadWord(nor, a9));
    const uint32_t s8 = kRegion8 + 4 * kSectorBytes;
    const uint32_t s9 = kRegion9 + 4 * kSectorBytes;
    // Tested before m8, so a freshly loaded copy wins over a trial still in progress. The swap
    // brings it into region 8, where m8 starts its trial at 4.
    if (m9 == 2) {
        SwapCode(nor);
        SetMarker(nor, a8, s8, 4);
        SetMarker(nor, a9, s9, 8);
        log << "boot loader: P-Flash: loaded copy started (m8 4, m9 8, bank flipped)" << std::endl;
        return true;
    }
    // The start is counted before the firmware runs: m8 goes from 4 to 5 on the second start and
    // to 6 on the third. A later boot that still finds 6 goes back to the backup.
    if (m8 == 4 || m8 == 5) {
        SetMarker(nor, a8, s8, static_cast<uint8_t>(m8 + 1));
        log << "boot loader: P-Flash: provisional start " << (m8 - 2) << " (m8 " << (m8 + 1) << ")" << std::endl;
        return false;
    }
    if (m8 == 6 || m8 == 9) {
        SwapCode(nor);
        SetMarker(nor, a8, s8, 3);
        SetMarker(nor, a9, s9, m8 == 6 ? 10 : 9);
        log << "boot loader: P-Flash: " << (m8 == 6 ? "trial unaccepted" : "copy discarded")
            << ", back to the backup copy (m8 3, m9 " << (m8 == 6 ? 10 : 9) << ", bank flipped)" << std::endl;
        return true;
    }
    return false;
}

void SFlashRule(Image& sf, std::ostream& log) {
    uint32_t marker[2];
    uint8_t state[2];
    for (int i = 0; i < 2; ++i) {
        // Area 1's marker falls at 0xFFFFC and area 2's at 0x17FFFC. Both must be in the file
        // before either is changed.
        marker[i] = kStoreAreas[i] + kStoreAreaBytes - 4;
        if (!Holds(sf, marker[i], 2)) return;
        state[i] = MarkerState(ReadWord(sf, marker[i]));
    }
    const auto sector = [](uint32_t address) { return address & ~(kSectorBytes - 1); };
    for (int i = 0; i < 2; ++i) {
        if (state[i] != 2) continue;
        SetMarker(sf, marker[i], sector(marker[i]), 4);
        SetMarker(sf, marker[1 - i], sector(marker[1 - i]), 8);
        log << "boot loader: S-Flash: area " << (i + 1) << " loaded, started (4), area " << (2 - i)
            << " backup (8)" << std::endl;
        // state[] still holds the values read at the start. Without this return the next loop
        // could step the other area from its old 4 or 5 and undo the 8 just set.
        return;
    }
    for (int i = 0; i < 2; ++i) {
        if (state[i] != 4 && state[i] != 5) continue;
        SetMarker(sf, marker[i], sector(marker[i]), static_cast<uint8_t>(state[i] + 1));
        log << "boot loader: S-Flash: area " << (i + 1) << " provisional start (" << (state[i] + 1) << ")"
            << std::endl;
        return;
    }
    for (int i = 0; i < 2; ++i) {
        if (state[i] != 6) continue;
        SetMarker(sf, marker[i], sector(marker[i]), 10);
        log << "boot loader: S-Flash: area " << (i + 1) << " trial unaccepted (10)" << std::endl;
        return;
    }
}

}  // namespace

// State n clears the low n bits: 4 gives 0xFFF0 and 10 gives 0xFC00. A higher state keeps the
// zeros of a lower one, which lets SetMarker move up without an erase.
uint16_t MarkerWord(uint8_t state) {
    if (state == 0) return 0xFFFF;
    return static_cast<uint16_t>(0xFFFF & ~((1u << (state - 1)) | ((1u << (state - 1)) - 1)));
}

// Scans down from bit 9, so the highest zero decides: in 0xFFF0 it is bit 3, which gives 4. Bits
// 10 to 15 are ignored.
uint8_t MarkerState(uint16_t word) {
    for (int bit = 9; bit >= 0; --bit) {
        if ((word & (1u << bit)) == 0) return static_cast<uint8_t>(bit + 1);
    }
    return 0;
}

namespace {

// The bank file: "B" settled, or "B N M8 M9" while a flip is under way:
// bank N once the NOR file holds markers M8 and M9, else still B.
struct BankFile {
    int bank = 0;
    int next = -1;
    int m8 = -1;
    int m9 = -1;
};

BankFile ReadBankFile(const std::string& data_dir) {
    BankFile f;
    std::ifstream in(std::filesystem::path(data_dir) / kBootBankFileName);
    if (!(in >> f.bank)) return BankFile{};
    // A settled file has one number, so this read fails and next becomes -1. A line cut short of
    // four numbers counts as settled too.
    if (!(in >> f.next >> f.m8 >> f.m9)) f.next = -1;
    f.bank = f.bank == 1 ? 1 : 0;
    return f;
}

bool WriteBankFile(const std::string& data_dir, const std::string& text, std::string& error) {
    const std::filesystem::path path = std::filesystem::path(data_dir) / kBootBankFileName;
    const std::filesystem::path temp = path.string() + ".loader";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << text << '\n';
        out.flush();
        if (!out) {
            error = "cannot write " + temp.string();
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        error = "cannot replace " + path.string();
        return false;
    }
    return true;
}

// The bank bit with a flip under way settled against the NOR markers.
bool Settle(const std::string& data_dir, const Image& nor, bool& bank, std::string& error) {
    const BankFile f = ReadBankFile(data_dir);
    bank = f.bank == 1;
    if (f.next < 0) return true;
    // With "0 1 4 8" on file, markers 4 and 8 show that the NOR file was replaced, and bank 1
    // holds. Other markers, or no NOR file, leave bank 0. Either way the file is then rewritten as
    // settled.
    if (Holds(nor, kRegion9 + kPFlashMarker, 2) && MarkerState(ReadWord(nor, kRegion8 + kPFlashMarker)) == f.m8 &&
        MarkerState(ReadWord(nor, kRegion9 + kPFlashMarker)) == f.m9) {
        bank = f.next == 1;
    }
    return WriteBankFile(data_dir, bank ? "1" : "0", error);
}

}  // namespace

// During a pending flip this gives the bank from before it; ApplyBootLoaderRules has to run first
// for a settled answer.
bool ReadBootBank(const std::string& data_dir) { return ReadBankFile(data_dir).bank == 1; }

bool WriteBootBank(const std::string& data_dir, bool bank, std::string& error) {
    return WriteBankFile(data_dir, bank ? "1" : "0", error);
}

bool ApplyBootLoaderRules(const std::string& data_dir, std::ostream& log, std::string& error) {
    const std::filesystem::path dir(data_dir);
    Image nor;
    const bool haveNor = Load((dir / kNorFileName).string(), nor);
    bool bank = false;
    if (!Settle(data_dir, nor, bank, error)) return false;
    if (haveNor && PFlashRule(nor, log)) {
        // The flip is noted first with the markers that confirm it; the NOR
        // file then changes in one rename. A kill in between leaves the old
        // markers, so the old bank stands and the rule applies again.
        const int m8 = MarkerState(ReadWord(nor, kRegion8 + kPFlashMarker));
        const int m9 = MarkerState(ReadWord(nor, kRegion9 + kPFlashMarker));
        const std::string pending = std::to_string(bank ? 1 : 0) + " " + std::to_string(bank ? 0 : 1) + " " +
                                    std::to_string(m8) + " " + std::to_string(m9);
        if (!WriteBankFile(data_dir, pending, error) || !Store(nor, error)) return false;
        if (!Settle(data_dir, nor, bank, error)) return false;
        log << "boot loader: boot bank " << (bank ? 1 : 0) << std::endl;
    } else if (!Store(nor, error)) {
        return false;
    }
    Image sf;
    if (Load((dir / kSerialFlashFileName).string(), sf)) {
        SFlashRule(sf, log);
        if (!Store(sf, error)) return false;
    }
    return true;
}

}  // namespace sim
