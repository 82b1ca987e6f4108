// MPT1327 short data messages: the encoding of the application's data and
// its codeword count, the segments of HEAD and data codewords that each AHYC
// gets, and the delivery of what the short-data receive actions assembled.
// The round trips feed the radio's own codewords back through the real
// decoder and receive actions, as another radio's message would arrive.
#include "mpt1327/procedures/mpt_short_data.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mpt1327/procedures/mpt_txqueue.h"
#include "mpt1327/stack/mpt_actions.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "system/be_bytes.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/mpt1327/stack/mpt_actions_support.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_options.h"

namespace mpt_short_data_test {

namespace {

using Info = std::array<uint8_t, 6>;
using Bytes = std::vector<uint8_t>;

// The MPT1327 network of the trunked configuration: own address 1/2001.
constexpr uint8_t kOwnPrefix = 1;
constexpr uint16_t kOwnIdent = 2001;
constexpr uint16_t kCaller = 345;
constexpr uint16_t kCalled = 777;

uint32_t Bits(const Info& f, uint32_t position, uint32_t width) {
    uint64_t v = 0;
    for (uint8_t b : f) v = v << 8 | b;
    return static_cast<uint32_t>(v >> (49u - position - width) & ((1ull << width) - 1));
}
void SetBits(Info& f, uint32_t position, uint32_t width, uint32_t value) {
    uint64_t v = 0;
    for (uint8_t b : f) v = v << 8 | b;
    const uint32_t shift = 49u - position - width;
    const uint64_t mask = ((1ull << width) - 1) << shift;
    v = (v & ~mask) | (static_cast<uint64_t>(value) << shift & mask);
    for (int i = 0; i < 6; ++i) f[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (40 - 8 * i));
}

bool IsHead(const Info& f) { return Bits(f, 1, 1) == 1 && Bits(f, 25, 2) == 3; }

MPT_AppDataRecord Record(uint32_t kind, const Bytes& data, uint8_t validBits = 8) {
    MPT_AppDataRecord r{};
    r.kind = kind;
    std::memcpy(r.data, data.data(), data.size());
    r.length = static_cast<uint16_t>(data.size());
    r.validBits = validBits;
    return r;
}

Bytes Counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 37 + 11);
    return b;
}

std::vector<Info> TakeQueued() {
    std::vector<Info> out;
    Info f{};
    while (MPT_UnqueueCodeword(f.data()) != 0) out.push_back(f);
    return out;
}

// One AHYC asking for a segment (its bits 46..48): what was queued.
std::vector<Info> Segment(uint8_t field, uint32_t* result = nullptr) {
    MPT_SetDecodedU8(MPT_D_SLOTS, field);
    const uint32_t r = MPT_SendDataMessage();
    if (result != nullptr) *result = r;
    return TakeQueued();
}

// Every segment in turn (4, 5, ...) until the message is all sent.
std::vector<std::vector<Info>> AllSegments() {
    std::vector<std::vector<Info>> out;
    for (uint8_t field = 4; out.size() < 8; field = static_cast<uint8_t>((field + 1) & 7)) {
        out.push_back(Segment(field));
        if (MPT_ShortDataAllSent() != 0) break;
    }
    return out;
}

// The segment's codewords as another radio's (caller kCaller) received by
// this one: the HEAD, then its data codewords counted as the dispatcher
// counts them.
void Receive(const std::vector<Info>& segment, uint16_t ident1 = kOwnIdent) {
    MPT_Common& c = MPT_CommonState;
    c.appendedExpected = 0;
    c.appendedReceived = 0;
    MPT_ResetDecoder();
    for (Info f : segment) {
        if (IsHead(f)) {
            SetBits(f, 2, 7, kOwnPrefix);
            SetBits(f, 9, 13, ident1);
            SetBits(f, 36, 13, kCaller);
        } else {
            ++c.appendedReceived;
        }
        MPT_DecodeCodeword(f.data());
    }
}

// A delivered record: the data block and the sender of the header.
struct Delivered {
    uint32_t kind = 0;
    Bytes data;
    uint16_t length = 0;
    uint8_t validBits = 0;
    uint32_t headerWord = 0;
    uint32_t senderFormat = 0;
    uint32_t senderValue = 0;
    uint16_t value = 0;
};

