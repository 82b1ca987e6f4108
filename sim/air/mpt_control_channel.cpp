// The scripted MPT1327 control channel (see the header for the air-file form).
#include "sim/air/mpt_control_channel.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <tuple>
#include <utility>

#include "sim/air/air_text.h"

namespace sim {
using namespace airtext;

namespace {

// The information part of a 64-bit codeword is kept in the low 48 bits of a uint64_t, first sent
// bit in bit 47. The 16 check bits are added only when a codeword is encoded for the air.
constexpr uint64_t kField48 = (uint64_t{1} << 48) - 1;
// x^15 + x^14 + x^13 + x^11 + x^4 + x^2 + 1
constexpr uint64_t kGenerator = 0xE815;
// Alternating bits, used in two places: as the last 16 information bits of a CCSC and as the first
// word of a traffic burst. The name lookup also tells a downlink CCSC from a data codeword by
// them.
constexpr uint16_t kPreamble = 0xAAAA;

// The place of a field of width w from bit pos (1 = first sent of 48).
constexpr int Shift(int pos, int width) { return 49 - pos - width; }
// Positions count from 1 at the first bit sent, so position 2 with width 7 is shifted left by 49 -
// 2 - 7 = 40 and gives 0x7F0000000000. A field must end by position 48, or the shift goes
// negative.
constexpr uint64_t FieldMask(int pos, int width) {
    return (width >= 64 ? ~uint64_t{0} : ((uint64_t{1} << width) - 1)) << Shift(pos, width);
}
// A value wider than its field loses its high bits and leaves the neighbouring fields alone. The
// ALOHA channel field relies on it: channel 37 (binary 100101) put into 4 bits becomes 5.
uint64_t Put(uint64_t field, int pos, int width, uint64_t value) {
    const uint64_t mask = FieldMask(pos, width);
    return (field & ~mask) | ((value << Shift(pos, width)) & mask);
}
uint64_t Get(uint64_t field, int pos, int width) {
    return (field & FieldMask(pos, width)) >> Shift(pos, width);
}

// ---- message families and their fields
enum class Family {
    kAloha, kAck, kAhoy, kGtc, kMark, kMaint, kClear, kMove, kBcast, kBcastReg, kHead, kSamis, kSithn, kDackdn, kSackdn,
    kData
};

// Places may overlap within a family, so a table is a list of ways to read the bits and not a
// partition of the codeword. Keys are what scripts write and what descriptions print.
struct FieldDef {
    const char* key;
    uint8_t pos;
    uint8_t width;
};

constexpr FieldDef kAlohaFields[] = {{"prefix", 2, 7}, {"ident1", 9, 13}, {"chan", 31, 4},
                                     {"wait", 35, 3},  {"m", 40, 5},      {"n", 45, 4}};
constexpr FieldDef kAckFields[] = {
    {"prefix", 2, 7}, {"ident1", 9, 13}, {"ident2", 31, 13}, {"qual", 44, 1}, {"n", 45, 4}};
// These places overlap: status covers bits 44 to 48, which d, b45, b46, b47 and ad name singly,
// and slots covers the last three of them. MptDescribeCodeword picks the reading that fits the
// message.
constexpr FieldDef kAhoyFields[] = {{"prefix", 2, 7}, {"ident1", 9, 13}, {"ident2", 31, 13}, {"d", 44, 1},
                                    {"status", 44, 5}, {"slots", 46, 3},  {"e", 48, 1},       {"b45", 45, 1},
                                    {"b46", 46, 1},    {"b47", 47, 1},    {"ad", 48, 1}};
// Ident 2 lies at 34 here and at 31 in the acknowledgements and AHOYs, because the 10-bit channel
// number comes before it. FamilyDef::ident2_pos carries that difference to MptCcMessage::Build.
constexpr FieldDef kGtcFields[] = {{"prefix", 2, 7},  {"ident1", 9, 13}, {"d", 23, 1},
                                   {"chan", 24, 10}, {"ident2", 34, 13}, {"n", 47, 2}};
constexpr FieldDef kMarkFields[] = {{"chan", 2, 4}, {"sys", 7, 15}};
constexpr FieldDef kMaintFields[] = {{"prefix", 2, 7}, {"ident1", 9, 13}, {"chan", 31, 10}, {"oper", 41, 3}};
constexpr FieldDef kClearFields[] = {{"chan", 2, 10}, {"rchan", 12, 10}};
constexpr FieldDef kMoveFields[] = {
    {"prefix", 2, 7}, {"ident1", 9, 13}, {"chan", 31, 10}, {"m", 41, 5}, {"k", 48, 1}};
constexpr FieldDef kBcastFields[] = {{"sysdef", 2, 5}, {"sys", 7, 15}, {"chan", 31, 10}};
// The registration parameters: the number of areas a radio keeps registered
// (0 = unchanged) and whether registration is needed before calls (1).
constexpr FieldDef kBcastRegFields[] = {{"sys", 7, 15}, {"areas", 35, 2}, {"reg", 37, 1}};
// The short-data header: its own prefix and ident 1, the number of data
// codewords after it, the second address.
constexpr FieldDef kHeadFields[] = {
    {"prefix", 2, 7}, {"ident1", 9, 13}, {"len", 27, 2}, {"prefix2", 29, 7}, {"ident2", 36, 13}};
// What radios send as a single-address message (the serial-number answer
// to an AHYC among them): only its first fields are named.
constexpr FieldDef kSamisFields[] = {{"prefix", 2, 7}, {"ident1", 9, 13}, {"func", 28, 3}};
// Standard data on traffic channels: the header, the whole-message answer
// and the selective answer, each with the call's 10-bit data address.
constexpr FieldDef kSithnFields[] = {{"addr", 2, 10}, {"first", 12, 10}, {"alt", 35, 1},
                                     {"last", 36, 6}, {"count", 42, 6},  {"ans", 48, 1}};
constexpr FieldDef kDackdnFields[] = {{"addr", 2, 10}, {"code", 45, 4}};
constexpr FieldDef kSackdnFields[] = {{"addr", 2, 10}, {"map", 30, 19}};
constexpr FieldDef kDataFields[] = {{"payload", 2, 47}};

// The mask serves twice: a codeword is named by comparing its masked bits with a name's base, and
// a script pattern starts from the mask and adds the fields it gives. An ident2_pos of 0 means
// that the family takes no second ident from a heard message.
struct FamilyDef {
    Family family;
    const FieldDef* fields;
    size_t count;
    uint64_t mask;  // the bits that tell the family and function
    bool idents;    // prefix and ident1 at 2/7 and 9/13
    uint8_t ident2_pos;
};

// The array is taken by reference so that its length is deduced, and the stored count cannot drift
// from the field table.
template <size_t N>
constexpr FamilyDef Def(Family f, const FieldDef (&fields)[N], uint64_t mask, bool idents, uint8_t ident2) {
    return FamilyDef{f, fields, N, mask, idents, ident2};
}

constexpr uint64_t kAddressMask = 0x800007FC0000;  // bit 1, bit 22, category, type, function
constexpr uint64_t kSysdefMask = 0x7C0000000000;   // a broadcast's SYSDEF, bits 2-6
constexpr uint64_t kFunctionMask = uint64_t{7} << 18;
// A mask must leave out the bits that the family uses as fields. HEAD stops before bit 27 because
// its len field takes bits 27 and 28, and SAMIS stops before bit 28, where func begins.
const FamilyDef kFamilies[] = {
    Def(Family::kAloha, kAlohaFields, kAddressMask, true, 0),
    Def(Family::kAck, kAckFields, kAddressMask, true, 31),
    Def(Family::kAhoy, kAhoyFields, kAddressMask, true, 31),
    Def(Family::kGtc, kGtcFields, 0x800004000000, true, 34),
    Def(Family::kMark, kMarkFields, kAddressMask, false, 0),
    Def(Family::kMaint, kMaintFields, kAddressMask, true, 0),
    // A CLEAR's last 12 bits are fixed (0xAAA).
    Def(Family::kClear, kClearFields, kAddressMask | 0xFFF, false, 0),
    Def(Family::kMove, kMoveFields, kAddressMask, true, 0),
    Def(Family::kBcast, kBcastFields, kAddressMask, false, 0),
    Def(Family::kBcastReg, kBcastRegFields, kAddressMask | kSysdefMask, false, 0),
    Def(Family::kHead, kHeadFields, 0x800007C00000, true, 36),
    Def(Family::kSamis, kSamisFields, 0x800007E00000, true, 0),
    Def(Family::kSithn, kSithnFields, 0x800007E00000, false, 0),
    Def(Family::kDackdn, kDackdnFields, kAddressMask, false, 0),
    Def(Family::kSackdn, kSackdnFields, 0x800007E00000, false, 0),
    Def(Family::kData, kDataFields, 0x800000000000, false, 0),
};

// Each enumerator of Family has a row in the table, so the final return only satisfies the
// compiler. A new family needs its row, or it would be handled as an ALOHA.
const FamilyDef& FamilyOf(Family f) {
    for (const FamilyDef& d : kFamilies) {
        if (d.family == f) return d;
    }
    return kFamilies[0];
}

// An address codeword other than a GTC: category 0, type, function.
constexpr uint64_t Address(unsigned type, unsigned func) {
    // The category bits stay 0. For type 2, function 5 the result is 0x800004540000: bit 47 for an
    // address codeword, bit 26 to tell it from a GTC, 2 << 21 and 5 << 18.
    return (uint64_t{1} << 47) | (uint64_t{1} << 26) | (uint64_t{type} << 21) | (uint64_t{func} << 18);
}

// The base may hold set bits only inside its family's mask. The lookup compares the masked
// codeword with the whole base, so a stray bit would make the name unmatchable.
struct NameDef {
    const char* name;
    Family family;
    uint64_t base;
    bool uplink;  // a name of what radios send
};

// Order matters, since MptCodewordName returns the first row that fits. AHY and RQS share one
// code, as do the other AHOY and request pairs, and only the uplink flag tells them apart.
const NameDef kNames[] = {
    {"ALH", Family::kAloha, Address(0, 0), false},   {"ALHS", Family::kAloha, Address(0, 1), false},
    {"ALHD", Family::kAloha, Address(0, 2), false},  {"ALHE", Family::kAloha, Address(0, 3), false},
    {"ALHR", Family::kAloha, Address(0, 4), false},  {"ALHX", Family::kAloha, Address(0, 5), false},
    {"ALHF", Family::kAloha, Address(0, 6), false},  {"ACK", Family::kAck, Address(1, 0), false},
    {"ACKI", Family::kAck, Address(1, 1), false},    {"ACKQ", Family::kAck, Address(1, 2), false},
    {"ACKX", Family::kAck, Address(1, 3), false},    {"ACKV", Family::kAck, Address(1, 4), false},
    {"ACKE", Family::kAck, Address(1, 5), false},    {"ACKT", Family::kAck, Address(1, 6), false},
    {"ACKB", Family::kAck, Address(1, 7), false},    {"AHY", Family::kAhoy, Address(2, 0), false},
    {"AHYI", Family::kAhoy, Address(2, 1), false},   {"AHYX", Family::kAhoy, Address(2, 2), false},
    {"AHYK", Family::kAhoy, Address(2, 3), false},   {"AHYL", Family::kAhoy, Address(2, 4), false},
    {"AHYP", Family::kAhoy, Address(2, 5), false},   {"AHYQ", Family::kAhoy, Address(2, 6), false},
    {"AHYC", Family::kAhoy, Address(2, 7), false},   {"RQS", Family::kAhoy, Address(2, 0), true},
    {"RQX", Family::kAhoy, Address(2, 2), true},     {"RQT", Family::kAhoy, Address(2, 3), true},
    {"RQE", Family::kAhoy, Address(2, 4), true},     {"RQR", Family::kAhoy, Address(2, 5), true},
    {"RQQ", Family::kAhoy, Address(2, 6), true},     {"RQC", Family::kAhoy, Address(2, 7), true},
    {"GTC", Family::kGtc, uint64_t{1} << 47, false}, {"MARK", Family::kMark, Address(3, 0), false},
    {"MAINT", Family::kMaint, Address(3, 1), false}, {"CLEAR", Family::kClear, Address(3, 2) | 0xAAA, false},
    {"MOVE", Family::kMove, Address(3, 3), false},
    // The registration parameters before the broadcast they are one form of.
    {"BCAST-REG", Family::kBcastReg, Address(3, 4) | (uint64_t{3} << 42), false},
    {"BCAST", Family::kBcast, Address(3, 4), false},
    // Category 1: the short-data header (both ways) and what radios send as
    // single-address messages.
    {"HEAD", Family::kHead, 0x800004C00000, false},  {"SAMIS", Family::kSamis, 0x800004800000, true},
    // Category 5: standard data on traffic channels (both ways).
    {"SITHN", Family::kSithn, 0x800006E00000, false}, {"DACKDN", Family::kDackdn, 0x800006940000, false},
    {"SACKDN", Family::kSackdn, 0x800006C00000, false},
    {"DATA", Family::kData, 0, false},
};

// The match is exact, including upper case. Callers must handle nullptr, which also comes back for
// "CCSC" and "?", names that MptCodewordName can give but that have no row here.
const NameDef* FindName(const std::string& name) {
    for (const NameDef& n : kNames) {
        if (name == n.name) return &n;
    }
    return nullptr;
}

// ---- text helpers




bool SplitKey(const std::string& token, std::string* key, std::string* value) {
    const size_t eq = token.find('=');
    // The split is at the first '=', so a value may itself contain one. An empty key or an empty
    // value is refused.
    if (eq == std::string::npos || eq == 0 || eq + 1 == token.size()) return false;
    *key = token.substr(0, eq);
    *value = token.substr(eq + 1);
    return true;
}

// "fP.W" of a field given by place.
bool ParsePlace(const std::string& key, uint8_t* pos, uint8_t* width) {
    // The shortest form is "f1.1", hence four characters. Named fields such as "first" and "func"
    // also begin with f, but they have no dot, so they fall through to the family's table.
    if (key.size() < 4 || key[0] != 'f') return false;
    const size_t dot = key.find('.');
    if (dot == std::string::npos) return false;
    uint64_t p = 0, w = 0;
    if (!ParseUnsigned(key.substr(1, dot - 1), &p) || !ParseUnsigned(key.substr(dot + 1), &w)) return false;
    // The last test keeps the field inside the 48 bits: "f45.4" gives 49 and is taken, "f48.2"
    // gives 50 and is refused. FieldMask depends on this.
    if (p < 1 || p > 48 || w < 1 || w > 48 || p + w > 49) return false;
    *pos = static_cast<uint8_t>(p);
    *width = static_cast<uint8_t>(w);
    return true;
}

// Reads NAME field=value ... from tokens[from, to) into a message; data=
// allowed when sending. Returns "" or what was wrong.
std::string ParseMessage(const std::vector<std::string>& tokens, size_t from, size_t to, bool pattern,
                         const MptControlChannelConfig& station, MptCcMessage* msg, uint64_t* mask,
                         MptCcAnswer* counts = nullptr) {
    if (from >= to) return "a message name is missing";
    const NameDef* name = FindName(tokens[from]);
    if (name == nullptr) return "unknown message '" + tokens[from] + "'";
    // Names of what radios send are accepted in patterns only, where they describe a message to be
    // heard.
    if (name->uplink && !pattern) return "'" + tokens[from] + "' is sent by radios, not by the station";
    const FamilyDef& fam = FamilyOf(name->family);
    msg->name = name->name;
    msg->base = name->base;
    msg->has_idents = fam.idents;
    msg->ident2_pos = fam.ident2_pos;
    *mask = fam.mask;
    // The limit counts data= and octets= codewords together. A SITHN may carry 19, the same number
    // that the constructor lets a traffic uplink collect after a heard one.
    const size_t max_data = name->family == Family::kSithn ? 19 : 4;
    for (size_t i = from + 1; i < to; ++i) {
        std::string key, value;
        if (!SplitKey(tokens[i], &key, &value)) return "'" + tokens[i] + "' is not key=value";
        if (key == "octets") {
            if (pattern || name->family != Family::kSithn) return "octets= only in a SITHN sent";
            std::string hex = value.rfind("0x", 0) == 0 ? value.substr(2) : value;
            std::vector<uint8_t> bytes;
            for (size_t k = 0; k < hex.size(); k += 2) {
                uint64_t b = 0;
                // Two digits are read at a time, and an odd digit at the end fails here because k
                // + 1 runs past the text.
                if (k + 1 >= hex.size() || !ParseUnsigned("0x" + hex.substr(k, 2), &b))
                    return "octets= takes whole bytes in hex: '" + tokens[i] + "'";
                bytes.push_back(static_cast<uint8_t>(b));
            }
            int last = 0;
            const std::vector<uint64_t> words = MptStandardDataCodewords(bytes, &last);
            // The empty test catches a bare "0x". With 47 bits per codeword, 111 bytes (888 bits)
            // still fit in 19 codewords, with 42 bits in the last, while 112 bytes would need 20
            // and are refused.
            if (bytes.empty() || msg->data.size() + words.size() > max_data)
                return "octets= gives 1 to " + std::to_string(max_data) + " data codewords: '" + tokens[i] + "'";
            msg->data.insert(msg->data.end(), words.begin(), words.end());
            // The derived count and last fields go to the front of the list. Build applies fields
            // in order and the later one wins, so a count= or last= given in the line overrides
            // them.
            msg->fields.insert(msg->fields.begin(), {MptCcField{42, 6, msg->data.size()},
                                                     MptCcField{36, 6, static_cast<uint64_t>(last)}});
            continue;
        }
        uint64_t v = 0;
        if (!ParseUnsigned(value, &v)) return "bad number in '" + tokens[i] + "'";
        if (key == "skip" || key == "times" || key == "delay") {
            // The caller passes counts only for the pattern of an "on" line. These three keys
            // steer the rule and are not bits of the codeword, so they leave the mask untouched.
            if (counts == nullptr) return key + "= only in a pattern";
            if (v > UINT32_MAX) return "bad number in '" + tokens[i] + "'";
            if (key == "delay") {
                // The delay is given in milliseconds and kept in microseconds: delay=250 becomes
                // 250000.
                counts->delay_us = static_cast<int64_t>(v) * 1000;
            } else {
                (key == "skip" ? counts->skip : counts->times) = static_cast<uint32_t>(v);
            }
            continue;
        }
        if (key == "tc") {
            if (pattern) return "tc= only in a message sent";
            // The range is tested before the cast to int. TrafficFreq gives 0 for a channel that
            // was not declared, so a message cannot be queued for a channel without a frequency.
            if (v > 1023 || station.TrafficFreq(static_cast<int>(v)) == 0)
                return "traffic channel " + value + " is not declared with traffic=";
            msg->traffic_chan = static_cast<int>(v);
            continue;
        }
        if (key == "data") {
            if (pattern) return "data= only in a message sent";
            // The first bit must be 0 because that bit is what marks a data codeword. With it set,
            // the word would be read as an address codeword.
            if (v > kField48 || (v >> 47) != 0) return "a data codeword is 48 bits with the first 0: '" + tokens[i] + "'";
            if (msg->data.size() == max_data) return "more than " + std::to_string(max_data) + " data codewords";
            msg->data.push_back(v);
            continue;
        }
        MptCcField field;
        if (!ParsePlace(key, &field.pos, &field.width)) {
            const FieldDef* def = nullptr;
            for (size_t k = 0; k < fam.count; ++k) {
                if (key == fam.fields[k].key) def = &fam.fields[k];
            }
            if (def == nullptr) return "'" + key + "' is no field of " + name->name;
            field.pos = def->pos;
            field.width = def->width;
        }
        // The ALOHA channel field holds the channel number's low bits.
        if (!(name->family == Family::kAloha && key == "chan") && (v >> field.width) != 0)
            return "'" + tokens[i] + "' does not fit in " + std::to_string(field.width) + " bits";
        field.value = v;
        // Each given field also widens the mask, so a pattern compares just the bits it names
        // besides those of the family. "RQS prefix=5" compares under 0xFF0007FC0000, which is the
        // address mask plus bits 2 to 8.
        msg->fields.push_back(field);
        *mask |= FieldMask(field.pos, field.width);
    }
    // Patterns get no defaults. A field left out stays out of the mask and matches whatever the
    // radio sent.
    if (pattern) return "";
    // The station's own channel and system where the message names them and the line did not.
    auto defaults = [&](const char* key, uint64_t v) {
        for (size_t k = 0; k < fam.count; ++k) {
            if (std::string(key) != fam.fields[k].key) continue;
            const bool given = std::any_of(msg->fields.begin(), msg->fields.end(), [&](const MptCcField& f) {
                return f.pos == fam.fields[k].pos && f.width == fam.fields[k].width;
            });
            // The default goes in front of the given fields. One that covers the same bits under
            // another place, such as a wider "fP.W", is applied later and still wins.
            if (!given) msg->fields.insert(msg->fields.begin(), MptCcField{fam.fields[k].pos, fam.fields[k].width, v});
        }
    };
    if (name->family == Family::kAloha || name->family == Family::kMark) defaults("chan", station.chan);
    if (name->family == Family::kMark || name->family == Family::kBcast || name->family == Family::kBcastReg)
        defaults("sys", station.sys);
    if (name->family == Family::kSithn) defaults("first", 1);
    return "";
}

// The word in the log line separates scripted answers from what the station sends by itself or by
// time. CCSCs, ALOHAs, timed messages and appended data codewords share "send".
const char* KindWord(MptCcLogEntry::Kind kind) {
    switch (kind) {
        case MptCcLogEntry::Kind::kCcsc:
        case MptCcLogEntry::Kind::kAloha:
        case MptCcLogEntry::Kind::kTimed:
        case MptCcLogEntry::Kind::kData: return "send";
        case MptCcLogEntry::Kind::kAnswer: return "answer";
        case MptCcLogEntry::Kind::kHeard: return "hear";
        case MptCcLogEntry::Kind::kHeardBad: return "hear-bad";
    }
    return "?";
}

}  // namespace

// ---- coder

uint16_t MptCheckWord(uint64_t info) {
    // The 48 bits are moved up by 15 and divided by the generator, modulo 2. Each step clears the
    // highest set bit, as the generator has its own top bit at 15, until only a 15-bit remainder
    // is left.
    uint64_t r = (info & kField48) << 15;
    for (int bit = 62; bit >= 15; --bit) {
        if ((r >> bit) & 1) r ^= kGenerator << (bit - 15);
    }
    const uint64_t check = (r & 0x7FFF) ^ 1;  // the last check bit is sent inverted
    // The parity covers all 63 bits before it, the inverted check bit included, so a whole
    // codeword has an even number of ones. For information 0 the check bits are 1, the parity is 1
    // and the result is 0x0003.
    const uint64_t word63 = ((info & kField48) << 15) | check;
    const unsigned parity = static_cast<unsigned>(__builtin_popcountll(word63) & 1);
    return static_cast<uint16_t>((check << 1) | parity);
}

uint64_t MptEncode(uint64_t info) { return ((info & kField48) << 16) | MptCheckWord(info); }

// The check word is recomputed and compared whole. A codeword with a wrong bit is rejected and not
// corrected.
bool MptCodewordValid(uint64_t codeword) {
    return MptCheckWord(codeword >> 16) == static_cast<uint16_t>(codeword & 0xFFFF);
}

// Finds the 16 CCS bits that make a CCSC's check word equal the sync word. Success does not depend
// on sys or sync: they change only the right-hand side, while the columns follow from the
// generator alone.
bool MptSolveCcs(uint16_t sys, uint16_t sync, uint16_t* ccs) {
    // The check word is affine in the information bits: solve
    // check(base) ^ sum(ccs bit i * column i) = sync over GF(2).
    const uint64_t base = (uint64_t{sys & 0x7FFFu} << 32) | kPreamble;
    // The check word of the CCSC with CCS 0. It is the constant part of the affine function, so
    // XORing it out leaves the linear part.
    const uint16_t c0 = MptCheckWord(base);
    uint32_t rows[16];  // row r: bit i = column i's bit r; bit 16 = right-hand side
    for (int r = 0; r < 16; ++r) rows[r] = 0;
    for (int i = 0; i < 16; ++i) {
        // Setting one CCS bit and removing the constant leaves the check bits which that CCS bit
        // flips. CCS bit i is information bit 16 + i, as the preamble fills the low 16.
        const uint16_t col = MptCheckWord(base | (uint64_t{1} << (16 + i))) ^ c0;
        for (int r = 0; r < 16; ++r) rows[r] |= ((col >> r) & 1u) << i;
    }
    const uint16_t rhs = sync ^ c0;
    for (int r = 0; r < 16; ++r) rows[r] |= ((rhs >> r) & 1u) << 16;
    int pivot_row[16];
    int row = 0;
    for (int col = 0; col < 16; ++col) {
        int p = row;
        while (p < 16 && !((rows[p] >> col) & 1)) ++p;
        // No remaining row has a one in this column, so the columns are dependent and there is no
        // unique solution. The output is left unwritten.
        if (p == 16) return false;
        std::swap(rows[p], rows[row]);
        // The column is cleared in the rows above the pivot as well as below. After the last
        // column each row holds a single unknown, and the solution can be read from bit 16 without
        // back substitution.
        for (int r = 0; r < 16; ++r) {
            if (r != row && ((rows[r] >> col) & 1)) rows[r] ^= rows[row];
        }
        pivot_row[col] = row++;
    }
    uint16_t x = 0;
    for (int col = 0; col < 16; ++col) x |= static_cast<uint16_t>(((rows[pivot_row[col]] >> 16) & 1) << col);
    *ccs = x;
    return true;
}

// The layout is a 0 bit, 15 bits of system identity, 16 bits of CCS and the preamble. With the CCS
// chosen so, the check word sent last is the sync word, and the address codeword after a CCSC
// follows preamble and sync as a message should.
uint64_t MptCcscField(uint16_t sys, uint16_t sync) {
    uint16_t ccs = 0;
    MptSolveCcs(sys, sync, &ccs);
    return (uint64_t{sys & 0x7FFFu} << 32) | (uint64_t{ccs} << 16) | kPreamble;
}

// Times are computed from the bit number and not by adding rounded steps, so rounding does not
// build up. At 1200 bit/s, bits 1, 2 and 3 start 833, 1666 and 2500 microseconds after the start.
int64_t MptBitTime(int64_t start_us, int64_t n) { return start_us + n * 1000000 / kMptBitRate; }

// Names a codeword by its bits and its direction. The first bit settles data codewords and bit 22
// settles GTCs, and the rest are looked up in table order, with "?" if nothing fits.
std::string MptCodewordName(uint64_t field, bool uplink) {
    field &= kField48;
    // Only the downlink has CCSCs, so an uplink codeword that ends in the same 16 bits is still
    // called DATA.
    if ((field >> 47) == 0) return !uplink && (field & 0xFFFF) == kPreamble ? "CCSC" : "DATA";
    if (((field >> 26) & 1) == 0) return "GTC";
    for (const NameDef& n : kNames) {
        if (n.family == Family::kGtc || n.family == Family::kData) continue;
        if ((field & FamilyOf(n.family).mask) != n.base) continue;
        if (n.uplink && !uplink) continue;
        // In the AHOY family the direction must match exactly. An uplink codeword of type 2,
        // function 1 has no request name and ends as "?", and is not called AHYI.
        if (n.family == Family::kAhoy && n.uplink != uplink) continue;
        return n.name;
    }
    return "?";
}

namespace {

// The family of a named field (nullptr: none, or a GTC or data codeword
// without a family match).
const FamilyDef* FamilyOfField(uint64_t field, bool uplink) {
    const std::string name = MptCodewordName(field, uplink);
    if (name == "GTC") return &FamilyOf(Family::kGtc);
    if (name == "DATA") return &FamilyOf(Family::kData);
    const NameDef* n = FindName(name);
    // A CCSC and an unknown codeword have no row in the name table and therefore no family.
    return n == nullptr ? nullptr : &FamilyOf(n->family);
}

}  // namespace

// Returns the fields as "key=value" pairs, or an empty string where there is no family to read
// them by. FormatMptCcReadLine takes the empty string as a sign to print no line.
std::string MptDescribeCodeword(uint64_t field, bool uplink) {
    field &= kField48;
    const FamilyDef* fam = FamilyOfField(field, uplink);
    if (fam == nullptr) return "";
    std::string out;
    // Handled before the general loop, because the AHOY table would cut the 15-bit parameter in
    // bits 31 to 45 into ident2 and two single bits.
    if (uplink && MptCodewordName(field, true) == "RQR") {
        // The registration request's ident 2 place holds a 15-bit parameter.
        char text[80];
        std::snprintf(text, sizeof text, "prefix=%llu ident1=%llu param=%llu",
                      static_cast<unsigned long long>(Get(field, 2, 7)),
                      static_cast<unsigned long long>(Get(field, 9, 13)),
                      static_cast<unsigned long long>(Get(field, 31, 15)));
        return text;
    }
    if (fam->family == Family::kSamis && Get(field, 28, 3) != 0) {
        // Dialled digits (PSTN, PABX): two bit strings, not an address.
        char text[96];
        std::snprintf(text, sizeof text, "func=%llu part1=0x%05llX part2=0x%05llX",
                      static_cast<unsigned long long>(Get(field, 28, 3)),
                      static_cast<unsigned long long>(Get(field, 2, 20)),
                      static_cast<unsigned long long>(Get(field, 31, 18)));
        return text;
    }
    // A status message (RQQ from a radio, AHYQ to one) carries its 5-bit
    // status (0 answers a call, 31 refuses it) where the others have their
    // single bits.
    const std::string name = MptCodewordName(field, uplink);
    const bool with_status = name == "RQQ" || name == "AHYQ";
    // For an RQS the loop prints prefix, ident1, ident2, b45, b46, b47 and ad. For an RQQ it
    // prints prefix, ident1, ident2 and status, so the same bits are not told twice.
    for (size_t k = 0; k < fam->count; ++k) {
        const FieldDef& f = fam->fields[k];
        const std::string key = f.key;
        // The AHOY family's single bits are told by their own names; its
        // 5-bit status and 3-bit slots only where the kind has them.
        if (fam->family == Family::kAhoy &&
            (key == "e" || key == "slots" || key == "d" ||
             (with_status ? key == "b45" || key == "b46" || key == "b47" || key == "ad" : key == "status")))
            continue;
        char text[64];
        std::snprintf(text, sizeof text, "%s%s=%llu", out.empty() ? "" : " ", f.key,
                      static_cast<unsigned long long>(Get(field, f.pos, f.width)));
        out += text;
    }
    if (fam->family == Family::kMaint) {
        // The MAINT's kind by its oper field.
        static constexpr const char* kOper[8] = {"pressel on", "pressel off", "periodic", "disconnect",
                                                 "oper 4",     "oper 5",      "clear",    "disable transmitter"};
        out += std::string(" (") + kOper[Get(field, 41, 3)] + ")";
    }
    // The decimal payload from the loop is replaced, not extended, by the codeword in 12 hex
    // digits.
    if (fam->family == Family::kData) {
        char text[32];
        std::snprintf(text, sizeof text, "payload=0x%012llX", static_cast<unsigned long long>(field));
        out = text;
    }
    return out;
}

// The downlink reading serves both directions here. The three standard data names are not marked
// as uplink, so the direction does not change the result for them.
bool MptIsStandardData(uint64_t field) {
    const FamilyDef* fam = FamilyOfField(field, false);
    return fam != nullptr &&
           (fam->family == Family::kSithn || fam->family == Family::kDackdn || fam->family == Family::kSackdn);
}

// Packs the bytes into codewords of 47 bits, first bit of the first byte first, and leaves the top
// bit 0 as a data codeword needs. Six bytes are 48 bits and give two codewords, with last_bits =
// 1. No bytes give no codewords and last_bits = 0.
std::vector<uint64_t> MptStandardDataCodewords(const std::vector<uint8_t>& bytes, int* last_bits) {
    std::vector<uint64_t> out;
    const size_t bits = 8 * bytes.size();
    for (size_t at = 0; at < bits; at += 47) {
        uint64_t field = 0;
        for (size_t i = 0; i < 47; ++i) {
            const size_t b = at + i;
            // Bits past the end of the bytes are sent as zeros. The receiver tells them from data
            // by last_bits.
            const uint64_t bit = b < bits ? (bytes[b / 8] >> (7 - b % 8)) & 1 : 0;
            field |= bit << (46 - i);
        }
        out.push_back(field);
    }
    *last_bits = bits == 0 ? 0 : static_cast<int>(bits - 47 * (out.size() - 1));
    return out;
}

// The reverse of MptStandardDataCodewords. Two codewords with last_bits = 1 give 48 bits and so
// six bytes. Bits that do not fill a byte are dropped, so last_bits = 47 gives 94 bits, 11 bytes
// and 6 bits left out.
std::vector<uint8_t> MptStandardDataBytes(const std::vector<uint64_t>& fields, int last_bits) {
    if (fields.empty()) return {};
    const size_t bits = 47 * (fields.size() - 1) + static_cast<size_t>(std::clamp(last_bits, 0, 47));
    std::vector<uint8_t> out(bits / 8, 0);
    for (size_t b = 0; b < out.size() * 8; ++b) {
        const uint64_t bit = (fields[b / 47] >> (46 - b % 47)) & 1;
        out[b / 8] = static_cast<uint8_t>(out[b / 8] | (bit << (7 - b % 8)));
    }
    return out;
}

std::string FormatMptCcReadLine(const MptCcLogEntry& e) {
    if (e.kind != MptCcLogEntry::Kind::kHeard) return "";
    const std::string fields = MptDescribeCodeword(e.field, true);
    if (fields.empty()) return "";
    char head[96];
    // Negative times are shown as 0, since the remainder of a negative number would put a minus
    // sign after the decimal point.
    const int64_t t = e.time_us < 0 ? 0 : e.time_us;
    std::snprintf(head, sizeof head, "air %lld.%06lld slot %lld freq %u read ", static_cast<long long>(t / 1000000),
                  static_cast<long long>(t % 1000000), static_cast<long long>(e.slot), e.freq_hz);
    return head + MptCodewordName(e.field, true) + " " + fields;
}

std::string FormatMptCcLogEntry(const MptCcLogEntry& e) {
    char head[96];
    const int64_t t = e.time_us < 0 ? 0 : e.time_us;
    std::snprintf(head, sizeof head, "air %lld.%06lld slot %lld freq %u %s ", static_cast<long long>(t / 1000000),
                  static_cast<long long>(t % 1000000), static_cast<long long>(e.slot), e.freq_hz, KindWord(e.kind));
    std::string out = head;
    // A codeword whose check failed gets "?" instead of a name, because its bits may be wrong. The
    // hex octets after it still show what was received.
    out += e.kind == MptCcLogEntry::Kind::kHeardBad
               ? "?"
               : MptCodewordName(e.field, e.kind == MptCcLogEntry::Kind::kHeard);
    for (int i = 5; i >= 0; --i) {
        char b[4];
        std::snprintf(b, sizeof b, " %02X", static_cast<unsigned>((e.field >> (8 * i)) & 0xFF));
        out += b;
    }
    // Zero means that the codeword was looked for in the frames and lay in none, and a positive
    // value counts slots from 1. A negative value adds nothing to the line.
    if (e.kind == MptCcLogEntry::Kind::kHeard && e.access_slot == 0) out += " outside random access";
    if (e.kind == MptCcLogEntry::Kind::kHeard && e.access_slot > 0) {
        out += " in random-access slot " + std::to_string(e.access_slot) + " of " + std::to_string(e.access_frame) +
               " (" + MptCodewordName(e.aloha_field, false) + " in slot " + std::to_string(e.aloha_slot) + ")";
    }
    return out;
}

// ---- messages

namespace {

constexpr uint64_t kRqr = Address(2, 5);

// An answer to a registration request (RQR: the radio's prefix and ident 1,
// a parameter in bits 31-45) is the system's registration answer: the
// acknowledgements and the availability check (AHY) come from the
// registration ident to the radio's ident, the serial-number check (AHYC)
// goes to the radio from the system's ident with bits 44-45 = 1; the
// prefix stays the radio's. Other answers keep the copied fields.
uint64_t RegistrationAnswer(uint64_t field, uint64_t rqr) {
    // A registration request carries the radio's own ident as ident 1. The answers that come from
    // the registration ident move it to ident 2.
    const uint64_t radio = Get(rqr, 9, 13);
    const uint64_t kind = field & kAddressMask;
    // Masking out the function takes in all eight acknowledgements, from ACK to ACKB, in one test.
    if ((kind & ~kFunctionMask) == Address(1, 0)) {
        field = Put(field, 9, 13, kMptRegistrationIdent);
        field = Put(field, 31, 13, radio);
    } else if (kind == Address(2, 0)) {
        field = Put(field, 9, 13, kMptRegistrationIdent);
        field = Put(field, 31, 13, radio);
        field = Put(field, 45, 1, 1);
    } else if (kind == Address(2, 7)) {
        field = Put(field, 31, 13, kMptSystemIdent);
        // The value 1 in a two-bit field sets bit 44 to 0 and bit 45 to 1. Ident 1 is not written
        // here, as Build has already copied the radio's ident there.
        field = Put(field, 44, 2, 1);
        field = Put(field, 46, 3, 0);
    }
    return field;
}

}  // namespace

// Makes the codewords to send: one address codeword, then the data codewords unchanged. The result
// has at least one element, which callers rely on when they take the front. With heard null, only
// the base and the given fields count.
std::vector<uint64_t> MptCcMessage::Build(const uint64_t* heard) const {
    uint64_t field = base;
    if (heard != nullptr && has_idents) {
        field = Put(field, 2, 7, Get(*heard, 2, 7));
        field = Put(field, 9, 13, Get(*heard, 9, 13));
    }
    // Ident 2 is read from bits 31 to 43 of the heard message but written where this family keeps
    // it. A GTC that answers an RQS gets it in bits 34 to 46.
    if (heard != nullptr && ident2_pos != 0) field = Put(field, ident2_pos, 13, Get(*heard, 31, 13));
    // Must run after the copying, since it overwrites the copied idents, and before the given
    // fields, so that a script can still set any of them.
    if (heard != nullptr && (*heard & kAddressMask) == kRqr) field = RegistrationAnswer(field, *heard);
    if (heard != nullptr && MptIsStandardData(*heard) && MptIsStandardData(field))
        field = Put(field, 2, 10, Get(*heard, 2, 10));
    // Fields given override what was copied.
    for (const MptCcField& f : fields) field = Put(field, f.pos, f.width, f.value);
    std::vector<uint64_t> out{field & kField48};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The counter goes up for each match, answered or not. With skip=1 and times=2 the first match is
// passed over, the second and third are answered and later ones are not. Subtracting skip, once n
// has reached it, avoids the overflow that skip + times could have.
bool MptCcAnswer::Answers(uint64_t field, uint32_t* seen) const {
    if ((field & mask) != value) return false;
    const uint32_t n = (*seen)++;
    return n >= skip && n - skip < times;
}

// ---- parser

bool ParseMptControlChannel(const std::vector<AirFileLine>& lines, MptControlChannelConfig* out,
                            std::string* error, const std::string& kind) {
    // Everything is collected in a local configuration and moved to the caller's only at the end,
    // so a failed parse leaves *out as it was.
    MptControlChannelConfig c;
    bool have_station = false, have_freq = false, have_sys = false, have_uplink = false;
    const auto take = [&](const std::string& key, const std::string& value) {
        uint64_t v = 0;
        int64_t s = 0;
        // Leaves the parsed number in v for the branch that called it. A value that is no number
        // or too large makes the branch fail, and control ends in the last else.
        auto number = [&](uint64_t max) { return ParseUnsigned(value, &v) && v <= max; };
        if (key == "id" && number(UINT32_MAX) && v > 0) {
            c.id = static_cast<unsigned>(v);
        } else if (key == "freq" && number(UINT32_MAX) && v > 0) {
            c.freq_hz = static_cast<uint32_t>(v);
            have_freq = true;
        } else if (key == "uplink" && number(UINT32_MAX) && v > 0) {
            c.uplink_hz = static_cast<uint32_t>(v);
            have_uplink = true;
        } else if (key == "sys" && number(0x7FFF)) {
            c.sys = static_cast<uint16_t>(v);
            have_sys = true;
        } else if (key == "chan" && number(1023)) {
            c.chan = static_cast<uint16_t>(v);
        } else if (key == "sync" && number(0xFFFF)) {
            c.sync = static_cast<uint16_t>(v);
        } else if (key == "level" && ParseSigned(value, &s) && s >= -200 && s <= 60) {
            c.level_dbm = static_cast<int>(s);
        } else if (key == "start" && ParseSeconds(value, &s)) {
            c.start_us = s;
        } else if (key == "frame" && number(15)) {
            c.frame = static_cast<uint8_t>(v);
        } else if (key == "wait" && number(7)) {
            c.wait = static_cast<uint8_t>(v);
        } else if (key == "m" && number(31)) {
            c.m = static_cast<uint8_t>(v);
        } else if (key == "turn" && number(60000)) {
            c.turn_us = static_cast<int64_t>(v) * 1000;
        } else if (key == "dsync" && number(0xFFFF)) {
            c.data_sync = static_cast<int32_t>(v);
        } else if (key == "traffic") {
            // The form is CHAN:HZ or CHAN:HZ:UPLINK. An uplink left out stays 0 until finish fills
            // it in, while a written 0 is refused. A channel number declared twice is a bad value
            // too.
            const size_t colon = value.find(':');
            const size_t colon2 = colon == std::string::npos ? colon : value.find(':', colon + 1);
            uint64_t ch = 0, hz = 0, up = 0;
            if (colon == std::string::npos || !ParseUnsigned(value.substr(0, colon), &ch) || ch > 1023 ||
                !ParseUnsigned(value.substr(colon + 1, colon2 == std::string::npos ? colon2 : colon2 - colon - 1),
                               &hz) ||
                hz == 0 || hz > UINT32_MAX || c.TrafficFreq(static_cast<int>(ch)) != 0 ||
                (colon2 != std::string::npos &&
                 (!ParseUnsigned(value.substr(colon2 + 1), &up) || up == 0 || up > UINT32_MAX)))
                return Setting::kBadValue;
            c.traffic.push_back({static_cast<uint16_t>(ch), static_cast<uint32_t>(hz), static_cast<uint32_t>(up)});
        } else {
            // Reached by unknown keys and also by known keys whose value failed its test. A key
            // added to the chain above must be added here, or its bad values would be reported as
            // an unknown key.
            const bool known = key == "id" || key == "freq" || key == "uplink" || key == "sys" ||
                               key == "chan" || key == "sync" || key == "level" || key == "start" ||
                               key == "frame" || key == "wait" || key == "m" || key == "turn" ||
                               key == "traffic" || key == "dsync";
            return known ? Setting::kBadValue : Setting::kUnknownKey;
        }
        return Setting::kTaken;
    };
    const auto finish = [&]() -> std::string {
        have_station = true;
        if (!have_freq) return "freq= is missing";
        if (!have_sys) return "sys= is missing";
        // Must come before the loop below, which derives the shift from the control channel's
        // uplink. Without uplink= that shift is 0.
        if (!have_uplink) c.uplink_hz = c.freq_hz;
        // Traffic channels without their own uplink: shifted as the control channel's.
        for (MptCcTrafficChannel& tc : c.traffic) {
            // With control downlink 1000000, uplink 900000 and traffic downlink 1100000, the
            // traffic uplink becomes 1000000. The sum is made in 64-bit signed numbers because the
            // shift may be negative.
            if (tc.uplink_hz == 0)
                tc.uplink_hz = static_cast<uint32_t>(int64_t{tc.freq_hz} + int64_t{c.uplink_hz} - int64_t{c.freq_hz});
        }
        uint16_t ccs = 0;
        if (!MptSolveCcs(c.sys, c.sync, &ccs)) return "no CCS gives this sync word";
        return "";
    };
    const auto script = [&](const std::vector<std::string>& t, const AirFileLine& line) -> std::string {
        // A script line: at SECONDS send MESSAGE | on PATTERN send MESSAGE.
        const auto send = std::find(t.begin(), t.end(), "send");
        // Equals t.size() when the line has no "send". A bare "at 5" therefore passes the next
        // position test and is turned away by ParseMessage, which finds no message name.
        const size_t send_at = static_cast<size_t>(send - t.begin());
        if (t[0] == "at") {
            if (t.size() < 2 || send_at != 2) return "expected 'at SECONDS send MESSAGE'";
            MptCcTimed timed;
            if (!ParseSeconds(t[1], &timed.at_us)) return "bad time '" + t[1] + "'";
            uint64_t mask = 0;
            const std::string what = ParseMessage(t, 3, t.size(), false, c, &timed.message, &mask);
            if (!what.empty()) return what;
            timed.text = line.text;
            c.timed.push_back(std::move(timed));
        } else if (t[0] == "on") {
            if (send == t.end() || send_at < 2) return "expected 'on PATTERN send MESSAGE'";
            MptCcAnswer answer;
            MptCcMessage pattern;
            // Passing the answer lets skip=, times= and delay= in the pattern land in the rule
            // itself.
            std::string what = ParseMessage(t, 1, send_at, true, c, &pattern, &answer.mask, &answer);
            if (!what.empty()) return what;
            // The pattern is built like a message to send, and the mask then keeps only the bits
            // that are compared. MptCcAnswer::Answers needs a value without bits outside the mask.
            answer.value = pattern.Build(nullptr)[0] & answer.mask;
            uint64_t unused = 0;
            what = ParseMessage(t, send_at + 1, t.size(), false, c, &answer.message, &unused);
            if (!what.empty()) return what;
            answer.text = line.text;
            c.answers.push_back(std::move(answer));
        } else {
            return "a script line begins with 'at' or 'on'";
        }
        return "";
    };
    if (!ParseStationLines(lines, kind, kind == "mpt-cc" ? "an" : "a", take, finish, script, error)) return false;
    if (!have_station) {
        *error = "no mpt-cc station line";
        return false;
    }
    *out = std::move(c);
    return true;
}

// Returns 0 for an undeclared channel. The parser refuses a traffic frequency of 0, so the two
// cannot be confused.
uint32_t MptControlChannelConfig::TrafficFreq(int chan) const {
    for (const MptCcTrafficChannel& t : traffic) {
        if (t.chan == chan) return t.freq_hz;
    }
    return 0;
}

int MptControlChannelConfig::TrafficChannelHeardOn(uint32_t hz) const {
    for (const MptCcTrafficChannel& t : traffic) {
        if (t.uplink_hz == hz) return t.chan;
    }
    return -1;
}

// The sync word depends on the first codeword of the burst. Standard data uses the data sync word
// if one is set, and the rest use the complement of the control channel's, for example 0xEDCB for
// 0x1234. A negative data_sync means that none is set.
uint16_t MptControlChannelConfig::TrafficSync(uint64_t first_field) const {
    if (data_sync >= 0 && MptIsStandardData(first_field)) return static_cast<uint16_t>(data_sync);
    return static_cast<uint16_t>(~sync);
}

// The address fields stay 0, and frame goes into the 4-bit N that NoteFrameOpener later turns into
// a number of slots. Put keeps only the low four bits of the channel number.
uint64_t MptFreeSlotAloha(const MptControlChannelConfig& config) {
    MptCcMessage aloha;
    aloha.base = Address(0, 0);
    aloha.fields = {{31, 4, config.chan}, {35, 3, config.wait}, {40, 5, config.m}, {45, 4, config.frame}};
    return aloha.Build(nullptr)[0];
}

// ---- station

MptControlChannel::MptControlChannel(MptControlChannelConfig config) : config_(std::move(config)) {
    ccsc_ = MptCcscField(config_.sys, config_.sync);
    aloha_ = MptFreeSlotAloha(config_);
    // Timed messages are queued in script order, so of two with the same time the one written
    // first has the lower sequence number and goes first.
    for (const MptCcTimed& t : config_.timed)
        Queue(t.at_us, t.message, nullptr, MptCcLogEntry::Kind::kTimed, t.message.traffic_chan);
    // One counter for each answer rule, held at the same index as the rule. The counters live here
    // so that the configuration stays unchanged.
    answer_seen_.assign(config_.answers.size(), 0);
    // The control uplink must be the first element: HearBits takes the front as the default and
    // searches the traffic uplinks from the second on.
    Uplink control;
    control.freq_hz = config_.uplink_hz;
    control.syncs = {config_.sync};
    uplinks_.push_back(std::move(control));
    // Radios on a traffic channel send with the traffic-channel sync word,
    // standard data with the data sync word; a SITHN has up to 19 data
    // codewords after it.
    for (const MptCcTrafficChannel& t : config_.traffic) {
        Uplink up;
        up.freq_hz = t.uplink_hz;
        up.traffic_chan = t.chan;
        up.syncs = {static_cast<uint16_t>(~config_.sync)};
        if (config_.data_sync >= 0) up.syncs.push_back(static_cast<uint16_t>(config_.data_sync));
        up.max_data = 19;
        uplinks_.push_back(std::move(up));
    }
}

// Slot 0 begins at bit 64, after the opening CCSC. The result is the air time of the slot's
// address codeword.
int64_t MptControlChannel::SlotStart(int64_t slot) const {
    return MptBitTime(config_.start_us, 64 + slot * kMptSlotBits);
}

// Inverts MptBitTime at 1200 bit/s, where bit n starts at 2500n/3 rounded down. The added 2 makes
// up for that rounding: 833 gives 2501/2500 = 1 and 832 gives 2498/2500 = 0. Times before slot 0
// give -1.
int64_t MptControlChannel::SlotAt(int64_t time_us) const {
    if (time_us < config_.start_us) return -1;
    // The last bit n with MptBitTime(n) <= time.
    const int64_t n = (3 * (time_us - config_.start_us) + 2) / 2500;
    return n < 64 ? -1 : (n - 64) / kMptSlotBits;
}

std::vector<MptCcLogEntry> MptControlChannel::TakeLog() { return std::exchange(log_, {}); }

void MptControlChannel::Log(MptCcLogEntry::Kind kind, int64_t time_us, uint32_t freq, uint64_t field) {
    MptCcLogEntry e;
    e.kind = kind;
    e.time_us = time_us;
    e.slot = SlotAt(time_us);
    e.freq_hz = freq;
    e.field = field & kField48;
    log_.push_back(e);
}

// The codewords are built at once, so heard need only stay valid during the call. A negative
// traffic_chan means the control channel. The sequence number breaks ties between equal times.
void MptControlChannel::Queue(int64_t not_before_us, const MptCcMessage& message, const uint64_t* heard,
                              MptCcLogEntry::Kind kind, int traffic_chan) {
    pending_.push_back(Pending{not_before_us, seq_++, message.Build(heard), kind, traffic_chan});
}

// Fills the next 64 bits of the control channel. Position 0 is a CCSC, odd positions carry
// addresses and even ones CCSCs, but data codewords still to be sent take any position. A message
// with two data codewords at position 3 takes 4 and 5 too, and the next CCSC comes at 6.
void MptControlChannel::NextPosition() {
    const int64_t q = position_++;
    const int64_t time = MptBitTime(config_.start_us, q * 64);
    uint64_t field = ccsc_;
    MptCcLogEntry::Kind kind = MptCcLogEntry::Kind::kCcsc;
    if (!carry_.empty()) {
        field = carry_.front();
        carry_.pop_front();
        kind = MptCcLogEntry::Kind::kData;
    } else if (q > 0 && (q - 1) % 2 == 0) {
        // An address position: the earliest due message, else an ALOHA.
        auto due = pending_.end();
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            // Messages for traffic channels wait in the same list but are left to StartBursts. One
            // that is not yet due at this position's air time stays for a later position.
            if (it->not_before_us > time || it->traffic_chan >= 0) continue;
            if (due == pending_.end() || std::tie(it->not_before_us, it->seq) < std::tie(due->not_before_us, due->seq))
                due = it;
        }
        if (due != pending_.end()) {
            field = due->codewords.front();
            kind = due->kind;
            // The data codewords move to carry_, which the next positions empty before anything
            // else. The erase comes last because it ends the life of the entry read here.
            carry_.insert(carry_.end(), due->codewords.begin() + 1, due->codewords.end());
            pending_.erase(due);
        } else {
            field = aloha_;
            kind = MptCcLogEntry::Kind::kAloha;
        }
        // Only what stands at an address position can open a frame, so data codewords that
        // displace an address are not reported.
        NoteFrameOpener((q - 1) / 2, field);
    }
    Log(kind, time, config_.freq_hz, field);
    const uint64_t cw = MptEncode(field);
    for (int i = 0; i < 4; ++i) words_[i] = static_cast<uint16_t>(cw >> (48 - 16 * i));
    words_left_ = 4;
}

// Turns due traffic messages into bursts. An entry that cannot start before until_us stays in the
// list for a later call, and messages for one channel keep their order.
void MptControlChannel::StartBursts(int64_t until_us) {
    if (pending_.empty()) return;
    // Due traffic messages in (time, order) order; each channel one burst at a time.
    std::sort(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
        return std::tie(a.not_before_us, a.seq) < std::tie(b.not_before_us, b.seq);
    });
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->traffic_chan < 0 || it->not_before_us >= until_us) {
            ++it;
            continue;
        }
        auto free = std::find_if(traffic_free_.begin(), traffic_free_.end(),
                                 [&](const std::pair<int, int64_t>& f) { return f.first == it->traffic_chan; });
        if (free == traffic_free_.end()) free = traffic_free_.insert(traffic_free_.end(), {it->traffic_chan, 0});
        // A burst starts no earlier than its due time, the end of what was already handed out and
        // the end of the channel's previous burst. Without the second bound its words could lie
        // before words the caller has already taken.
        const int64_t start = std::max({it->not_before_us, given_until_, free->second});
        if (start >= until_us) {
            ++it;
            continue;
        }
        Burst burst{config_.TrafficFreq(it->traffic_chan), start, {kPreamble, config_.TrafficSync(it->codewords.front())},
                    0};
        for (size_t i = 0; i < it->codewords.size(); ++i) {
            // The burst already holds preamble and sync, so the first codeword is logged 32 bits
            // after the start and each further one 64 bits later.
            const int64_t at = MptBitTime(start, 16 * static_cast<int64_t>(burst.words.size()));
            Log(i == 0 ? it->kind : MptCcLogEntry::Kind::kData, at, burst.freq_hz, it->codewords[i]);
            const uint64_t cw = MptEncode(it->codewords[i]);
            for (int k = 0; k < 4; ++k) burst.words.push_back(static_cast<uint16_t>(cw >> (48 - 16 * k)));
        }
        // The channel is busy until the burst's last bit has been sent. A single codeword makes 2
        // + 4 = 6 words, or 96 bits, which take 80 ms.
        free->second = MptBitTime(start, 16 * static_cast<int64_t>(burst.words.size()));
        bursts_.push_back(std::move(burst));
        it = pending_.erase(it);
    }
}

