// The MPT1327 codeword kinds: the table against the classifier, the channel
// and mode rules, the field coding, multi-codeword messages and the
// codeword-count limit. The decoding runs the real receive actions, in a boot
// with the MPT1327 network and personality loaded; the message kind shows
// which row decoded.
#include "mpt1327/stack/mpt_kinds.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/mpt1327/stack/mpt_actions_support.h"
#include "tests/storage/db_test_support.h"
#include "trunking/core/trk_state.h"

namespace mpt_kinds_test {

namespace {

using Info = std::array<uint8_t, 6>;

Info FromBits(uint64_t v) {
    Info f{};
    for (int i = 0; i < 6; ++i) f[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (40 - 8 * i));
    return f;
}

uint64_t ToBits(const uint8_t* f) {
    uint64_t v = 0;
    for (int i = 0; i < 6; ++i) v = v << 8 | f[i];
    return v;
}

Info Pattern(uint32_t row) {
    Info f{};
    std::memcpy(f.data(), MPT_CodewordDescriptors[row].match.pattern, 6);
    return f;
}

// Bytes a field takes in the decoded record.
uint32_t FieldBytes(const MPT_FieldEntry& f) {
    if (f.mode == MPT_FIELD_NUMBER) return f.width <= 8 ? 1 : 2;
    return f.width / 8u + 1;
}

struct Channel {
    bool control;
    uint8_t status;  // bit 0 hunting
    uint8_t mode;    // bit 0 data mode on a traffic channel
};
constexpr Channel kControl{true, 0, 0};
constexpr Channel kHunting{true, 1, 0};
constexpr Channel kTraffic{false, 0, 0};
constexpr Channel kTrafficData{false, 0, 1};

class MptKinds : public mptactions::StackFixture {
protected:
    void SetUp() override {
        StackFixture::SetUp();
        Fresh();
    }
    void TearDown() override {
        TRK_SetOnControlChannel(0);
        StackFixture::TearDown();
    }
    static void Fresh() {
        mptactions::ForgetStack();
        Set(kControl);
    }
    static void Set(Channel ch) {
        TRK_SetOnControlChannel(ch.control ? 1 : 0);
        MPT_CcFilterFlag = ch.status;
        MPT_TcFilterFlag = ch.mode;
    }
    static void Decode(const Info& f) { MPT_DecodeCodeword(f.data()); }
    static void DecodedFieldsAndTheClearedRecord();
    static void AddressCodewordDuringAppendedDataEndsTheMessage();
    static bool Stops(const std::function<void()>& fn, uint32_t* code = nullptr) {
        const dbtest::Stop s = dbtest::RunForStop(fn);
        if (code != nullptr) *code = s.code;
        return s.stopped;
    }
};

// The kind rows are the classifier's class rows: same kinds, same flags, and
// the classifier reads each row's descriptor match. Every field list ends
// and lands inside the decoded record; every received row has an action.
TEST_F(MptKinds, TableAgreesWithTheClassifierAndFitsTheRecord) {
    const SIG_CodewordClass* cls = SIG_CodewordClassTable();
    for (uint32_t i = 0; i < MPT_KIND_ROWS; ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const MPT_KindRow& row = MPT_KindTable[i];
        EXPECT_EQ(row.descriptor, &MPT_CodewordDescriptors[i]);
        EXPECT_EQ(cls[i].classId, row.kind);
        EXPECT_EQ(cls[i].descriptor.get(), &row.descriptor->match);
        EXPECT_EQ((cls[i].flags & SIG_CLASS_RX) != 0, (row.flags & MPT_KIND_RX) != 0);
        EXPECT_EQ((cls[i].flags & SIG_CLASS_TX) != 0, (row.flags & MPT_KIND_TX) != 0);
        EXPECT_EQ((cls[i].flags & SIG_CLASS_CONTROL) != 0, (row.flags & MPT_KIND_CONTROL) != 0);
        EXPECT_EQ((cls[i].flags & SIG_CLASS_TRAFFIC) != 0, (row.flags & MPT_KIND_TRAFFIC) != 0);
        EXPECT_EQ(cls[i].trafficModeWord != 0, (row.flags & MPT_KIND_DATA_MODE) != 0);
        EXPECT_EQ((cls[i].controlModeWord & SIG_CLASS_CONTROL_MODE) != 0, (row.flags & MPT_KIND_HUNTING) != 0);
        if ((row.flags & MPT_KIND_RX) != 0) {
            EXPECT_NE(row.descriptor->action, nullptr);
        }
    }
    const MPT_KindDescriptor* followers[] = {&MPT_FollowerA, &MPT_FollowerB, &MPT_FollowerC,
                                             &MPT_FollowerD, &MPT_FollowerE, &MPT_FollowerSpare};
    auto check = [](const MPT_KindDescriptor& d) {
        bool ended = false;
        for (const MPT_FieldEntry& f : d.fields) {
            if (f.position == MPT_FIELD_END) {
                ended = true;
                break;
            }
            EXPECT_GE(f.position, 1);
            EXPECT_LE(f.position + f.width, 49);
            EXPECT_LE(f.dest + FieldBytes(f), MPT_DECODED_BYTES) << "field at " << int(f.position);
            EXPECT_GE(f.dest, 4u) << "fields never overwrite the message kind";
        }
        EXPECT_TRUE(ended);
    };
    for (const MPT_KindDescriptor& d : MPT_CodewordDescriptors) check(d);
    for (const MPT_KindDescriptor* d : followers) {
        check(*d);
        EXPECT_NE(d->action, nullptr);
    }
}

// Each received row classifies its own value bytes as itself, and each sent
// row builds a codeword that keeps its template's fixed bits and, when it
// may also be received, classifies as itself - with all fields 0 and with
// all fields 1.
TEST_F(MptKinds, EveryRowMatchesItsOwnTemplate) {
    // The bits the builder must never touch in the kinds only sent (their
    // descriptors have no match). Kind 43 writes its function bits itself.
    const Info kSentFixed{0x80, 0, 0x07, 0xFC, 0, 0};
    const Info kSentFixed43{0x80, 0, 0x07, 0xE0, 0, 0};
    for (uint32_t i = 0; i < MPT_KIND_ROWS; ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const MPT_KindRow& row = MPT_KindTable[i];
        const Channel ch = (row.flags & MPT_KIND_CONTROL) != 0  ? kControl
                           : (row.flags & MPT_KIND_DATA_MODE) != 0 ? kTrafficData
                                                                   : kTraffic;
        Set(ch);
        for (const uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
            Info f = Pattern(i);
            if ((row.flags & MPT_KIND_TX) != 0) {
                std::memset(MPT_CommonState.decoded + 4, fill, MPT_DECODED_BYTES - 4);
                MPT_BuildCodeword(row.kind, f.data());
                const SIG_CodewordMatch& m = row.descriptor->match;
                // Sent-only address kinds have no match; the short-data codeword has one.
                const bool sentOnly = (row.flags & MPT_KIND_RX) == 0 && m.mask[0] == 0;
                const Info& fixed = !sentOnly ? Info{} : row.kind == 43 ? kSentFixed43 : kSentFixed;
                for (int b = 0; b < 6; ++b) {
                    const uint8_t mask = sentOnly ? fixed[b] : m.mask[b];
                    EXPECT_EQ(f[b] & mask, m.pattern[b] & mask) << "byte " << b << " fill " << int(fill);
                }
                if (fill == 0 && row.kind != 43) {
                    EXPECT_EQ(ToBits(f.data()), ToBits(m.pattern));
                }
            } else if (fill != 0) {
                continue;
            }
            if ((row.flags & MPT_KIND_RX) == 0) continue;
            const SIG_CodewordClass* cls = SIG_CodewordClassify(f.data());
            ASSERT_NE(cls, nullptr) << "fill " << int(fill);
            EXPECT_EQ(cls - SIG_CodewordClassTable(), static_cast<ptrdiff_t>(i)) << "fill " << int(fill);
        }
    }
}

// The channel and mode rules, through the decoder: the kind decoded (255 for
// none) and whether an action ran.
TEST_F(MptKinds, ChannelAndModeRules) {
    const uint64_t ccsc = 0x0123'4567'AAAA;  // national CCSC (bits 1-2 = 00)
    const uint64_t ccscRegional = 0x4123'4567'AAAA;
    const uint64_t ccscWrongTail = 0x0123'4567'AAAB;  // only extended data then
    const uint64_t aloha = ToBits(Pattern(4).data()) | 0x0000'0000'0321;
    const uint64_t maint = ToBits(Pattern(15).data());
    const uint64_t clear = ToBits(Pattern(17).data());
    const uint64_t data = 0x1234'5678'9ABC;
    const uint64_t ahy = ToBits(Pattern(6).data());
    const uint64_t ahyc = ToBits(Pattern(10).data());
    const uint64_t bcast = ToBits(Pattern(19).data());
    struct Case {
        const char* what;
        uint64_t info;
        Channel ch;
        uint32_t kind;  // 255: refused or unknown
    };
    const Case cases[] = {
        {"CCSC on the control channel", ccsc, kControl, 1},
        {"regional CCSC while hunting", ccscRegional, kHunting, 1},
        {"CCSC needs 0xAAAA in bits 33-48", ccscWrongTail, kControl, 255},
        {"CCSC not on a traffic channel", ccsc, kTraffic, 255},
        {"ALOHA on the control channel", aloha, kControl, 3},
        {"ALOHA refused on a traffic channel", aloha, kTraffic, 255},
        {"ALOHA refused while hunting", aloha, kHunting, 255},
        {"broadcast refused while hunting", bcast, kHunting, 255},
        {"MAINT refused on the control channel", maint, kControl, 255},
        {"MAINT on a traffic channel", maint, kTraffic, 13},
        {"CLEAR refused on the control channel", clear, kControl, 255},
        {"CLEAR on a traffic channel in data mode", clear, kTrafficData, 14},
        {"extended data refused on the control channel", data, kControl, 255},
        {"extended data on a traffic channel", data, kTraffic, 28},
        {"AHY on a traffic channel", ahy, kTraffic, 5},
        {"AHY refused in data mode", ahy, kTrafficData, 255},
        {"AHYC kept in data mode", ahyc, kTrafficData, 11},
    };
    OnStack([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Fresh();
            Set(c.ch);
            Decode(FromBits(c.info));
            EXPECT_EQ(MPT_GetMessageKind(), c.kind);
            EXPECT_EQ(MPT_CurrentDescriptor(), nullptr);
        }
    });
}

// Decoded fields: numbers of 9..16 bits most significant byte first (the
// national CCSC's 4-bit part 2, extracted into the first byte of its place,
// is moved into the low byte by the CCSC's action), bit strings
// right-aligned; a new message clears the record and the address-check
// result.
TEST_F(MptKinds, DecodedFieldsAndTheClearedRecord) {
    OnStack([] { DecodedFieldsAndTheClearedRecord(); });
}

void MptKinds::DecodedFieldsAndTheClearedRecord() {
    Fresh();
    std::memset(MPT_CommonState.decoded, 0x5A, MPT_DECODED_BYTES);
    MPT_CommonState.addressCheck = 0x0F;
    // National CCSC: system code 0x1234 >> 1 region, part 2 = 0xB, category 5.
    // Bits 2-16: 0 (regional flag) 0101101 (national part 1) 1011 (part 2) 101 (category).
    const uint64_t bits2to16 = 0b0'0101101'1011'101;
    Decode(FromBits(bits2to16 << 32 | 0xAAAA));
    EXPECT_EQ(MPT_GetMessageKind(), 1u);
    EXPECT_EQ(MPT_CommonState.addressCheck, 0);
    EXPECT_EQ(MPT_DecodedU16(MPT_D_SYSTEM_CODE), bits2to16);
    EXPECT_EQ(MPT_DecodedU8(MPT_D_REGIONAL_FLAG), 0);
    EXPECT_EQ(MPT_DecodedU8(MPT_D_NATIONAL_PART1), 0b0101101);
    // A 4-bit part lands in the first byte of its place; the CCSC's action
    // moves it into the low byte.
    EXPECT_EQ(MPT_DecodedU16(MPT_D_SYSTEM_PART2), 0x000B);
    EXPECT_EQ(MPT_DecodedU8(MPT_D_CATEGORY), 5);
    EXPECT_EQ(MPT_DecodedU8(MPT_D_PREFIX), 0) << "fields of other kinds are cleared";
    EXPECT_EQ(MPT_DecodedU8(MPT_DECODED_BYTES - 1), 0);

    // Extended data on a traffic channel: 47 payload bits in 6 bytes.
    Set(kTraffic);
    Decode(FromBits(0x7123'4567'89AB));
    EXPECT_EQ(MPT_GetMessageKind(), 28u);
    const uint8_t* p = &MPT_CommonState.decoded[MPT_D_PAYLOAD47];
    EXPECT_EQ(ToBits(p), 0x7123'4567'89ABu);
}

// Field coding round trips: insert a value into a field full of other bits,
// the other bits stay, and extraction gives the value back in its layout.
TEST_F(MptKinds, ExtractInsertRoundTrips) {
    struct Case {
        uint32_t position, width, mode;
        uint64_t value;
    };
    const Case cases[] = {
        {1, 1, MPT_FIELD_NUMBER, 1},          {2, 7, MPT_FIELD_NUMBER, 0x55},
        {9, 13, MPT_FIELD_NUMBER, 0x1ABC},    {10, 4, MPT_FIELD_NUMBER, 0xB},
        {2, 15, MPT_FIELD_NUMBER, 0x6DB6},    {31, 15, MPT_FIELD_NUMBER, 0x7FFF},
        {41, 8, MPT_FIELD_NUMBER, 0xA5},      {48, 1, MPT_FIELD_NUMBER, 1},
        {2, 47, MPT_FIELD_BITS, 0x5555'1234'8765}, {3, 46, MPT_FIELD_BITS, 0x2AAA'0F0F'F0F0},
        {30, 19, MPT_FIELD_BITS, 0x5A5A5},    {13, 36, MPT_FIELD_BITS, 0x9'8765'4321},
        {5, 44, MPT_FIELD_BITS, 0xF'EDCB'A987}, {31, 18, MPT_FIELD_BITS, 0x2'0001},
        {1, 48, MPT_FIELD_BITS, 0xFFFF'0000'FFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("position " + std::to_string(c.position) + " width " + std::to_string(c.width));
        const uint64_t fieldMask = (c.width == 64 ? ~0ull : (1ull << c.width) - 1) << (49 - c.position - c.width);
        for (const uint64_t base : {uint64_t{0}, uint64_t{0xFFFF'FFFF'FFFF}, uint64_t{0x9C3E'5A17'D2B4}}) {
            uint8_t src[8]{};
            const uint32_t n = c.mode == MPT_FIELD_NUMBER ? (c.width <= 8 ? 1 : 2) : (c.width + 7) / 8;
            for (uint32_t i = 0; i < n; ++i) src[i] = static_cast<uint8_t>(c.value >> (8 * (n - 1 - i)));
            Info f = FromBits(base);
            MPT_InsertField(src, f.data(), c.position, c.width, c.mode);
            const uint64_t got = ToBits(f.data());
            EXPECT_EQ(got & ~fieldMask, base & ~fieldMask) << "the other bits keep their values";
            EXPECT_EQ((got & fieldMask) >> (49 - c.position - c.width), c.value);

            uint8_t out[8];
            std::memset(out, 0xEE, sizeof out);
            MPT_ExtractField(f.data(), out, c.position, c.width, c.mode);
            const uint32_t m = c.mode == MPT_FIELD_NUMBER ? n : c.width / 8 + 1;
            uint64_t back = 0;
            for (uint32_t i = 0; i < m; ++i) back = back << 8 | out[i];
            EXPECT_EQ(back, c.value);
            EXPECT_EQ(out[m], 0xEE) << "nothing written past the destination";
        }
    }
}

// Position 48 width 1 is the last legal field; anything past bit 48, a zero
// position or width, or a null pointer is a fatal stop with code 0.
TEST_F(MptKinds, FieldParameterErrorsStop) {
    uint8_t f[6]{};
    uint8_t d[8]{};
    struct Case {
        const uint8_t* field;
        uint8_t* dest;
        uint32_t position, width;
    };
    const Case bad[] = {
        {f, d, 48, 2}, {f, d, 0, 1}, {f, d, 49, 1}, {f, d, 1, 0},
        {f, d, 1, 49}, {f, d, 2, 48}, {nullptr, d, 1, 1}, {f, nullptr, 1, 1},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE("position " + std::to_string(c.position) + " width " + std::to_string(c.width));
        uint32_t code = 99;
        EXPECT_TRUE(Stops([&] { MPT_ExtractField(c.field, c.dest, c.position, c.width, MPT_FIELD_BITS); }, &code));
        EXPECT_EQ(code, 0u);
        EXPECT_TRUE(Stops([&] {
            MPT_InsertField(c.dest, const_cast<uint8_t*>(c.field), c.position, c.width, MPT_FIELD_BITS);
        }));
    }
    f[5] = 0x01;
    MPT_ExtractField(f, d, 48, 1, MPT_FIELD_NUMBER);
    EXPECT_EQ(d[0], 1);
    d[0] = 0;
    MPT_InsertField(d, f, 48, 1, MPT_FIELD_NUMBER);
    EXPECT_EQ(f[5], 0);
    // Building a kind that no sending row has.
    uint8_t out[6];
    EXPECT_TRUE(Stops([&] { MPT_BuildCodeword(1, out); }));
    EXPECT_TRUE(Stops([&] { MPT_BuildCodeword(99, out); }));
}

// A HEAD names the short-data codeword descriptor: data codewords go to it
// without classification; an address codeword ends the message, counts one
// bad appended codeword and is not decoded itself.
TEST_F(MptKinds, AddressCodewordDuringAppendedDataEndsTheMessage) {
    OnStack([] { AddressCodewordDuringAppendedDataEndsTheMessage(); });
}

void MptKinds::AddressCodewordDuringAppendedDataEndsTheMessage() {
    Fresh();
    Decode(Pattern(3));
    EXPECT_EQ(MPT_CommonState.appendedExpected, 1) << "a HEAD of length 0 expects one data codeword";
    EXPECT_EQ(MPT_GetMessageKind(), 24u);
    EXPECT_EQ(MPT_CurrentDescriptor(), &MPT_CodewordDescriptors[44]);

    // A data codeword that would classify as a CCSC is still short data.
    Decode(FromBits(0x4123'4567'AAAA));
    EXPECT_EQ(MPT_DecodedU8(MPT_D_FIRST_BIT), 1);
    EXPECT_EQ(MPT_GetMessageKind(), 24u);
    EXPECT_EQ(MPT_CurrentDescriptor(), &MPT_CodewordDescriptors[44]);

    Decode(Pattern(4));  // ALOHA
    EXPECT_EQ(MPT_CommonState.badAppended, 1);
    EXPECT_EQ(MPT_CurrentDescriptor(), nullptr);
    EXPECT_EQ(MPT_GetMessageKind(), 24u);

    Decode(Pattern(4));  // the next one is a message of its own
    EXPECT_EQ(MPT_GetMessageKind(), 3u);
    EXPECT_EQ(MPT_CommonState.badAppended, 1);

    // Once every appended codeword is counted (the dispatcher clears the
    // counts) the short-data descriptor the last one named takes no more:
    // the next address codeword is a message of its own.
    Decode(Pattern(3));
    Decode(FromBits(0x4123'4567'AAAA));
    MPT_CommonState.appendedExpected = 0;
    Decode(Pattern(4));
    EXPECT_EQ(MPT_GetMessageKind(), 3u);
    EXPECT_EQ(MPT_CommonState.badAppended, 1);

    // The module reset forgets a running message.
    Decode(Pattern(3));
    MPT_ResetDecoder();
    EXPECT_EQ(MPT_CurrentDescriptor(), nullptr);
    MPT_SetMessageKind(0);
    Decode(Pattern(4));
    EXPECT_EQ(MPT_GetMessageKind(), 3u);
    EXPECT_EQ(MPT_CommonState.badAppended, 1);
}

// With the limit switch on, from the codeword-count limit on a codeword that
// is not a GTC is decoded as the all-zero GTC; a GTC stays itself.
TEST_F(MptKinds, LimitSwitchSubstitutesTheAllZeroGtc) {
    const Info aloha = FromBits(ToBits(Pattern(4).data()) | 0x0007'F000'0000);  // non-zero ident 1
    const Info gtc = FromBits(0x8000'0003'FFFF);  // channel and ident 2 set
    struct Case {
        const char* what;
        uint8_t limitSwitch;
        uint16_t counter, limit;
        const Info* info;
        uint32_t kind;
        uint16_t ident2;
    };
    const Case cases[] = {
        {"switch off", 0, 10, 5, &aloha, 3, 0},
        {"below the limit", 1, 4, 5, &aloha, 3, 0},
        {"at the limit", 1, 5, 5, &aloha, 2, 0},
        {"past the limit", 1, 9, 5, &aloha, 2, 0},
        {"a GTC at the limit", 1, 5, 5, &gtc, 2, 0x1FFF},
    };
    OnStack([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Fresh();
            MPT_CommonState.limitSwitch = c.limitSwitch;
            MPT_CommonState.codewordCounter = c.counter;
            MPT_CommonState.codewordCountLimit = c.limit;
            Decode(*c.info);
            EXPECT_EQ(MPT_GetMessageKind(), c.kind);
            if (c.kind == 2) {
                EXPECT_EQ(MPT_DecodedU16(MPT_D_IDENT1), 0);
                EXPECT_EQ(MPT_DecodedU16(MPT_D_IDENT2), c.ident2);
            } else {
                EXPECT_EQ(MPT_DecodedU16(MPT_D_IDENT1), 0xFE);
            }
        }
    });
}

// The two names the classifier and the trunking core use are the common
// state's status and channel-mode bytes themselves.
TEST_F(MptKinds, FilterFlagsAreTheCommonBytes) {
    MPT_CcFilterFlag = 3;
    MPT_TcFilterFlag = 1;
    EXPECT_EQ(MPT_CommonState.status, 3);
    EXPECT_EQ(MPT_CommonState.channelMode, 1);
    EXPECT_EQ(&MPT_CcFilterFlag, &MPT_CommonState.status);
    EXPECT_EQ(&MPT_TcFilterFlag, &MPT_CommonState.channelMode);
}

}  // namespace

}  // namespace mpt_kinds_test