Delivered Decode(const uint8_t* descriptor, const uint8_t* block) {
    Delivered d;
    d.headerWord = be::Get32(descriptor);
    d.senderFormat = be::Get32(descriptor + 4);
    d.senderValue = be::Get32(descriptor + 8);
    d.kind = be::Get32(block);
    d.length = be::Get16(block + 4 + MPT_APP_DATA_BYTES);
    d.validBits = block[6 + MPT_APP_DATA_BYTES];
    d.data.assign(block + 4, block + 4 + d.length);
    return d;
}

Delivered LastDataMessage() {
    uint8_t r[TRKAPP_DATA_MESSAGE_SIZE];
    EXPECT_GE(TRKAPP_PostsOfKindForTest(TRKAPP_POST_DATA_MESSAGE, r), 1u);
    Delivered d = Decode(r, r + 56);
    d.value = be::Get16(r + 52);
    return d;
}

uint32_t Posts(TRKAPP_PostKind kind) { return TRKAPP_PostsOfKindForTest(kind, nullptr); }

TRK_PackedAddress CallerAddress() { return TRK_PackAddress({TRK_ADDRESS_FORMAT_MPT1327, kOwnPrefix, kCaller}); }

class MptShortData : public mptactions::StackFixture {
protected:
    // The stack as at a start on the control channel, the radio's request
    // addressed to kCalled of its own prefix. Each test encodes its message
    // first.
    void Run(std::function<void()> body) {
        static std::function<void()> run;
        run = std::move(body);
        OnStack([] {
            boardstart::InitTaskQueue(OS_TASK_PERS);
            TRKAPP_PostsResetForTest();
            TRK_SetOnControlChannel(1);
            MPT_Common& c = MPT_CommonState;
            c.ccProceduresEnabled = 1;
            c.frameSlotCounter = 1;
            c.requestPrefix = kOwnPrefix;
            c.calledIdent = kCalled;
            MPT_ResetTxQueue();
            run();
        });
    }
};

