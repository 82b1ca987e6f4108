// The MPT1327 kind table, the followers and the field coding (see the header).
#include "mpt1327/stack/mpt_kinds.h"

#include <cstring>
#include <initializer_list>

#include "mpt1327/stack/mpt_actions.h"
#include "system/syserr.h"

namespace {

using M6 = SIG_CodewordMatch;

constexpr MPT_FieldEntry N(uint8_t pos, uint8_t width, MPT_DecodedField dest) {
    return MPT_FieldEntry{pos, width, dest, MPT_FIELD_NUMBER};
}
constexpr MPT_FieldEntry B(uint8_t pos, uint8_t width, MPT_DecodedField dest) {
    return MPT_FieldEntry{pos, width, dest, MPT_FIELD_BITS};
}

// A descriptor whose field list ends after the given fields.
constexpr MPT_KindDescriptor Desc(M6 match, MPT_ReceiveAction* action, std::initializer_list<MPT_FieldEntry> fields) {
    MPT_KindDescriptor d{match, action, {}};
    uint32_t i = 0;
    for (const MPT_FieldEntry& f : fields) d.fields[i++] = f;
    for (; i < MPT_DESCRIPTOR_FIELDS; ++i) d.fields[i] = MPT_FieldEntry{MPT_FIELD_END, 0, 0, 0};
    return d;
}

// Address codewords selected by the byte at bits 25..32 under `mask`.
constexpr M6 A(uint8_t mask, uint8_t code) { return M6{{0x80, 0, 0x07, mask, 0, 0}, {0x80, 0, 0x04, code, 0, 0}}; }
// The broadcasts: the function bits of the first byte under pmask.
constexpr M6 P(uint8_t pmask, uint8_t p0) { return M6{{pmask, 0, 0x07, 0xFC, 0, 0}, {p0, 0, 0x04, 0x70, 0, 0}}; }
// Kinds only sent: a template, no match.
constexpr M6 T(uint8_t p3) { return M6{{0, 0, 0, 0, 0, 0}, {0x80, 0, 0x04, p3, 0, 0}}; }
// Data codewords (bit 1 clear).
constexpr M6 kData{{0x80, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}};
constexpr M6 kNoMatch{{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}};

// The common address fields.
constexpr MPT_FieldEntry kPrefix = N(2, 7, MPT_D_PREFIX);
constexpr MPT_FieldEntry kIdent1 = N(9, 13, MPT_D_IDENT1);
constexpr MPT_FieldEntry kFunction = N(28, 3, MPT_D_FUNCTION);
constexpr MPT_FieldEntry kIdent2 = N(31, 13, MPT_D_IDENT2);
constexpr MPT_FieldEntry kSystemCode = N(7, 15, MPT_D_SYSTEM_CODE);
constexpr MPT_FieldEntry kChannel31 = N(31, 10, MPT_D_CHANNEL);
constexpr MPT_FieldEntry kBitK41 = N(41, 1, MPT_D_BIT_K);
constexpr MPT_FieldEntry kSite = N(45, 4, MPT_D_SITE);
constexpr MPT_FieldEntry kSendPrefix = N(2, 7, MPT_D_SEND_PREFIX);
constexpr MPT_FieldEntry kSendIdent1 = N(9, 13, MPT_D_SEND_IDENT1);
constexpr MPT_FieldEntry kSendIdent2 = N(31, 13, MPT_D_SEND_IDENT2);
constexpr MPT_FieldEntry kSendBit44 = N(44, 1, MPT_D_SEND_BIT44);
constexpr MPT_FieldEntry kSendBit46 = N(46, 1, MPT_D_SEND_BIT46);
constexpr MPT_FieldEntry kSendBit47 = N(47, 1, MPT_D_SEND_BIT47);
constexpr MPT_FieldEntry kSendBit48 = N(48, 1, MPT_D_SEND_BIT48);

}  // namespace