// Appends the words whose first bit lies before until_us. The position within a codeword and
// within each burst is kept between calls, so repeated calls with a growing limit give each word
// once. A limit already passed gives no new words.
void MptControlChannel::ProduceDownlink(int64_t until_us, std::vector<MptCcWord>* out) {
    const size_t first = out->size();
    for (;;) {
        const int64_t time = MptBitTime(config_.start_us, word_index_ * 16);
        if (time >= until_us) break;
        if (words_left_ == 0) NextPosition();
        out->push_back(MptCcWord{time, words_[4 - words_left_], config_.freq_hz});
        --words_left_;
        ++word_index_;
    }
    // Must run before given_until_ is raised, as a new burst may use the time since the previous
    // call's limit.
    StartBursts(until_us);
    if (bursts_.empty()) {
        given_until_ = std::max(given_until_, until_us);
        return;
    }
    for (Burst& b : bursts_) {
        for (; b.next < b.words.size(); ++b.next) {
            const int64_t time = MptBitTime(b.start_us, 16 * static_cast<int64_t>(b.next));
            if (time >= until_us) break;
            out->push_back(MptCcWord{time, b.words[b.next], b.freq_hz});
        }
    }
    bursts_.erase(std::remove_if(bursts_.begin(), bursts_.end(), [](const Burst& b) { return b.next == b.words.size(); }),
                  bursts_.end());
    // Only the words added by this call are sorted. The sort is stable, so at equal times the
    // control channel's word stays ahead of the bursts'.
    std::stable_sort(out->begin() + static_cast<std::ptrdiff_t>(first), out->end(),
                     [](const MptCcWord& a, const MptCcWord& b) { return a.time_us < b.time_us; });
    given_until_ = std::max(given_until_, until_us);
}