// The codeword count by kind: the table for typed octets, BCD and
// characters, 46 bits a codeword for untyped octets; more than 176 bits is
// the long form; the size class of the last segment.
TEST_F(MptShortData, CodewordCountFormAndSizeClassByKind) {
    struct Case {
        const char* name;
        MPT_AppDataRecord record;
        uint32_t codewords;
        uint32_t longForm;
        uint32_t sizeClass;
    };
    const Case cases[] = {
        {"42 octet bits", Record(6, Counting(6), 2), 1, 0, 2},
        {"43 octet bits", Record(6, Counting(6), 3), 2, 0, 2},
        {"46 untyped bits", Record(0, Counting(6), 6), 1, 0, 2},
        {"47 untyped bits", Record(0, Counting(6), 7), 2, 0, 2},
        {"93 untyped bits", Record(0, Counting(12), 5), 3, 0, 3},
        {"8 five-bit characters", Record(2, Bytes(8, 'A')), 1, 0, 2},
        {"9 five-bit characters", Record(2, Bytes(9, 'A')), 2, 0, 2},
        {"5 seven-bit characters", Record(3, Bytes(5, 'a')), 1, 0, 2},
        {"6 seven-bit characters", Record(3, Bytes(6, 'a')), 2, 0, 2},
        {"10 digits", Record(1, Bytes(10, 7)), 1, 0, 2},
        {"11 digits", Record(1, Bytes(11, 7)), 2, 0, 2},
        {"176 octet bits", Record(4, Counting(22)), 4, 0, 3},
        {"177 octet bits", Record(8, Counting(23), 1), 5, 1, 2},
        {"264 octet bits", Record(6, Counting(33)), 6, 1, 2},
        {"265 octet bits", Record(6, Counting(34), 1), 7, 1, 3},
        {"394 octet bits", Record(6, Counting(49), 2), 9, 1, 2},
        {"482 octet bits", Record(6, Counting(61), 2), 11, 1, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run([&] {
            MPT_EncodeDataMessage(&k.record);
            EXPECT_EQ(MPT_ShortDataKind(), k.record.kind);
            EXPECT_EQ(MPT_ShortDataIsLongForm(), k.longForm);
            EXPECT_EQ(MPT_ShortDataSizeClass(), k.sizeClass);
            EXPECT_EQ(MPT_CommonState.shortDataFlags, k.longForm != 0 ? 12 : 20);
            EXPECT_EQ(MPT_ShortDataAllSent(), 0u);
            uint32_t data = 0, heads = 0;
            for (const std::vector<Info>& segment : AllSegments()) {
                ASSERT_FALSE(segment.empty());
                ASSERT_TRUE(IsHead(segment[0]));
                ++heads;
                // The HEAD: the data codewords that follow minus 1, the
                // called and the calling address.
                EXPECT_EQ(Bits(segment[0], 27, 2), segment.size() - 2);
                EXPECT_EQ(Bits(segment[0], 2, 7), kOwnPrefix);
                EXPECT_EQ(Bits(segment[0], 9, 13), kCalled);
                EXPECT_EQ(Bits(segment[0], 29, 7), kOwnPrefix);
                EXPECT_EQ(Bits(segment[0], 36, 13), kOwnIdent);
                for (size_t i = 1; i < segment.size(); ++i) {
                    EXPECT_EQ(Bits(segment[i], 1, 1), 0u) << "a data codeword";
                    const bool header = k.record.kind != 0 && (i == 1 || i == 3);
                    EXPECT_EQ(Bits(segment[i], 2, 1), header ? 1u : 0u) << "codeword " << i;
                    ++data;
                }
            }
            EXPECT_EQ(data, k.codewords);
            EXPECT_EQ(heads, (k.codewords + 3) / 4);
            EXPECT_EQ(MPT_ShortDataAllSent(), 1u);
        });
    }
}

// Three digits are two bytes ending in 0xF after the header (format code 1,
// first segment); received back they are three digits when the trace length
// limit allows digits + 6, and nothing at the initial limit 0. An even count
// ends at the 0xFF fill.
TEST_F(MptShortData, DigitsArePackedAndDeliveredWithinTheTraceLengthLimit) {
    struct Case {
        Bytes digits;
        uint32_t packed;  // the first 24 message bits
        uint16_t limit;
        bool delivered;
    };
    const Case cases[] = {
        {{1, 2, 3}, 0x123FFF, 0, false},
        {{1, 2, 3}, 0x123FFF, 8, false},
        {{1, 2, 3}, 0x123FFF, 9, true},
        {{9, 8, 7, 6}, 0x9876FF, 200, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.digits.size()) + " digits, limit " + std::to_string(k.limit));
        Run([&] {
            const MPT_AppDataRecord r = Record(1, k.digits);
            MPT_EncodeDataMessage(&r);
            const std::vector<Info> segment = Segment(4);
            ASSERT_EQ(segment.size(), 2u);
            EXPECT_EQ(Bits(segment[1], 3, 3), 1u) << "format code";
            EXPECT_EQ(Bits(segment[1], 6, 1), 1u) << "first segment";
            EXPECT_EQ(Bits(segment[1], 7, 24), k.packed);

            TRK_SetTraceLengthLimit(k.limit);
            Receive(segment);
            EXPECT_EQ(MPT_CommonState.shortDataTotalBits, 42u);
            EXPECT_EQ(MPT_DeliverDataMessage(), k.delivered ? 1u : 0u);
            ASSERT_EQ(Posts(TRKAPP_POST_DATA_MESSAGE), k.delivered ? 1u : 0u);
            if (!k.delivered) return;
            const Delivered d = LastDataMessage();
            EXPECT_EQ(d.kind, 1u);
            EXPECT_EQ(d.length, k.digits.size());
            EXPECT_EQ(d.data, k.digits);
            EXPECT_EQ(d.validBits, 8u);
            EXPECT_EQ(d.headerWord, 1u);
            EXPECT_EQ(d.senderFormat, CallerAddress().format);
            EXPECT_EQ(d.senderValue, CallerAddress().value);
            EXPECT_EQ(d.value, 0u);
        });
    }
}