extern "C" {

const MPT_KindDescriptor MPT_CodewordDescriptors[MPT_KIND_ROWS] = {
    // 0, 1: control-channel system codeword (CCSC), national and regional form
    Desc(M6{{0xC0, 0, 0, 0, 0xFF, 0xFF}, {0x00, 0, 0, 0, 0xAA, 0xAA}}, MPT_OnControlSystemCodeword,
         {N(2, 15, MPT_D_SYSTEM_CODE), N(2, 1, MPT_D_REGIONAL_FLAG), N(3, 7, MPT_D_NATIONAL_PART1),
          N(10, 4, MPT_D_SYSTEM_PART2), N(14, 3, MPT_D_CATEGORY)}),
    Desc(M6{{0xC0, 0, 0, 0, 0xFF, 0xFF}, {0x40, 0, 0, 0, 0xAA, 0xAA}}, MPT_OnControlSystemCodeword,
         {N(2, 15, MPT_D_SYSTEM_CODE), N(2, 1, MPT_D_REGIONAL_FLAG), N(3, 2, MPT_D_REGIONAL_PART1),
          N(5, 9, MPT_D_SYSTEM_PART2), N(14, 3, MPT_D_CATEGORY)}),
    // 2: GTC
    Desc(M6{{0x80, 0, 0x04, 0, 0, 0}, {0x80, 0, 0, 0, 0, 0}}, MPT_OnGoToChannel,
         {kPrefix, kIdent1, N(23, 1, MPT_D_BIT_D), N(24, 10, MPT_D_CHANNEL), N(34, 13, MPT_D_IDENT2),
          N(47, 2, MPT_D_N)}),
    // 3: HEAD
    Desc(A(0xC0, 0xC0), MPT_OnShortDataHeader,
         {N(2, 7, MPT_D_HEADER_PREFIX), kIdent1, N(27, 2, MPT_D_LENGTH), N(29, 7, MPT_D_PREFIX2),
          N(36, 13, MPT_D_IDENT2)}),
    // 4: ALOHA
    Desc(A(0xE0, 0x00), MPT_OnAloha,
         {kPrefix, kIdent1, kFunction, N(31, 4, MPT_D_CHANNEL_LOW_BITS), N(35, 3, MPT_D_WAIT), N(40, 5, MPT_D_M),
          N(45, 4, MPT_D_N)}),
    // 5: acknowledgement
    Desc(A(0xE0, 0x20), MPT_OnAcknowledge,
         {kPrefix, kIdent1, kFunction, kIdent2, N(44, 1, MPT_D_QUALIFIER), N(45, 4, MPT_D_N)}),
    // 6: AHY
    Desc(A(0xFC, 0x40), MPT_OnAhoy,
         {kPrefix, kIdent1, kFunction, kIdent2, N(44, 1, MPT_D_BIT_D), N(45, 1, MPT_D_BIT45), N(46, 1, MPT_D_BIT46),
          N(47, 1, MPT_D_BIT47), N(48, 1, MPT_D_APPENDED_DATA)}),
    // 7: AHYX
    Desc(A(0xFC, 0x48), MPT_OnAhyx, {kPrefix, kIdent1, kFunction, kIdent2}),
    // 8: AHYP
    Desc(A(0xFC, 0x54), MPT_OnAhyp, {kPrefix, kIdent1, kFunction, kIdent2}),
    // 9: AHYQ
    Desc(A(0xFC, 0x58), MPT_OnAhyq, {kPrefix, kIdent1, kFunction, kIdent2, N(44, 5, MPT_D_STATUS)}),
    // 10: AHYC
    Desc(A(0xFC, 0x5C), MPT_OnAhyc,
         {kPrefix, kIdent1, kFunction, kIdent2, N(44, 2, MPT_D_FIELD44), N(46, 3, MPT_D_SLOTS)}),
    // 11: AHYI
    Desc(A(0xFC, 0x44), MPT_OnAhyi, {kPrefix, kIdent1, kFunction, kIdent2}),
    // 12: AHYK
    Desc(A(0xFC, 0x4C), MPT_OnAhyx, {kPrefix, kIdent1, kFunction, kIdent2}),
    // 13: AHYL
    Desc(A(0xFC, 0x50), MPT_OnAhyx, {kPrefix, kIdent1, kFunction, kIdent2}),
    // 14: MARK
    Desc(A(0xFC, 0x60), MPT_OnMark, {N(2, 4, MPT_D_CHANNEL_LOW_BITS), kSystemCode}),
    // 15: MAINT received
    Desc(A(0xFC, 0x64), MPT_OnMaint,
         {kPrefix, kIdent1, kChannel31, N(41, 3, MPT_D_OPERATION), N(45, 1, MPT_D_BIT45), N(46, 3, MPT_D_FIELD46)}),
    // 16: MAINT sent
    Desc(A(0xFC, 0x64), nullptr, {kPrefix, kIdent1, kChannel31, N(41, 3, MPT_D_OPERATION)}),
    // 17: CLEAR
    Desc(M6{{0x80, 0, 0x07, 0xFC, 0x0F, 0xFF}, {0x80, 0, 0x04, 0x68, 0x0A, 0xAA}}, MPT_NoAction,
         {N(2, 10, MPT_D_CHANNEL), N(12, 10, MPT_D_RETURN_CHANNEL), N(31, 1, MPT_D_BIT31), N(32, 3, MPT_D_FIELD32),
          N(35, 1, MPT_D_BIT_K)}),
    // 18: MOVE
    Desc(A(0xFC, 0x6C), MPT_NoAction,
         {kPrefix, kIdent1, N(31, 10, MPT_D_RETURN_CHANNEL), N(41, 5, MPT_D_M), N(48, 1, MPT_D_BIT_K)}),
    // 19..27: broadcasts
    Desc(P(0xFC, 0x80), MPT_OnBcastAnnounce, {kSystemCode, kChannel31, kBitK41}),
    Desc(P(0xFC, 0x84), MPT_OnBcastWithdraw, {kSystemCode, kChannel31}),
    Desc(P(0xFC, 0x88), MPT_OnBcastCallParams,
         {kSystemCode, N(31, 1, MPT_D_PARAMETER_OFF), N(32, 5, MPT_D_CALL_PARAMETER), N(37, 1, MPT_D_BIT37),
          N(38, 1, MPT_D_BIT38), N(41, 8, MPT_D_CALL_TIME)}),
    Desc(P(0xFC, 0x8C), MPT_OnBcastRegParams,
         {kSystemCode, N(35, 2, MPT_D_REGISTRATION_FIELD), N(37, 1, MPT_D_REGISTRATION_BIT)}),
    Desc(P(0xFC, 0x90), MPT_OnBcastAdjacentSite, {kSystemCode, kChannel31, kBitK41, kSite}),
    Desc(P(0xFE, 0x96), MPT_OnBcastVoteNow,
         {kSystemCode, N(7, 1, MPT_D_REGIONAL_FLAG), N(8, 2, MPT_D_REGIONAL_PART1), N(10, 9, MPT_D_SYSTEM_PART2),
          N(19, 3, MPT_D_CATEGORY), kChannel31, kBitK41, kSite}),
    Desc(P(0xFE, 0x94), MPT_OnBcastVoteNow,
         {kSystemCode, N(7, 1, MPT_D_REGIONAL_FLAG), N(8, 7, MPT_D_NATIONAL_PART1), N(15, 4, MPT_D_SYSTEM_PART2),
          N(19, 3, MPT_D_CATEGORY), kChannel31, kBitK41, kSite}),
    Desc(P(0xFC, 0xC0), MPT_OnBcastChannelOffer,
         {kSystemCode, N(7, 1, MPT_D_REGIONAL_FLAG), N(8, 2, MPT_D_REGIONAL_PART1), N(10, 9, MPT_D_SYSTEM_PART2),
          N(19, 3, MPT_D_CATEGORY), N(31, 8, MPT_D_FIELD31), N(42, 1, MPT_D_BIT_K)}),
    Desc(P(0xFC, 0xE0), MPT_OnBcastLevels,
         {kSystemCode, N(31, 8, MPT_D_LEVEL_TYPE), N(39, 2, MPT_D_FIELD39), N(41, 8, MPT_D_LEVEL_VALUE)}),
    // 28: extended header (SITHN)
    Desc(M6{{0x80, 0, 0x07, 0xE0, 0, 0}, {0x80, 0, 0x06, 0xE0, 0, 0}}, MPT_OnExtendedHeader,
         {N(2, 10, MPT_D_CHANNEL_A), N(12, 10, MPT_D_CHANNEL_B), N(35, 1, MPT_D_BIT_M), N(36, 6, MPT_D_FIELD36),
          N(42, 6, MPT_D_APPENDED_COUNT), N(48, 1, MPT_D_BIT_L)}),
    // 29: extended data
    Desc(kData, MPT_OnExtendedData, {B(2, 47, MPT_D_PAYLOAD47)}),
    // 30: DACKDN
    Desc(M6{{0x80, 0, 0x07, 0xFC, 0, 0}, {0x80, 0, 0x06, 0x94, 0, 0}}, MPT_NoAction,
         {N(2, 10, MPT_D_CHANNEL_A), N(45, 4, MPT_D_FIELD45)}),
    // 31: SACKDN
    Desc(M6{{0x80, 0, 0x07, 0xE0, 0, 0}, {0x80, 0, 0x06, 0xC0, 0, 0}}, MPT_NoAction,
         {N(2, 10, MPT_D_CHANNEL_A), B(30, 19, MPT_D_PAYLOAD19)}),
    // 32..38: requests (RQS, RQX, RQT, RQE, RQR, RQQ, RQC)
    Desc(T(0x40), nullptr,
         {kSendPrefix, kSendIdent1, kSendIdent2, kSendBit44, N(45, 1, MPT_D_SEND_BIT45), kSendBit46, kSendBit47,
          kSendBit48}),
    Desc(T(0x48), nullptr, {kSendPrefix, kSendIdent1, kSendIdent2}),
    Desc(T(0x4C), nullptr,
         {kSendPrefix, kSendIdent1, kSendIdent2, N(44, 2, MPT_D_FIELD44B), N(46, 1, MPT_D_BIT46B), kSendBit47,
          kSendBit48}),
    Desc(T(0x50), nullptr, {kSendPrefix, kSendIdent1, kSendIdent2, kSendBit44, kSendBit46, kSendBit47, kSendBit48}),
    Desc(T(0x54), nullptr, {kSendPrefix, kSendIdent1, N(31, 15, MPT_D_SEND_IDENT2)}),
    Desc(T(0x58), nullptr, {kSendPrefix, kSendIdent1, kSendIdent2, N(44, 5, MPT_D_SEND_STATUS)}),
    Desc(T(0x5C), nullptr,
         {kSendPrefix, kSendIdent1, kSendIdent2, N(44, 2, MPT_D_SEND_FIELD44), kSendBit46, kSendBit47, kSendBit48}),
    // 39..43: SAMIS
    Desc(T(0x80), nullptr, {N(2, 7, MPT_D_SERIAL_PREFIX), N(9, 13, MPT_D_SERIAL_IDENT)}),
    Desc(T(0x84), nullptr, {B(2, 20, MPT_D_DIALLED_PART1), B(31, 18, MPT_D_DIALLED_PART2)}),
    Desc(T(0x88), nullptr, {B(2, 20, MPT_D_DIALLED_PART1), B(31, 18, MPT_D_DIALLED_PART2)}),
    Desc(T(0x8A), nullptr, {N(7, 2, MPT_D_FIELD7), N(9, 13, MPT_D_SERIAL_IDENT)}),
    Desc(T(0x80), nullptr,
         {N(2, 8, MPT_D_BYTE2), N(10, 4, MPT_D_NIBBLE10), N(14, 8, MPT_D_BYTE14), N(28, 3, MPT_D_SEND_SLOTS),
          B(31, 18, MPT_D_DIALLED_PART2)}),
    // 44: short-data codeword
    Desc(kData, MPT_OnShortDataCodeword, {N(2, 1, MPT_D_FIRST_BIT), B(3, 46, MPT_D_PAYLOAD46)}),
};

const MPT_KindDescriptor MPT_FollowerA = Desc(kNoMatch, MPT_OnShortDigitCodeword,
                                              {N(12, 1, MPT_D_DIGITS_FLAG), B(13, 36, MPT_D_DIGITS36),
                                               N(34, 2, MPT_D_FIELD7), N(36, 13, MPT_D_SERIAL_IDENT)});
// The followers below carry no action of their own; the empty action ends
// the message after their fields are taken.
const MPT_KindDescriptor MPT_FollowerB =
    Desc(kNoMatch, MPT_NoAction,
         {N(28, 1, MPT_D_APPENDED_FLAG), N(29, 7, MPT_D_APPENDED_PREFIX), N(36, 13, MPT_D_APPENDED_IDENT)});
const MPT_KindDescriptor MPT_FollowerC = Desc(
    kNoMatch, MPT_OnDigitCodeword, {N(2, 1, MPT_D_FIRST_BIT), N(3, 2, MPT_D_DIGIT_CODEWORDS), B(5, 44, MPT_D_DIGITS44)});
const MPT_KindDescriptor MPT_FollowerD =
    Desc(kNoMatch, MPT_NoAction,
         {N(2, 3, MPT_D_APPENDED_TYPE), N(29, 7, MPT_D_PREFIX2), N(36, 13, MPT_D_APPENDED_IDENT2)});
const MPT_KindDescriptor MPT_FollowerE =
    Desc(kNoMatch, MPT_NoAction, {N(29, 7, MPT_D_PREFIX2), N(36, 13, MPT_D_APPENDED_IDENT2)});
const MPT_KindDescriptor MPT_FollowerSpare = Desc(kNoMatch, MPT_NoAction, {N(2, 1, MPT_D_FIRST_BIT)});

}  // extern "C"