// Takes up to 16 bits, the first heard in bit 15. Frequency 0 means the control uplink, and bits
// on a frequency that no uplink has are dropped. Each uplink has its own buffer, so messages on
// different frequencies do not mix.
void MptControlChannel::HearBits(int64_t time_us, uint16_t bits, int count, uint32_t freq_hz) {
    Uplink* up = &uplinks_.front();
    if (freq_hz != 0 && freq_hz != up->freq_hz) {
        const auto it = std::find_if(uplinks_.begin() + 1, uplinks_.end(),
                                     [freq_hz](const Uplink& u) { return u.freq_hz == freq_hz; });
        if (it == uplinks_.end()) return;
        up = &*it;
    }
    count = std::clamp(count, 0, 16);
    for (int i = 0; i < count; ++i) {
        up->bits.push_back(static_cast<uint8_t>((bits >> (15 - i)) & 1));
        // Each bit keeps its own time, so a message may span chunks with gaps or shifted timing
        // between them.
        up->times.push_back(MptBitTime(time_us, i));
    }
    Scan(*up);
}

void MptControlChannel::NoteFrameOpener(int64_t slot, uint64_t field) {
    // Frame lengths in slots by the 4-bit N of an ALOHA or acknowledgement
    // and the 2-bit N of a GTC.
    static constexpr int kLength4[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 19, 25, 32};
    static constexpr int kLength2[4] = {0, 1, 3, 6};
    field &= kField48;
    if ((field >> 47) == 0) return;
    // Without the function bits one comparison covers the whole ALOHA type, and another the
    // acknowledgements.
    const uint64_t kind = field & kAddressMask & ~kFunctionMask;
    int length = 0;
    if (((field >> 26) & 1) == 0) {
        length = kLength2[Get(field, 47, 2)];
    } else if (kind == Address(0, 0) || kind == Address(1, 0)) {
        length = kLength4[Get(field, 45, 4)];
    }
    // A frame once opened runs its length; what comes meanwhile opens none.
    if (length == 0 || (!frames_.empty() && slot < frames_.back().slot + frames_.back().length)) return;
    // An ALOHA with N = 11 at slot 20 opens 12 slots, 20 to 31. An opener at slot 25 is ignored
    // and one at slot 32 counts, so stored frames do not overlap and stay in slot order, which
    // PlaceInFrame needs.
    frames_.push_back(Frame{slot, length, field});
    // The downlink is produced at most seconds ahead of what is heard: the
    // frames that ended 30 s (282 slots) before the newest began go.
    while (frames_.front().slot + frames_.front().length + 282 < slot) frames_.pop_front();
}