// Sent and received back: octets keep their bytes (the received length
// covers the whole data codewords), characters come back as many as the
// count table gives for the codewords; 7-bit text is also call information,
// a status report (kind 8) goes to the application as such.
TEST_F(MptShortData, MessagesComeBackAsTheyWereSent) {
    struct Case {
        const char* name;
        MPT_AppDataRecord record;
        Bytes data;  // delivered
        uint8_t validBits;
        bool statusReport;
        bool callInfo;
    };
    Bytes hello5 = {'H' & 31, 'E' & 31, 'L' & 31, 'L' & 31, 'O' & 31, 1, 2, 3, 31};
    hello5.resize(17, 0);
    Bytes text7 = {'h', 'e', 'l', 'l', 'o', '!'};
    text7.resize(12, 0);
    const Case cases[] = {
        {"typed octets", Record(6, {0xA5, 0x5A, 0xFF}, 4), {0xA5, 0x5A, 0xF0, 0, 0, 0}, 2, false, false},
        {"untyped octets", Record(0, {0xA5, 0x5A, 0xFF}), {0xA5, 0x5A, 0xFF, 0, 0, 0}, 6, false, false},
        {"kind 4", Record(4, {1, 2, 3, 4, 5}), {1, 2, 3, 4, 5, 0}, 2, false, false},
        // Two data codewords of a typed message: 42 + 46 = 88 bits, whole bytes.
        {"typed octets filling two codewords", Record(6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 8, false, false},
        {"status report", Record(8, {0x10, 3, 1}), {0x10, 3, 1, 0, 0, 0}, 2, true, false},
        {"9 five-bit characters", Record(2, {'H', 'E', 'L', 'L', 'O', 1, 2, 3, 31}), hello5, 8, false, false},
        {"6 seven-bit characters", Record(3, {'h', 'e', 'l', 'l', 'o', '!'}), text7, 8, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run([&] {
            MPT_EncodeDataMessage(&k.record);
            Receive(Segment(4));
            TRK_SetTraceLengthLimit(0);
            ASSERT_EQ(MPT_DeliverDataMessage(), 1u);
            EXPECT_EQ(Posts(TRKAPP_POST_STATUS_REPORT_BLOCK), k.statusReport ? 1u : 0u);
            ASSERT_EQ(Posts(TRKAPP_POST_DATA_MESSAGE), k.statusReport ? 0u : 1u);
            Delivered d;
            if (k.statusReport) {
                uint8_t r[TRKAPP_STATUS_REPORT_BLOCK_SIZE];
                TRKAPP_PostsOfKindForTest(TRKAPP_POST_STATUS_REPORT_BLOCK, r);
                d = Decode(r, r + 56);
            } else {
                d = LastDataMessage();
            }
            EXPECT_EQ(d.kind, k.record.kind);
            EXPECT_EQ(d.data, k.data);
            EXPECT_EQ(d.length, k.data.size());
            EXPECT_EQ(d.validBits, k.validBits);
            EXPECT_EQ(d.senderValue, CallerAddress().value);

            ASSERT_EQ(Posts(TRKAPP_POST_CALL_INFO), k.callInfo ? 1u : 0u);
            if (k.callInfo) {
                uint8_t r[TRKAPP_CALL_INFO_SIZE];
                TRKAPP_PostsOfKindForTest(TRKAPP_POST_CALL_INFO, r);
                EXPECT_EQ(be::Get32(r), 0u);
                EXPECT_EQ(be::Get16(r + 4), 0u) << "an individual message: no addressing bits";
                EXPECT_EQ(be::Get32(r + 12), CallerAddress().value);
                EXPECT_EQ(be::Get32(r + 16), 1u);
                EXPECT_EQ(Bytes(r + 20, r + 20 + k.data.size()), k.data);
                EXPECT_EQ(be::Get16(r + 20 + MPT_APP_DATA_BYTES), k.data.size());
            }
        });
    }
}

// 7-bit text to all radios carries the HEAD's all-call match as addressing
// bit 7, in the call information and in the data message.
TEST_F(MptShortData, AllCallTextCarriesItsAddressingBits) {
    Run([] {
        const MPT_AppDataRecord r = Record(3, {'a', 'l', 'l'});
        MPT_EncodeDataMessage(&r);
        Receive(Segment(4), 8191);
        ASSERT_EQ(MPT_DeliverDataMessage(), 1u);
        uint8_t info[TRKAPP_CALL_INFO_SIZE];
        ASSERT_EQ(TRKAPP_PostsOfKindForTest(TRKAPP_POST_CALL_INFO, info), 1u);
        EXPECT_EQ(be::Get16(info + 4), 0x80u);
        EXPECT_EQ(LastDataMessage().value, 0x80u);
    });
}

// A long message goes in segments of HEAD and four data codewords, the
// header of each segment's third codeword counting the segments to come; an
// AHYC repeating the segment number gets the same segment again, one out of
// order gets nothing. Received in turn, the segments give the message back.
TEST_F(MptShortData, LongMessageInSegmentsWithRepeats) {
    Run([] {
        const Bytes message = Counting(60);  // 480 bits: 11 data codewords
        const MPT_AppDataRecord r = Record(6, message);
        MPT_EncodeDataMessage(&r);
        ASSERT_EQ(MPT_ShortDataIsLongForm(), 1u);

        struct Expected {
            uint8_t field;
            size_t codewords;
            uint32_t first;      // first-segment flag
            uint32_t remaining;  // in the third codeword
            uint32_t more;
        };
        const Expected segments[] = {{4, 4, 1, 2, 1}, {5, 4, 0, 1, 1}, {6, 3, 0, 0, 0}};
        std::vector<std::vector<Info>> sent;
        for (const Expected& e : segments) {
            SCOPED_TRACE("segment " + std::to_string(e.field));
            uint32_t result = 9;
            EXPECT_TRUE(Segment(static_cast<uint8_t>((e.field + 2) & 7), &result).empty()) << "out of order";
            EXPECT_EQ(result, 0u);
            const std::vector<Info> s = Segment(e.field, &result);
            EXPECT_EQ(result, 1u);
            ASSERT_EQ(s.size(), e.codewords + 1);
            EXPECT_EQ(Bits(s[0], 27, 2), e.codewords - 1);
            EXPECT_EQ(Bits(s[1], 3, 3), 0u) << "format code of kind 6";
            EXPECT_EQ(Bits(s[1], 6, 1), e.first);
            EXPECT_EQ(Bits(s[3], 3, 2), e.remaining);
            EXPECT_EQ(Bits(s[3], 5, 1), e.more);
            EXPECT_EQ(Bits(s[3], 6, 1), 0u);
            EXPECT_EQ(Segment(e.field), s) << "the repeated segment";
            sent.push_back(s);
        }
        EXPECT_EQ(MPT_ShortDataAllSent(), 1u);

        for (const std::vector<Info>& s : sent) Receive(s);
        EXPECT_EQ(MPT_CommonState.shortDataTotalBits, 482u);
        ASSERT_EQ(MPT_DeliverDataMessage(), 1u);
        const Delivered d = LastDataMessage();
        EXPECT_EQ(d.kind, 6u);
        ASSERT_EQ(d.length, 61u);
        EXPECT_EQ(Bytes(d.data.begin(), d.data.begin() + 60), message);
        EXPECT_EQ(d.validBits, 2u);
    });
}

// The segment before a last one of at most two data codewords (size class
// 2) announces no more: the last segment has no third codeword to carry it.
TEST_F(MptShortData, ShortLastSegmentIsNotAnnounced) {
    Run([] {
        const MPT_AppDataRecord r = Record(6, Counting(49), 2);  // 394 bits: 9 codewords
        MPT_EncodeDataMessage(&r);
        ASSERT_EQ(MPT_ShortDataSizeClass(), 2u);
        const std::vector<std::vector<Info>> s = AllSegments();
        ASSERT_EQ(s.size(), 3u);
        EXPECT_EQ(Bits(s[0][3], 3, 3), 0b101u) << "2 to come, more";
        EXPECT_EQ(Bits(s[1][3], 3, 3), 0b010u) << "1 to come, no more";
        EXPECT_EQ(s[2].size(), 2u);
        for (const std::vector<Info>& seg : s) Receive(seg);
        EXPECT_EQ(MPT_CommonState.shortDataTotalBits, 394u);
        ASSERT_EQ(MPT_DeliverDataMessage(), 1u);
        const Delivered d = LastDataMessage();
        ASSERT_EQ(d.length, 50u);
        Bytes expected = Counting(49);
        expected[48] &= 0xC0;  // its 2 valid bits
        EXPECT_EQ(Bytes(d.data.begin(), d.data.begin() + 49), expected);
    });
}

// What the reception assembled but cannot be delivered: a character message
// whose bit count is in no row of the count table (a malformed sender), the
// kinds that are never delivered. Nothing goes to the application.
TEST_F(MptShortData, UndeliverableMessagesDeliverNothing) {
    struct Case {
        const char* name;
        uint8_t format;
        uint16_t bits;
    };
    const Case cases[] = {
        {"5-bit characters, 50 bits", 2, 50},
        {"7-bit characters, 87 bits", 3, 87},
        {"format 4", 4, 42},
        {"format 5", 5, 42},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run([&] {
            MPT_Common& c = MPT_CommonState;
            c.shortDataFlags2 = 0x08;
            c.shortDataFormat = k.format;
            c.shortDataTotalBits = k.bits;
            std::memset(c.shortDataBuffer, 0x55, sizeof c.shortDataBuffer);
            TRK_SetTraceLengthLimit(200);
            EXPECT_EQ(MPT_DeliverDataMessage(), 0u);
            EXPECT_EQ(Posts(TRKAPP_POST_DATA_MESSAGE), 0u);
            EXPECT_EQ(Posts(TRKAPP_POST_CALL_INFO), 0u);
            EXPECT_EQ(Posts(TRKAPP_POST_STATUS_REPORT_BLOCK), 0u);
        });
    }
}

// The reset forgets the segment in progress: the next AHYC starts the
// message again from its first segment; the reception state and the flags
// are cleared.
TEST_F(MptShortData, ResetStartsTheMessageAgain) {
    Run([] {
        const MPT_AppDataRecord r = Record(0, Counting(40));  // 320 bits: 7 codewords
        MPT_EncodeDataMessage(&r);
        const std::vector<Info> first = Segment(4);
        ASSERT_EQ(first.size(), 5u);
        EXPECT_EQ(Segment(5).size(), 4u);
        EXPECT_EQ(MPT_ShortDataAllSent(), 1u);
        MPT_CommonState.shortDataState = 3;
        MPT_CommonState.shortDataFlags2 = 0x08;
        MPT_ResetShortData();
        EXPECT_EQ(MPT_CommonState.shortDataState, 0u);
        EXPECT_EQ(MPT_CommonState.shortDataFlags, 0u);
        EXPECT_EQ(MPT_CommonState.shortDataFlags2, 0u);
        EXPECT_EQ(Segment(4), first);
        EXPECT_EQ(MPT_ShortDataAllSent(), 0u);
    });
}

// The record image the requests carry: u32 kind, 176 data bytes, u16
// length, valid bits, a spare byte, big-endian.
TEST_F(MptShortData, AppDataRecordImage) {
    uint8_t image[184] = {};
    be::Put32(image, 0x01020306);
    for (uint32_t i = 0; i < MPT_APP_DATA_BYTES; ++i) image[4 + i] = static_cast<uint8_t>(i ^ 0x5A);
    be::Put16(image + 180, 0x0123);
    image[182] = 5;
    image[183] = 0xEE;
    MPT_AppDataRecord r{};
    MPT_ReadAppDataRecord(image, &r);
    EXPECT_EQ(r.kind, 0x01020306u);
    EXPECT_EQ(r.data[0], 0x5A);
    EXPECT_EQ(r.data[175], 175 ^ 0x5A);
    EXPECT_EQ(r.length, 0x0123);
    EXPECT_EQ(r.validBits, 5);
    EXPECT_EQ(r.spare, 0xEE);
}

// Kinds that cannot be sent stop the radio.
TEST_F(MptShortData, KindsThatCannotBeSentAreFatal) {
    for (const uint32_t kind : {5u, 7u, 9u, 10u, 30u, 11u}) {
        SCOPED_TRACE(kind);
        static MPT_AppDataRecord r;
        r = Record(kind, {1, 2});
        const drvtest::Result end = drvtest::OnBoard([] { MPT_EncodeDataMessage(&r); });
        EXPECT_TRUE(end.fatal);
        EXPECT_EQ(end.code, kind);
    }
}

}  // namespace

}  // namespace mpt_short_data_test
