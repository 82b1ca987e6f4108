// The codeword coder (see the header). The check register runs bit-serially;
// the syndrome table of every single-bit and adjacent two-bit error is built
// at compile time from the generator and checked there to be sorted and free
// of duplicates, and no error in two separated bits may meet one of its
// syndromes.
#include "signalling/codeword/sig_codeword.h"

#include <algorithm>
#include <array>

#include "mpt1327/stack/mpt_kinds.h"
#include "trunking/core/trk_state.h"

namespace {

constexpr uint32_t kInfoBits = 48;
constexpr uint32_t kFedBits = 63;  // information and check bits; not the parity bit
constexpr uint32_t kInvertedBit = 62;

// One step of the check register (15 bits).
constexpr uint16_t Step(uint16_t reg, uint32_t bit) {
    const uint32_t feedback = bit ^ (reg >> 14 & 1u);
    reg = static_cast<uint16_t>(reg << 1 & 0x7FFF);
    if (feedback != 0) reg ^= SIG_CODEWORD_GENERATOR;
    return reg;
}

constexpr uint32_t Bit(const uint8_t* bytes, uint32_t n) { return bytes[n / 8] >> (7 - n % 8) & 1u; }

constexpr uint32_t Parity16(uint32_t v) {
    v ^= v >> 8;
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return v & 1u;
}

// The check field from the register and the parity of the data bits.
constexpr uint16_t Field(uint16_t reg, uint32_t data_parity) {
    const auto field = static_cast<uint16_t>((reg << 1) ^ 0x0002);
    return static_cast<uint16_t>(field | (data_parity ^ Parity16(field)));
}

// The remainder that an error in bit n alone leaves in the decoder's
// register (linear: the valid codeword's own contribution is zero).
constexpr uint16_t ErrorRemainder(uint32_t n) {
    uint16_t reg = 0;
    for (uint32_t i = 0; i < kFedBits; ++i) reg = Step(reg, i == n ? 1u : 0u);
    return reg;
}

constexpr SIG_CodewordSyndromeEntry Entry(uint16_t syndrome, uint32_t first, uint32_t second, bool pair) {
    SIG_CodewordSyndromeEntry e{syndrome, static_cast<uint8_t>(first / 8),
                                static_cast<uint8_t>(0x80u >> (first % 8)), 0, 0};
    if (pair) {
        e.byte2 = static_cast<uint8_t>(second / 8);
        e.mask2 = static_cast<uint8_t>(0x80u >> (second % 8));
    }
    return e;
}

// The remainder of an error in each bit (the parity bit, 63, leaves none).
constexpr std::array<uint16_t, 64> BuildRemainders() {
    std::array<uint16_t, 64> rem{};
    for (uint32_t n = 0; n < kFedBits; ++n) rem[n] = ErrorRemainder(n);
    return rem;
}

constexpr auto kRemainders = BuildRemainders();

constexpr std::array<SIG_CodewordSyndromeEntry, SIG_CODEWORD_SYNDROMES> BuildSyndromes() {
    const auto& rem = kRemainders;
    std::array<SIG_CodewordSyndromeEntry, SIG_CODEWORD_SYNDROMES> t{};
    uint32_t i = 0;
    for (uint32_t n = 0; n < 64; ++n) t[i++] = Entry(static_cast<uint16_t>(0x8000 | rem[n]), n, 0, false);
    for (uint32_t n = 0; n + 1 < 64; ++n) t[i++] = Entry(static_cast<uint16_t>(rem[n] ^ rem[n + 1]), n, n + 1, true);
    std::sort(t.begin(), t.end(), [](const auto& a, const auto& b) { return a.syndrome < b.syndrome; });
    return t;
}

constexpr auto kSyndromes = BuildSyndromes();

constexpr const SIG_CodewordSyndromeEntry* Find(uint16_t syndrome) {
    const auto it = std::lower_bound(kSyndromes.begin(), kSyndromes.end(), syndrome,
                                     [](const auto& e, uint16_t s) { return e.syndrome < s; });
    return it != kSyndromes.end() && it->syndrome == syndrome ? &*it : nullptr;
}

constexpr bool SyndromesDistinct() {
    for (uint32_t i = 1; i < SIG_CODEWORD_SYNDROMES; ++i) {
        if (kSyndromes[i - 1].syndrome >= kSyndromes[i].syndrome) return false;
    }
    return true;
}
static_assert(SyndromesDistinct(), "the syndromes must be sorted and distinct");

// Two separated bit errors: zero parity, so never a single-bit syndrome;
// their remainder must be neither zero nor an adjacent pair's.
constexpr bool SeparatedPairsRejected() {
    for (uint32_t a = 0; a < 64; ++a) {
        for (uint32_t b = a + 2; b < 64; ++b) {
            const auto s = static_cast<uint16_t>(kRemainders[a] ^ kRemainders[b]);
            if (s == 0 || Find(s) != nullptr) return false;
        }
    }
    return true;
}
static_assert(SeparatedPairsRejected(), "two separated errors must not look correctable");

constexpr uint32_t R = SIG_CLASS_RX, T = SIG_CLASS_TX, CC = SIG_CLASS_CONTROL, TC = SIG_CLASS_TRAFFIC;
constexpr uint32_t CM = SIG_CLASS_CONTROL_MODE;

struct Row {
    uint32_t classId, flags, traffic, control;
};
// Class rows in classifying order; row n uses descriptor n.
constexpr Row kRows[SIG_CODEWORD_CLASS_ROWS] = {
    {1, R | CC, 0, CM},      {1, R | CC, 0, CM},       {2, R | CC | TC, 0, 0},   {24, R | T | CC, 0, 0},
    {3, R | CC, 0, 0},       {4, R | T | CC | TC, 0, 0}, {5, R | CC | TC, 0, 0}, {9, R | CC | TC, 0, 0},
    {31, R | TC, 1, 0},      {10, R | CC | TC, 0, 0},  {11, R | CC | TC, 1, 0},  {6, R | CC, 0, 0},
    {7, R | CC | TC, 0, 0},  {8, R | CC | TC, 0, 0},   {12, R | CC, 0, 0},       {13, R | TC, 1, 0},
    {13, T | TC, 0, 0},      {14, R | TC, 1, 0},       {15, R | CC, 0, 0},       {16, R | CC, 0, 0},
    {17, R | CC, 0, 0},      {18, R | CC, 0, 0},       {19, R | CC, 0, 0},       {20, R | CC, 0, 0},
    {21, R | CC, 0, 0},      {21, R | CC, 0, 0},       {25, R | CC, 0, 0},       {26, R | CC, 0, 0},
    {27, R | T | TC, 1, 0},  {28, R | T | TC, 1, 0},   {29, R | T | TC, 1, 0},   {30, R | T | TC, 1, 0},
    {32, T | CC, 0, 0},      {33, T | CC, 0, 0},       {34, T | CC, 0, 0},       {35, T | CC, 0, 0},
    {36, T | CC, 0, 0},      {37, T | CC, 0, 0},       {38, T | CC, 0, 0},       {39, T | CC, 0, 0},
    {40, T | CC, 0, 0},      {41, T | CC, 0, 0},       {42, T | CC, 0, 0},       {43, T | CC | TC, 0, 0},
    {44, T | CC, 0, 0},
};

// The rows with their descriptors' 32-bit addresses (set up once, before
// any task runs).
struct ClassTable {
    SIG_CodewordClass rows[SIG_CODEWORD_CLASS_ROWS];
    ClassTable() {
        for (uint32_t i = 0; i < SIG_CODEWORD_CLASS_ROWS; ++i) {
            rows[i] = SIG_CodewordClass{kRows[i].classId, kRows[i].flags, kRows[i].traffic, kRows[i].control,
                                        &MPT_CodewordDescriptors[i].match};
        }
    }
};
const ClassTable g_classes;

bool Matches(const SIG_CodewordMatch& m, const uint8_t* info) {
    for (uint32_t i = 0; i < 6; ++i) {
        if ((info[i] & m.mask[i]) != m.pattern[i]) return false;
    }
    return true;
}

}  // namespace