void MptControlChannel::PlaceInFrame(int64_t time_us, MptCcLogEntry* entry) const {
    entry->access_slot = 0;
    if (time_us < config_.start_us) return;
    // The last bit of the downlink at or before the time; a frame's first
    // uplink slot begins after the opener's address codeword.
    const int64_t bit = (3 * (time_us - config_.start_us) + 2) / 2500;
    // Searched from the newest, since the downlink is produced ahead and the last frame may not
    // have begun yet. The first one that has begun decides, as older frames ended before it.
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
        const int64_t from = 64 + it->slot * kMptSlotBits + 64;
        if (bit < from) continue;
        // For an opener in slot 0 the first uplink slot begins at bit 128. A message at bit 300
        // gives (300 - 128) / 128 = 1, which is reported as random-access slot 2.
        const int64_t index = (bit - from) / kMptSlotBits;
        if (index < it->length) {
            entry->access_slot = static_cast<int>(index) + 1;
            entry->access_frame = it->length;
            entry->aloha_field = it->opener;
            entry->aloha_slot = it->slot;
        }
        return;
    }
}

// Called for a message's first codeword and for each data codeword after it, so script patterns
// can match both. The time from end_us on counts from the end of this codeword, not of the
// message.
void MptControlChannel::OnHeard(const Uplink& up, uint64_t field, int64_t time_us, int64_t end_us, bool address) {
    Log(MptCcLogEntry::Kind::kHeard, time_us, up.freq_hz, field);
    // Works on the entry that Log has just pushed, so nothing may be logged between the two.
    // Traffic channels have no random access and are left out.
    if (address && up.traffic_chan < 0) PlaceInFrame(time_us, &log_.back());
    // One codeword may trigger several rules. Each keeps its own count, and their answers are
    // queued in script order when their times are equal.
    for (size_t i = 0; i < config_.answers.size(); ++i) {
        const MptCcAnswer& a = config_.answers[i];
        if (!a.Answers(field, &answer_seen_[i])) continue;
        // What was heard on a traffic channel is answered there.
        const int chan = a.message.traffic_chan >= 0 ? a.message.traffic_chan : up.traffic_chan;
        // The answer is due after the turn time and the rule's own delay. It goes out at the first
        // free address position or burst time from then on.
        Queue(end_us + config_.turn_us + a.delay_us, a.message, &field, MptCcLogEntry::Kind::kAnswer, chan);
    }
}