namespace {

constexpr uint8_t R = MPT_KIND_RX, Tx = MPT_KIND_TX, C = MPT_KIND_CONTROL, t = MPT_KIND_TRAFFIC;
constexpr uint8_t w = MPT_KIND_DATA_MODE, l = MPT_KIND_HUNTING;

constexpr MPT_KindRow Row(uint32_t i, uint8_t kind, uint8_t flags) {
    return MPT_KindRow{kind, flags, &MPT_CodewordDescriptors[i]};
}

}  // namespace

extern "C" const MPT_KindRow MPT_KindTable[MPT_KIND_ROWS] = {
    Row(0, 1, R | C | l),       Row(1, 1, R | C | l),       Row(2, 2, R | C | t),       Row(3, 24, R | Tx | C),
    Row(4, 3, R | C),           Row(5, 4, R | Tx | C | t),  Row(6, 5, R | C | t),       Row(7, 9, R | C | t),
    Row(8, 31, R | t | w),      Row(9, 10, R | C | t),      Row(10, 11, R | C | t | w), Row(11, 6, R | C),
    Row(12, 7, R | C | t),      Row(13, 8, R | C | t),      Row(14, 12, R | C),         Row(15, 13, R | t | w),
    Row(16, 13, Tx | t),        Row(17, 14, R | t | w),     Row(18, 15, R | C),         Row(19, 16, R | C),
    Row(20, 17, R | C),         Row(21, 18, R | C),         Row(22, 19, R | C),         Row(23, 20, R | C),
    Row(24, 21, R | C),         Row(25, 21, R | C),         Row(26, 25, R | C),         Row(27, 26, R | C),
    Row(28, 27, R | Tx | t | w), Row(29, 28, R | Tx | t | w), Row(30, 29, R | Tx | t | w), Row(31, 30, R | Tx | t | w),
    Row(32, 32, Tx | C),        Row(33, 33, Tx | C),        Row(34, 34, Tx | C),        Row(35, 35, Tx | C),
    Row(36, 36, Tx | C),        Row(37, 37, Tx | C),        Row(38, 38, Tx | C),        Row(39, 39, Tx | C),
    Row(40, 40, Tx | C),        Row(41, 41, Tx | C),        Row(42, 42, Tx | C),        Row(43, 43, Tx | C | t),
    Row(44, 44, Tx | C),
};