extern "C" {

uint16_t SIG_CodewordCheckBits(const uint8_t* data) {
    uint16_t reg = 0;
    uint32_t parity = 0;
    for (uint32_t n = 0; n < kInfoBits; ++n) {
        const uint32_t b = Bit(data, n);
        reg = Step(reg, b);
        parity ^= b;
    }
    return Field(reg, parity);
}

uint16_t SIG_CheckWordCrc15(const uint16_t* words, uint16_t count) {
    uint16_t reg = 0;
    uint32_t parity = 0;
    for (uint32_t w = 0; w < count; ++w) {
        for (int n = 15; n >= 0; --n) {
            const uint32_t b = words[w] >> n & 1u;
            reg = Step(reg, b);
            parity ^= b;
        }
    }
    return Field(reg, parity);
}

uint32_t SIG_CodewordDecode(uint8_t* codeword) {
    uint16_t reg = 0;
    uint32_t ones = Bit(codeword, 63);
    for (uint32_t n = 0; n < kFedBits; ++n) {
        const uint32_t b = Bit(codeword, n);
        ones ^= b;
        reg = Step(reg, n == kInvertedBit ? b ^ 1u : b);
    }
    const auto syndrome = static_cast<uint16_t>(ones << 15 | reg);
    if (syndrome == 0) return SIG_DECODE_VALID;
    const SIG_CodewordSyndromeEntry* e = Find(syndrome);
    if (e == nullptr) return SIG_DECODE_FAILED;
    codeword[e->byte1] ^= e->mask1;
    codeword[e->byte2] ^= e->mask2;
    return SIG_DECODE_CORRECTED;
}

const SIG_CodewordClass* SIG_CodewordClassify(const uint8_t* info) {
    const SIG_CodewordClass* row = nullptr;
    for (const SIG_CodewordClass& r : g_classes.rows) {
        if ((r.flags & SIG_CLASS_RX) != 0 && Matches(*r.descriptor, info)) {
            row = &r;
            break;
        }
    }
    if (row == nullptr) return nullptr;
    if (TRK_IsOnControlChannel()) {
        if ((row->flags & SIG_CLASS_CONTROL) == 0) return nullptr;
        if ((MPT_CcFilterFlag & 1u) != 0 && (row->controlModeWord & SIG_CLASS_CONTROL_MODE) == 0) return nullptr;
    } else {
        if ((row->flags & SIG_CLASS_TRAFFIC) == 0) return nullptr;
        if ((MPT_TcFilterFlag & 1u) != 0 && row->trafficModeWord == 0) return nullptr;
    }
    return row;
}

const SIG_CodewordSyndromeEntry* SIG_CodewordSyndromeTable(void) { return kSyndromes.data(); }
const SIG_CodewordClass* SIG_CodewordClassTable(void) { return g_classes.rows; }
}