// Finds messages in the collected bits at any bit offset. The state is kept in the Uplink, so a
// message that breaks off at the end of the buffer goes on when more bits arrive.
void MptControlChannel::Scan(Uplink& up) {
    auto read = [&](size_t at, int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 1) | up.bits[at + static_cast<size_t>(i)];
        return v;
    };
    auto is_sync = [&](size_t at) {
        const uint64_t w = read(at, 16);
        return std::find(up.syncs.begin(), up.syncs.end(), static_cast<uint16_t>(w)) != up.syncs.end();
    };
    for (;;) {
        if (!up.in_message) {
            while (up.scan + 16 <= up.bits.size() && !is_sync(up.scan)) ++up.scan;
            // Fewer than 16 bits are left. The search stays at this offset and tests it again when
            // the next bits have come.
            if (up.scan + 16 > up.bits.size()) break;
            up.in_message = true;
            up.got_address = false;
            up.data_count = 0;
            up.codeword_at = up.scan + 16;
            up.sync_time = up.times[up.scan];
        }
        // The codeword is not complete yet. Leaving in_message set makes the next call resume here
        // without looking for the sync word again.
        if (up.codeword_at + 64 > up.bits.size()) break;
        const uint64_t cw = read(up.codeword_at, 64);
        // The time at which the last bit ends, one bit after its start. Answers are timed from
        // here.
        const int64_t end = MptBitTime(up.times[up.codeword_at + 63], 1);
        const bool valid = MptCodewordValid(cw);
        if (!up.got_address) {
            if (valid) {
                OnHeard(up, cw >> 16, up.sync_time, end, true);
                up.got_address = true;
                up.codeword_at += 64;
            } else {
                Log(MptCcLogEntry::Kind::kHeardBad, up.sync_time, up.freq_hz, cw >> 16);
                up.in_message = false;
                // The sync word may have been a chance match, so the search goes on just one bit
                // further. Jumping over the 64 bits could miss a real sync word among them.
                ++up.scan;
            }
        } else if (valid && (cw >> 63) == 0 && up.data_count < up.max_data) {
            OnHeard(up, cw >> 16, up.times[up.codeword_at], end, false);
            ++up.data_count;
            up.codeword_at += 64;
        } else {
            // Not an appended codeword: search on from where it began.
            up.in_message = false;
            up.scan = up.codeword_at;
        }
    }
    // Forget the bits behind the search.
    const size_t keep = up.in_message ? std::min(up.scan, up.codeword_at) : up.scan;
    // The front is cut off only after more than 4096 bits have piled up, because each erase moves
    // all the bits that remain. Bits and times must be cut by the same amount, as they share
    // indices.
    if (keep > 4096) {
        up.bits.erase(up.bits.begin(), up.bits.begin() + static_cast<std::ptrdiff_t>(keep));
        up.times.erase(up.times.begin(), up.times.begin() + static_cast<std::ptrdiff_t>(keep));
        up.scan -= keep;
        // Outside a message codeword_at is left over from the last one and may lie before the cut.
        // Subtracting would then wrap around, so it is set to 0, and the next sync word sets it
        // anew.
        up.codeword_at = up.codeword_at >= keep ? up.codeword_at - keep : 0;
    }
}

}  // namespace sim