namespace {

// The substitute for codewords past the codeword-count limit: an all-zero GTC.
constexpr uint8_t kSubstituteGtc[6] = {0x80, 0, 0, 0, 0, 0};

const MPT_KindDescriptor* g_current = nullptr;

[[noreturn]] void Stop(uint32_t caller) { SYSERR_Fatal(0, 0, caller); }

void CheckField(const void* a, const void* b, uint32_t position, uint32_t width, uint32_t caller) {
    if (a == nullptr || b == nullptr || position == 0 || position > 48 || width == 0 || width > 48 ||
        position + width > 49) {
        Stop(caller);
    }
}

bool Matches(const SIG_CodewordMatch& m, const uint8_t* info) {
    for (uint32_t i = 0; i < 6; ++i) {
        if ((info[i] & m.mask[i]) != m.pattern[i]) return false;
    }
    return true;
}

}  // namespace

extern "C" {

void MPT_ExtractField(const uint8_t* field, uint8_t* dest, uint32_t position, uint32_t width, uint32_t mode) {
    CheckField(field, dest, position, width, SYSERR_CALLER());
    uint64_t v = 0;
    for (uint32_t n = position - 1; n < position - 1 + width; ++n) v = v << 1 | (field[n / 8] >> (7 - n % 8) & 1u);
    if (mode == MPT_FIELD_NUMBER) {
        if (width <= 8) {
            dest[0] = static_cast<uint8_t>(v);
        } else {
            dest[0] = static_cast<uint8_t>(v >> 8);
            dest[1] = static_cast<uint8_t>(v);
        }
        return;
    }
    const uint32_t bytes = width / 8 + 1;
    for (uint32_t i = 0; i < bytes; ++i) dest[bytes - 1 - i] = static_cast<uint8_t>(i < 8 ? v >> (8 * i) : 0);
}

void MPT_InsertField(const uint8_t* source, uint8_t* field, uint32_t position, uint32_t width, uint32_t mode) {
    CheckField(source, field, position, width, SYSERR_CALLER());
    uint64_t v = 0;
    if (mode == MPT_FIELD_NUMBER) {
        v = width <= 8 ? source[0] : static_cast<uint64_t>(source[0]) << 8 | source[1];
    } else {
        const uint32_t bytes = width / 8 + (width % 8 != 0 ? 1 : 0);
        for (uint32_t i = 0; i < bytes; ++i) v = v << 8 | source[i];
    }
    for (uint32_t k = 0; k < width; ++k) {
        const uint32_t n = position - 1 + width - 1 - k;  // bit k of the value, from the least significant
        const auto mask = static_cast<uint8_t>(0x80u >> (n % 8));
        if ((v >> k & 1u) != 0) {
            field[n / 8] = static_cast<uint8_t>(field[n / 8] | mask);
        } else {
            field[n / 8] = static_cast<uint8_t>(field[n / 8] & ~mask);
        }
    }
}

void MPT_DecodeCodeword(const uint8_t* info) {
    if (info == nullptr) Stop(SYSERR_CALLER());
    MPT_Common& c = MPT_CommonState;
    const MPT_KindDescriptor* d = nullptr;
    const uint8_t* field = info;
    // A descriptor left from a message whose appended codewords are all
    // counted (the short-data codeword names itself again) does not take the
    // next codeword: only a running message does.
    if (g_current != nullptr && c.appendedExpected != 0) {
        if ((info[0] & 0x80u) != 0) {
            // An address codeword ends the running message.
            c.badAppended = static_cast<uint8_t>(c.badAppended + 1);
            if (g_current != &MPT_FollowerSpare) g_current = nullptr;
            return;
        }
        d = g_current;
    } else {
        if (c.limitSwitch != 0 && c.codewordCounter >= c.codewordCountLimit &&
            !Matches(MPT_CodewordDescriptors[2].match, info)) {
            field = kSubstituteGtc;
        }
        const SIG_CodewordClass* cls = SIG_CodewordClassify(field);
        if (cls == nullptr) {
            g_current = nullptr;
            MPT_SetMessageKind(MPT_KIND_NONE);
            return;
        }
        const MPT_KindRow& row = MPT_KindTable[cls - SIG_CodewordClassTable()];
        MPT_ClearDecoded();
        d = row.descriptor;
        MPT_SetMessageKind(row.kind);
        c.addressCheck = 0;
    }
    for (const MPT_FieldEntry& f : d->fields) {
        if (f.position == MPT_FIELD_END) break;
        MPT_ExtractField(field, &c.decoded[f.dest], f.position, f.width, f.mode);
    }
    if (d->action == nullptr) Stop(SYSERR_CALLER());
    g_current = d->action();
}

void MPT_BuildCodeword(uint32_t kind, uint8_t* field) {
    for (const MPT_KindRow& row : MPT_KindTable) {
        if ((row.flags & MPT_KIND_TX) == 0 || row.kind != kind) continue;
        std::memcpy(field, row.descriptor->match.pattern, 6);
        for (const MPT_FieldEntry& f : row.descriptor->fields) {
            if (f.position == MPT_FIELD_END) break;
            MPT_InsertField(&MPT_CommonState.decoded[f.dest], field, f.position, f.width, f.mode);
        }
        return;
    }
    Stop(SYSERR_CALLER());
}

void MPT_ResetDecoder(void) { g_current = nullptr; }

const MPT_KindDescriptor* MPT_CurrentDescriptor(void) { return g_current; }

void MPT_SetCurrentDescriptor(const MPT_KindDescriptor* descriptor) { g_current = descriptor; }
}
