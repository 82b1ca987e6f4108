// Helpers for the tone-sequence tests: a parameter block with chosen
// values, the encoder record's entries read back, and the reports seen.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "signalling/tones/toneseq.h"
#include "system/be_bytes.h"
#include "system/syserr.h"

namespace tonetest {

// With the defaults no flag or option bit is set, so a test names just the fields it wants to
// differ.
struct BlockValues {
    uint16_t digit_time = 70, digit_spacing = 70;
    uint8_t group_digit = 10, repeat_digit = 14;
    bool plain_group = false;
    uint16_t multiplier = 1;
    uint16_t code_tone_time = 300;
    uint32_t tx_tone = 5;
    bool prefix_option = false;
    bool count_mute = false;
    uint8_t mute_count = 0, identity_length = 0;
    uint16_t window = 0;
    bool long_match = false, late_mismatch = false, class4 = false, group_report = false;
    bool receive_tone = false;
};

// The block starts as zeros, so bytes that no field covers stay 0. Wider fields go in high byte
// first: the default code_tone_time of 300 is stored as 01 2C.
inline std::vector<uint8_t> Block(const BlockValues& v) {
    using namespace toneseq_block;
    std::vector<uint8_t> b(TONESEQ_BLOCK_BYTES, 0);
    be::Put16(&b[kDigitTime], v.digit_time);
    be::Put16(&b[kDigitSpacing], v.digit_spacing);
    b[kGroupDigit] = v.group_digit;
    b[kRepeatDigit] = v.repeat_digit;
    // The shift binds before the OR, so receive_tone adds 0x40 | 6 = 0x46, and together with
    // plain_group the byte is 0xC6.
    b[kFlags] = static_cast<uint8_t>((v.plain_group ? 0x80 : 0) | (v.receive_tone ? 0x40 | 3 << 1 : 0));
    be::Put16(&b[kMultiplier], v.multiplier);
    // Bit 0 follows from the multiplier and has no field of its own: multiplier 2 with
    // prefix_option gives 0x81, while 0 or 1 leaves the bit clear.
    b[kOptions] = static_cast<uint8_t>((v.prefix_option ? 0x80 : 0) | (v.group_report ? 0x40 : 0) |
                                       (v.multiplier > 1 ? 1 : 0));
    b[kClass4] = v.class4 ? 1 : 0;
    b[kMuteFlags] = v.count_mute ? 1 : 0;
    b[kMuteCount] = v.mute_count;
    b[kIdentityLength] = v.identity_length;
    be::Put16(&b[kWindow], v.window);
    b[kLongMatch] = v.long_match ? 1 : 0;
    b[kLateMismatch] = v.late_mismatch ? 1 : 0;
    be::Put32(&b[kTxTone], v.tx_tone);
    be::Put16(&b[kCodeToneTime], v.code_tone_time);
    return b;
}

inline void Load(const BlockValues& v = {}) {
    // The bytes live in this local vector, so the pointer handed on is valid only until Load
    // returns.
    const std::vector<uint8_t> b = Block(v);
    TONESEQ_LoadParams(b.data());
}

// The record's entries as "code/duration" (entry count from word 41).
inline std::vector<std::string> Entries(const uint8_t* rec) {
    std::vector<std::string> out;
    const uint32_t n = be::Get16(rec + 82);
    // The second bound keeps a wrong count in the record from running past the entry area.
    for (uint32_t i = 0; i < n && i < TONESEQ_ENCODER_ENTRIES; ++i) {
        // Two entries share a 16-bit word, the low byte first: entries 0, 1, 2, 3 are at bytes 1,
        // 0, 3, 2.
        const uint8_t e = rec[2 * (i / 2) + (i % 2 == 0 ? 1 : 0)];
        // The low five bits are the code and the top three pick a duration: 0x25 is code 5 with
        // the duration at rec + 68. The highest index, 7, reads rec + 80, just before the count.
        out.push_back(std::to_string(e & 0x1F) + "/" + std::to_string(be::Get16(rec + 66 + 2 * (e >> 5))));
    }
    return out;
}

inline std::vector<uint16_t> Durations(const uint8_t* rec) {
    std::vector<uint16_t> out;
    for (uint32_t i = 0; i < TONESEQ_ENCODER_DURATIONS; ++i) {
        const uint16_t d = be::Get16(rec + 66 + 2 * i);
        // Zero durations are dropped, so a position in the result need not be the index that an
        // entry refers to.
        if (d != 0) out.push_back(d);
    }
    return out;
}

inline TONESEQ_TxList List(std::vector<std::pair<uint32_t, uint32_t>> digits) {
    TONESEQ_TxList l{};
    for (const auto& [code, kind] : digits) {
        l.digits[l.count] = code;
        l.kinds[l.count] = kind;
        ++l.count;
    }
    // The end mark is not included in count but takes a slot, so digits needs room for one more
    // than the pairs given. An empty list has the mark at index 0.
    l.digits[l.count] = TONE_END;
    return l;
}

// Seen appends here and Count only reads, so codes from earlier tests stay until a test clears the
// vector.
inline std::vector<uint32_t> g_codes;
inline void Seen(const SYSERR_EarlyReport* r) { g_codes.push_back(r->code); }
inline size_t Count(uint32_t code) {
    size_t n = 0;
    for (uint32_t c : g_codes) n += c == code ? 1 : 0;
    return n;
}

}  // namespace tonetest
