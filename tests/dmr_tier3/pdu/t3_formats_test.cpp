// The CSBK and MBC message formats: received blocks are laid out by hand at
// the ETSI TS 102 361-2/-4 bit positions (bit 1 = top bit of byte 0) and read
// by the decoders; sent blocks are compared bit by bit with the layout.
#include "dmr_tier3/pdu/t3_formats.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "dmr_tier3/procedures/t3_location_answers.h"
#include "system/os_heap.h"
#include "system/util_standin_log.h"
#include "tests/dmr_tier3/t3_support.h"

namespace t3_formats_test {

namespace {

using t3test::Bits;
using t3test::kGroup;
using t3test::kOwn;

using Block = std::array<uint8_t, 24>;  // room for two blocks

// One bit field of a block. `first` is the 1-based number of its top bit, `width` is at most 32,
// and `value` is right-aligned. Lay drops value bits above the width. A field has to end by bit
// 192, the end of a Block.
struct Field {
    uint16_t first;
    uint16_t width;
    uint32_t value;
};

// An independent bit writer for the hand-built blocks.
Block Lay(std::initializer_list<Field> fields) {
    // Unset bits stay zero, and fields are ORed in. Overlapping fields therefore merge instead of
    // the later one replacing the earlier one.
    Block b{};
    for (const Field& f : fields) {
        for (uint32_t i = 0; i < f.width; ++i) {
            // Turns the 1-based bit number into a 0-based index, most significant value bit first.
            // For {17, 12, 0x123} the indexes are 16 to 27, so byte 2 becomes 0x12 and the upper
            // half of byte 3 becomes 3.
            const uint32_t bit = f.first - 1 + i;
            if ((f.value >> (f.width - 1 - i)) & 1u) b[bit / 8] |= static_cast<uint8_t>(0x80u >> (bit % 8));
        }
    }
    return b;
}

// Runs a decoder as the registry does: the record carries the message id.
struct Decoded {
    T3_DecodedPdu rec{};
    // The id has to be in the record before the decoder runs, because decoders shared by several
    // messages choose their behaviour from it. T3_DecodeGrant, for example, serves ids 11 to 17 in
    // these tests.
    Decoded(T3_PduDecodeFn* fn, uint32_t id, const Block& b) {
        rec.messageId = id;
        fn(b.data(), &rec);
    }
    // The decoder allocates the field struct and this wrapper owns it, so references obtained from
    // f() end with the wrapper. After a refused decode the pointer is still null and is passed on
    // as such.
    ~Decoded() { OS_Free(rec.fields); }
    // Unchecked cast: T must be the struct that the chosen decoder fills, and fields must not be
    // null. Tests where a decode could fail assert on rec.fields first.
    template <typename T>
    const T& f() const {
        return *static_cast<const T*>(rec.fields);
    }
};

class Formats : public ::testing::Test {
protected:
    // Protocol level and location answers are state outside the fixture, so they are put back to a
    // known start before each test. TearDown repeats this for those two, so that a level set by
    // one test does not reach tests outside this fixture.
    void SetUp() override {
        t3test::InstallIdentities();
        T3_SetProtocolLevelDefault(0);
        T3_ForgetLocationAnswersForTest();
        STANDIN_Reset();
    }
    void TearDown() override {
        T3_SetProtocolLevelDefault(0);
        T3_ForgetLocationAnswersForTest();
    }
};

// ---- channel grants

TEST_F(Formats, OneBlockGrantsDeriveTheCallKindAndChannelWord) {
    // The members up to `target` are put into the block, and those after it are expected results.
    // `bit30` is one wire bit whose meaning depends on the message id: late entry, high rate or
    // nothing.
    struct Case {
        const char* name;
        uint32_t id;
        uint8_t opcode;
        uint16_t lpcn;
        uint8_t lcn;
        uint8_t bit30;
        uint32_t target;
        uint16_t channelWord;
        uint8_t lateEntry, hiRate, group, broadcast, data;
        uint8_t targetCheck;
    };
    // The expected channel word is the 12-bit channel plus two top bits: 0x4000 for lcn 0, 0x8000
    // for lcn 1, and 0xC000 for a high-rate grant whatever lcn says. So 0x123 with lcn 1 gives
    // 0x8123, and channel 9 at the high rate gives 0xC009. The last row sends this radio's own
    // address in a group message; it is checked as a group and matches nothing, hence 0.
    const Case cases[] = {
        {"TV_GRANT to all", 12, 0x31, 0x123, 1, 1, 0xFFFFFF, 0x8123, 1, 0, 1, 1, 0, 16},
        {"TV_GRANT to the group", 12, 0x31, 0x007, 0, 0, kGroup, 0x4007, 0, 0, 1, 0, 0, 2},
        {"BTV_GRANT", 13, 0x32, 0x010, 0, 1, kGroup, 0x4010, 1, 0, 1, 1, 0, 2},
        {"PV_GRANT reads neither bit 30", 11, 0x30, 0x020, 0, 1, kOwn, 0x4020, 0, 0, 0, 0, 0, 1},
        {"PD_GRANT at the high rate", 14, 0x33, 5, 0, 1, kOwn, 0xC005, 0, 1, 0, 0, 1, 1},
        {"TD_GRANT on timeslot 2", 15, 0x34, 0xABC, 1, 0, kGroup, 0x8ABC, 0, 0, 1, 0, 1, 2},
        {"PD_GRANT_MI at the high rate", 16, 0x37, 9, 1, 1, kOwn, 0xC009, 0, 1, 0, 0, 1, 1},
        {"TD_GRANT_MI individual target", 17, 0x38, 9, 0, 0, kOwn, 0x4009, 0, 0, 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bits 31 and 32 are neighbours with opposite values, so reading the offset from the wrong
        // one fails. The source 0x00ABCD is not one of this radio's addresses, which is why
        // sourceCheck is expected to be 0 below.
        const Block b = Lay({{1, 1, 1}, {3, 6, c.opcode}, {17, 12, c.lpcn}, {29, 1, c.lcn}, {30, 1, c.bit30},
                             {31, 1, 0}, {32, 1, 1}, {33, 24, c.target}, {57, 24, 0x00ABCD}});
        Decoded d(T3_DecodeGrant, c.id, b);
        ASSERT_NE(d.rec.fields, nullptr);
        const auto& r = d.f<T3_CallRecord>();
        EXPECT_EQ(r.head.lb, 1);
        EXPECT_EQ(r.head.opcode, c.opcode);
        EXPECT_EQ(r.lpcn, c.lpcn);
        EXPECT_EQ(r.lcn, c.lcn);
        EXPECT_EQ(r.offset, 1);
        EXPECT_EQ(r.channelWord, c.channelWord);
        EXPECT_EQ(r.lateEntry, c.lateEntry);
        EXPECT_EQ(r.hiRate, c.hiRate);
        EXPECT_EQ(r.group, c.group);
        EXPECT_EQ(r.broadcast, c.broadcast);
        EXPECT_EQ(r.data, c.data);
        EXPECT_EQ(r.target, c.target);
        EXPECT_EQ(r.source, 0x00ABCDu);
        // A single block has no room for an absolute channel, so this member must stay zero.
        EXPECT_EQ(r.absLpcn, 0);
        EXPECT_EQ(d.rec.targetCheck, c.targetCheck);
        EXPECT_EQ(d.rec.sourceCheck, 0);
    }
}

// The channel number 0xFFF in the first block says that the real channel follows in the appended
// block. That block starts at bit 97, and its channel part is used when the channel kind is 0.
TEST_F(Formats, TwoBlockGrantsTakeTheAbsoluteChannelOnlyForChannelKindZero) {
    struct Case {
        const char* name;
        uint32_t id;
        uint8_t opcode;
        uint8_t hiRate;
        uint8_t channelKind;
        uint16_t channelWord;
        uint16_t absLpcn;
        uint32_t firstHz, secondHz;
    };
    // A frequency is whole MHz plus units of 125 Hz: 440 MHz and 1000 units give 440125000, while
    // 445 MHz and the largest 13-bit count, 8191, give 446023875. The channel word is built from
    // the absolute channel 5, not from 0xFFF. The high rate turns it into 0xC005 for PD_GRANT, but
    // PV_GRANT stays at 0x4005.
    const Case cases[] = {
        {"PD_GRANT high rate", 34, 0x33, 1, 0, 0xC005, 5, 440125000, 446023875},
        {"PV_GRANT reads the rate without its effect", 31, 0x30, 1, 0, 0x4005, 5, 440125000, 446023875},
        {"TV_GRANT, channel kind 1", 32, 0x31, 0, 1, 0, 0, 0, 0},
        {"TD_GRANT_MI, channel kind 3", 37, 0x38, 1, 3, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Block b = Lay({{1, 1, 0}, {3, 6, c.opcode}, {17, 12, 0xFFF}, {29, 1, 0}, {30, 1, c.hiRate},
                             {33, 24, kOwn}, {57, 24, 0x00ABCD},
                             // appended block: LB, then the absolute channel
                             {97, 1, 1}, {109, 4, 0xA}, {113, 2, c.channelKind}, {119, 12, 5},
                             {131, 10, 440}, {141, 13, 1000}, {154, 10, 445}, {164, 13, 8191}});
        Decoded d(T3_DecodeGrantAbsolute, c.id, b);
        ASSERT_NE(d.rec.fields, nullptr);
        const auto& r = d.f<T3_CallRecord>();
        EXPECT_EQ(r.lpcn, 0xFFF);
        // The rate bit is stored as received even in the PV_GRANT row, where it does not affect
        // the channel word.
        EXPECT_EQ(r.hiRate, c.hiRate);
        EXPECT_EQ(r.code4, 0xA);
        EXPECT_EQ(r.channelKind, c.channelKind);
        EXPECT_EQ(r.absLpcn, c.absLpcn);
        EXPECT_EQ(r.channelWord, c.channelWord);
        EXPECT_EQ(r.firstFrequencyHz, c.firstHz);
        EXPECT_EQ(r.secondFrequencyHz, c.secondHz);
        // For other channel kinds the raw MHz and unit parts must be left at zero too, although
        // the block carries values for them. The sum checks all four at once.
        if (c.channelKind != 0) {
            EXPECT_EQ(r.firstMhz + r.firstUnits + r.secondMhz + r.secondUnits, 0);
        }
    }
}

TEST_F(Formats, GrantDecodersRefuseOrReportIdsOutsideTheirFamily) {
    t3test::Reports reports;
    // The opcode is that of TV_GRANT, yet id 20 below gets the own address matched with result 1,
    // as an individual target. The kind of check follows the message id and not the opcode in the
    // block.
    const Block b = Lay({{3, 6, 0x31}, {17, 12, 7}, {33, 24, kOwn}, {57, 24, 0x00ABCD}});
    {
        Decoded d(T3_DecodeGrant, 20, b);  // reported, still decoded, target checked as any
        ASSERT_NE(d.rec.fields, nullptr);
        EXPECT_EQ(d.f<T3_CallRecord>().lpcn, 7);
        EXPECT_EQ(d.rec.targetCheck, 1);
    }
    {
        Decoded d(T3_DecodeGrantAbsolute, 12, b);  // refused
        EXPECT_EQ(d.rec.fields, nullptr);
    }
    T3_DecodedPdu rec{12, nullptr, 0, 0};
    T3_DecodeGrant(nullptr, &rec);  // null buffer: reported, no struct
    EXPECT_EQ(rec.fields, nullptr);
    // The reports come in call order: the unknown id in the one-block decoder, the foreign id in
    // the two-block decoder, then the null buffer. The count is asserted first because the lines
    // below index into the list.
    ASSERT_EQ(reports.codes().size(), 3u);
    EXPECT_EQ(reports.codes()[0], 363u);
    EXPECT_EQ(reports.codes()[1], 404u);
}

// An emergency group grant to the pending location answer's address counts
// as this radio's group; one to the waiting requester is held for it.
TEST_F(Formats, EmergencyGroupGrantsAskTheLocationAnswers) {
    // Neither address belongs to this radio, so without the armed location answers a grant to them
    // would give a targetCheck of 0.
    constexpr uint32_t kPending = 0x00F001, kWaiting = 0x00F002;
    struct Case {
        const char* name;
        uint8_t opcode;
        uint32_t id;
        uint8_t emergency;
        uint32_t target;
        uint8_t targetCheck;
        uint32_t held;
    };
    // Rows one and two differ in the target alone. Row three clears the emergency bit and row four
    // uses an individual grant, which shows that both conditions are needed before the location
    // answers are asked.
    const Case cases[] = {
        {"pending answer", 0x31, 12, 1, kPending, 2, 0},
        {"waiting requester", 0x31, 12, 1, kWaiting, 0, 1},
        {"not an emergency", 0x31, 12, 0, kPending, 0, 0},
        {"individual grant", 0x30, 11, 1, kPending, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test and not per row, so the state is rebuilt here.
        // Otherwise the grant held in the second row could still be found in the third, which
        // expects none.
        T3_ForgetLocationAnswersForTest();
        T3_ArmLocationAnswersForTest(1, kPending, kWaiting);
        const Block b = Lay({{3, 6, c.opcode}, {31, 1, c.emergency}, {33, 24, c.target}, {57, 24, 0x00ABCD}});
        Decoded d(T3_DecodeGrant, c.id, b);
        EXPECT_EQ(d.rec.targetCheck, c.targetCheck);
        const T3_CallRecord* held = T3_LocationHeldGrantForTest();
        EXPECT_EQ(held != nullptr ? 1u : 0u, c.held);
        if (held != nullptr) {
            EXPECT_EQ(held->source, 0x00ABCDu);
        }
    }
}

// ---- broadcasts

TEST_F(Formats, BroadcastParametersFollowTypeAndProtocolLevel) {
    // Every parameter bit position set to a distinct value; the type and
    // level decide which are read.
    auto block = [](uint8_t type) {
        return Lay({{3, 6, 0x28}, {17, 5, type}, {22, 14, 0x2345}, {36, 1, 1}, {37, 4, 9}, {41, 16, 0xBEEF},
                    {57, 1, 1}, {58, 1, 1}, {59, 3, 5}, {62, 3, 6}, {69, 12, 0x3A1}, {73, 1, 1}});  // bit 73 lies inside the channel
    };
    struct Case {
        const char* name;
        uint8_t type;
        uint32_t level;
        uint8_t flag1, flag2, value1, value2;
        uint16_t channel;
    };
    // The block is the same in all rows apart from the type. At level 1 the adjacent site yields
    // just flag2 and vote now just the channel; the rows at level 2 and level 3 yield everything.
    // A zero here therefore means "not read at this level", not "absent from the block".
    const Case cases[] = {
        {"adjacent site, level 1", 6, 1, 0, 1, 0, 0, 0},
        {"adjacent site, level 2", 6, 2, 1, 1, 5, 6, 0x3A1},
        {"vote now, level 1", 2, 1, 0, 0, 0, 0, 0x3A1},
        {"vote now, level 3", 2, 3, 1, 1, 5, 6, 0x3A1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        T3_SetProtocolLevelDefault(c.level);
        Decoded d(T3_DecodeBcast, 7, block(c.type));
        const auto& f = d.f<T3_BcastFields>();
        EXPECT_EQ(f.announcementType, c.type);
        EXPECT_EQ(f.reg, 1);
        EXPECT_EQ(f.backoff, 9);
        EXPECT_EQ(f.systemCode, 0xBEEF);
        // The 14 received bits are stored shifted up by two: 0x2345 becomes 0x8D14. The largest
        // value, 0x3FFF, becomes 0xFFFC and still fits 16 bits.
        EXPECT_EQ(f.params.site.systemIdentity, static_cast<uint16_t>(0x2345 * 4));
        EXPECT_EQ(f.params.site.flag1, c.flag1);
        EXPECT_EQ(f.params.site.flag2, c.flag2);
        EXPECT_EQ(f.params.site.value1, c.value1);
        EXPECT_EQ(f.params.site.value2, c.value2);
        EXPECT_EQ(f.params.site.channel, c.channel);
        EXPECT_EQ(d.rec.targetCheck, 8);
        EXPECT_EQ(d.rec.sourceCheck, 8);
    }
    // Levels 3 and 4 lie on both sides of the limit: the flag bits are set in both blocks, but
    // type 7 takes them from level 4 on.
    for (uint32_t level : {3u, 4u}) {
        SCOPED_TRACE(level);
        T3_SetProtocolLevelDefault(level);
        Decoded d(T3_DecodeBcast, 7, block(7));
        EXPECT_EQ(d.f<T3_BcastFields>().params.type7.flagA, level >= 4 ? 1 : 0);
        EXPECT_EQ(d.f<T3_BcastFields>().params.type7.flagB, level >= 4 ? 1 : 0);
    }
}

TEST_F(Formats, BroadcastTimersTimeAndMassRegistration) {
    {
        // timer3 and timer4 touch each other, and their values 0xFFE and 0x001 change if either is
        // read one bit too early or too late: timer3 would become 0x7FF or 0xFFC.
        Decoded d(T3_DecodeBcast, 7,
                  Lay({{17, 5, 1}, {22, 9, 0x1FF}, {31, 5, 0x11}, {57, 12, 0xFFE}, {69, 12, 0x001}}));
        const auto& t = d.f<T3_BcastFields>().params.timers;
        EXPECT_EQ(t.timer1, 0x1FF);
        EXPECT_EQ(t.timer2, 0x11);
        EXPECT_EQ(t.timer3, 0xFFE);
        EXPECT_EQ(t.timer4, 0x001);
    }
    {
        // Hours to the UTC offset fraction are packed without gaps from bit 57 to bit 78, and
        // minutes cross a byte boundary. Minutes and seconds differ by one so that a mix-up of the
        // two shows.
        Decoded d(T3_DecodeBcast, 7,
                  Lay({{17, 5, 3}, {22, 5, 31}, {27, 4, 12}, {31, 5, 17}, {57, 5, 23}, {62, 6, 59},
                       {68, 6, 58}, {74, 3, 6}, {77, 2, 3}}));
        const auto& t = d.f<T3_BcastFields>().params.time;
        EXPECT_EQ(t.day, 31);
        EXPECT_EQ(t.month, 12);
        EXPECT_EQ(t.utcOffset, 17);
        EXPECT_EQ(t.hours, 23);
        EXPECT_EQ(t.minutes, 59);
        EXPECT_EQ(t.seconds, 58);
        EXPECT_EQ(t.dayOfWeek, 6);
        EXPECT_EQ(t.utcOffsetFraction, 3);
    }
    {
        // The mask is the full 24 bits here, next to a 4-bit value that shares the bits used by
        // the month in the time announcement.
        Decoded d(T3_DecodeBcast, 7, Lay({{17, 5, 4}, {27, 4, 0xA}, {31, 5, 24}, {57, 24, kOwn}}));
        const auto& m = d.f<T3_BcastFields>().params.massReg;
        EXPECT_EQ(m.value, 0xA);
        EXPECT_EQ(m.mask, 24);
        EXPECT_EQ(m.msAddress, kOwn);
    }
    {
        Decoded d(T3_DecodeBcast, 7,
                  Lay({{17, 5, 0}, {26, 4, 0xC}, {30, 4, 0x3}, {34, 1, 1}, {35, 1, 0}, {57, 12, 0x111}, {69, 12, 0x222}}));
        const auto& a = d.f<T3_BcastFields>().params.announce;
        EXPECT_EQ(a.colourCode1, 0xC);
        EXPECT_EQ(a.colourCode2, 0x3);
        EXPECT_EQ(a.announceWithdraw1, 1);
        EXPECT_EQ(a.announceWithdraw2, 0);
        EXPECT_EQ(a.channel1, 0x111);
        EXPECT_EQ(a.channel2, 0x222);
    }
}

// ---- address checks: which address each decoder checks, with what kind
// and width, and where the matched address goes.

struct CheckCall {
    // One call of the address check. In the rows below, kind 1 is an individual address, 2 a group
    // and 0 a source of any kind; target is 1 for the destination and 0 for the source.
    uint32_t address, width, kind, target;
};
// Shared by the hook and the tests, because a plain function pointer cannot carry state. Clear it
// before each decode: the hook's return value is the length of this list.
std::vector<CheckCall> g_calls;
uint8_t RecordingHook(uint32_t address, uint32_t width, uint32_t kind, uint32_t* matched, uint32_t target) {
    g_calls.push_back({address, width, kind, target});
    // Flipping the top address bit makes the matched address differ from the received one, so a
    // test can tell which of the two a decoder stored.
    if (matched != nullptr) *matched = address ^ 0x800000;
    // Returns the call's position, not a real match result. A targetCheck of 1 and a sourceCheck
    // of 2 thus prove that the target was checked first and each result went to its own member.
    return static_cast<uint8_t>(g_calls.size());
}

TEST_F(Formats, DecodersCheckTheirAddressesByKind) {
    constexpr uint32_t T = 0x00AAAA, S = 0x00BBBB;
    struct Case {
        const char* name;
        T3_PduDecodeFn* fn;
        uint32_t id;
        Block block;
        std::vector<CheckCall> calls;
    };
    // C_MOVE passes its mask of 17 as the width; the other checks use 24. In the acknowledgement
    // rows, 0x40 is the group bit: it makes the P_ACKD source a group, while C_ACKD with reason
    // 0x63 or 0x65 keeps kind 1 despite it. In the id 42 row the target comes second in the block
    // but is still checked first.
    const Case cases[] = {
        {"C_AHOY individual", T3_DecodeAhoy, 5, Lay({{26, 1, 0}, {33, 24, T}, {57, 24, S}}),
         {{T, 24, 1, 1}, {S, 24, 1, 0}}},
        {"C_AHOY group", T3_DecodeAhoy, 5, Lay({{26, 1, 1}, {33, 24, T}, {57, 24, S}}), {{T, 24, 2, 1}, {S, 24, 1, 0}}},
        {"P_CLEAR group, source any", T3_DecodePClear, 9, Lay({{32, 1, 1}, {33, 24, T}, {57, 24, S}}),
         {{T, 24, 2, 1}, {S, 24, 0, 0}}},
        {"P_PROTECT individual", T3_DecodePProtect, 10, Lay({{32, 1, 0}, {33, 24, T}, {57, 24, S}}),
         {{T, 24, 1, 1}, {S, 24, 1, 0}}},
        {"C_MOVE with its mask", T3_DecodeMove, 18, Lay({{26, 5, 17}, {57, 24, T}}), {{T, 17, 1, 1}}},
        {"C_ACKD reason 0x63, group bit", T3_DecodeAckd, 26, Lay({{17, 7, 0x40}, {24, 8, 0x63}, {33, 24, T}, {57, 24, S}}),
         {{T, 24, 1, 1}, {S, 24, 1, 0}}},
        {"P_ACKD group bit", T3_DecodeAckd, 27, Lay({{17, 7, 0x40}, {24, 8, 0x20}, {33, 24, T}, {57, 24, S}}),
         {{T, 24, 1, 1}, {S, 24, 2, 0}}},
        {"C_ACKD reason 0x65", T3_DecodeAckd, 26, Lay({{17, 7, 0x7F}, {24, 8, 0x65}, {33, 24, T}, {57, 24, S}}),
         {{T, 24, 1, 1}, {S, 24, 1, 0}}},
        {"C_ACKD no group bit", T3_DecodeAckd, 26, Lay({{17, 7, 0x3F}, {24, 8, 0x20}, {33, 24, T}, {57, 24, S}}),
         {{T, 24, 1, 1}, {S, 24, 1, 0}}},
        {"FID-0x10 check: second address is the target", T3_DecodeCheck, 42, Lay({{33, 24, S}, {57, 24, T}}),
         {{T, 24, 1, 1}, {S, 24, 1, 0}}},
        {"TD_GRANT", T3_DecodeGrant, 15, Lay({{33, 24, T}, {57, 24, S}}), {{T, 24, 2, 1}, {S, 24, 1, 0}}},
        {"channel timing checks nothing", T3_DecodeChannelTiming, 44, Lay({{33, 20, T}}), {}},
    };
    T3_SetAddressCheckHook(RecordingHook);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_calls.clear();
        Decoded d(c.fn, c.id, c.block);
        ASSERT_NE(d.rec.fields, nullptr);
        ASSERT_EQ(g_calls.size(), c.calls.size());
        for (size_t i = 0; i < c.calls.size(); ++i) {
            EXPECT_EQ(g_calls[i].address, c.calls[i].address);
            EXPECT_EQ(g_calls[i].width, c.calls[i].width);
            EXPECT_EQ(g_calls[i].kind, c.calls[i].kind);
            EXPECT_EQ(g_calls[i].target, c.calls[i].target);
        }
        // With no call the results keep their initial 0. Otherwise they hold the call positions
        // returned by RecordingHook.
        EXPECT_EQ(d.rec.targetCheck, c.calls.empty() ? 0 : 1);
        EXPECT_EQ(d.rec.sourceCheck, c.calls.size() > 1 ? 2 : 0);
    }
}

// The mask received in the message, 21, has to reach the address check as its width, and the
// address the check hands back is kept beside the one received.
TEST_F(Formats, AlohaReadsItsFieldsAndKeepsTheMatchedAddress) {
    T3_SetAddressCheckHook(RecordingHook);
    g_calls.clear();
    Decoded d(T3_DecodeAloha, 2,
              Lay({{3, 6, 0x19}, {18, 1, 1}, {19, 1, 0}, {20, 3, 5}, {23, 1, 1}, {24, 1, 0}, {25, 5, 21}, {30, 2, 2},
                   {32, 4, 0xB}, {36, 1, 1}, {37, 4, 0x6}, {41, 16, 0x1234}, {57, 24, kOwn}}));
    const auto& f = d.f<T3_AlohaFields>();
    EXPECT_EQ(f.head.opcode, 0x19);
    EXPECT_EQ(f.reserved, 1);
    EXPECT_EQ(f.siteTsSync, 0);
    EXPECT_EQ(f.version, 5);
    EXPECT_EQ(f.offset, 1);
    EXPECT_EQ(f.activeConnection, 0);
    EXPECT_EQ(f.mask, 21);
    EXPECT_EQ(f.serviceFunction, 2);
    EXPECT_EQ(f.nRandWait, 0xB);
    EXPECT_EQ(f.reg, 1);
    EXPECT_EQ(f.backoff, 6);
    EXPECT_EQ(f.systemCode, 0x1234);
    EXPECT_EQ(f.msAddress, kOwn);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].width, 21u);
    EXPECT_EQ(g_calls[0].kind, 1u);
    EXPECT_EQ(f.matchedAddress, kOwn ^ 0x800000);
    EXPECT_EQ(d.rec.sourceCheck, 0);
}

TEST_F(Formats, MoveAndAhoyFields) {
    {
        Decoded d(T3_DecodeMoveAbsolute, 19,
                  Lay({{3, 6, 0x39}, {26, 5, 24}, {36, 1, 1}, {37, 4, 3}, {45, 12, 0xFFF}, {57, 24, kOwn},
                       {113, 2, 0}, {119, 12, 0x0AB}, {131, 10, 450}, {141, 13, 8}}));
        const auto& f = d.f<T3_MoveFields>();
        EXPECT_EQ(f.mask, 24);
        EXPECT_EQ(f.reg, 1);
        EXPECT_EQ(f.backoff, 3);
        EXPECT_EQ(f.lpcn, 0xFFF);
        // The channel taken from the first block stays 0xFFF even though the absolute one was
        // read; the latter is found in absLpcn. The frequency is 450 MHz plus 8 units of 125 Hz,
        // which makes 450001000.
        EXPECT_EQ(f.channel, 0xFFF);
        EXPECT_EQ(f.absLpcn, 0x0AB);
        EXPECT_EQ(f.firstFrequencyHz, 450001000u);
        EXPECT_EQ(d.rec.targetCheck, T3_ADDR_OWN);
    }
    {
        Decoded d(T3_DecodeAhoy, 5,
                  Lay({{17, 7, 0x55}, {24, 1, 1}, {25, 1, 1}, {26, 1, 0}, {27, 2, 3}, {29, 4, 14}, {33, 24, kOwn},
                       {57, 24, 0xFFFECA}}));
        const auto& f = d.f<T3_AhoyFields>();
        EXPECT_EQ(f.serviceOptions, 0x55);
        EXPECT_EQ(f.serviceKindFlag, 1);
        EXPECT_EQ(f.ambientListening, 1);
        EXPECT_EQ(f.appendedBlocks, 3);
        EXPECT_EQ(f.serviceKind, 14);
        EXPECT_EQ(f.source, 0xFFFECAu);
        // The record is read by offset elsewhere (the option byte at +5).
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(&f)[5], 1);
    }
}

// ---- encoders

struct SentCase {
    // `fields` is not const because an encoder may write to the caller's struct, as the function
    // message and channel timing tests show. The listed bits must lie within 1 to 96.
    const char* name;
    T3_PduEncodeFn* fn;
    void* fields;
    std::vector<Field> bits;  // the whole 96-bit block: every other bit is 0
};

void ExpectSent(const SentCase& c) {
    SCOPED_TRACE(c.name);
    std::array<uint8_t, 12> b{};
    // A failed ASSERT leaves just this helper, so the caller's loop goes on with its next case.
    ASSERT_EQ(c.fn(c.fields, b.data()), 1u);
    Block want{};
    for (const Field& f : c.bits) {
        const Block one = Lay({f});
        for (size_t i = 0; i < want.size(); ++i) want[i] |= one[i];
    }
    // Comparing field by field first names the wrong bit position in the failure text. The
    // comparison of all 12 bytes after it catches bits set outside the listed fields.
    for (const Field& f : c.bits) EXPECT_EQ(Bits(b.data(), f.first, f.width), f.value) << "bit " << f.first;
    EXPECT_TRUE(std::equal(b.begin(), b.end(), want.begin()));
}

TEST_F(Formats, UplinkMessagesAreLaidOutWithTheirConstants) {
    // The head holds deliberately unsuitable values, such as 0x3F, while the block must still show
    // LB 1 and opcode 0x1F. Those are constants of the encoder, and the FID 0x58 comes from the
    // last member instead of the head.
    T3_RandomAccessFields rand{{0, 1, 0x3F, 0x00}, 0x41, 1, 2, 3, 0xE, 0xFFFECC, kOwn, 0x58};
    T3_AckvitFields ackvit{{}, 1, 0xFFFECD, 0x00C0DE};
    // Used for both C_ACKU and P_ACKU, which differ in the opcode alone. The member order is not
    // the wire order: 0x44 comes before the addresses here but goes to bit 24, after the last
    // member 0x2B at bit 17.
    T3_AckuFields acku{{}, 0x44, 0xFFFECA, kOwn, 0x2B};
    T3_MaintFields maint{{0, 0, 0, 0x58}, 5, 0xFFFECA, kOwn};
    const SentCase cases[] = {
        {"C_RAND, FID from the struct", T3_EncodeRandomAccess, &rand,
         {{1, 1, 1}, {3, 6, 0x1F}, {9, 8, 0x58}, {17, 7, 0x41}, {24, 1, 1}, {25, 2, 2}, {27, 2, 3}, {29, 4, 0xE},
          {33, 24, 0xFFFECC}, {57, 24, kOwn}}},
        {"C_ACKVIT, service kind 13", T3_EncodeAckvit, &ackvit,
         {{1, 1, 1}, {3, 6, 0x1E}, {24, 1, 1}, {29, 4, 13}, {33, 24, 0xFFFECD}, {57, 24, 0x00C0DE}}},
        {"C_ACKU", T3_EncodeCAcku, &acku,
         {{1, 1, 1}, {3, 6, 0x21}, {17, 7, 0x2B}, {24, 8, 0x44}, {33, 24, 0xFFFECA}, {57, 24, kOwn}}},
        {"P_ACKU", T3_EncodePAcku, &acku,
         {{1, 1, 1}, {3, 6, 0x23}, {17, 7, 0x2B}, {24, 8, 0x44}, {33, 24, 0xFFFECA}, {57, 24, kOwn}}},
        {"P_MAINT, FID from the head", T3_EncodeMaint, &maint,
         {{1, 1, 1}, {3, 6, 0x2A}, {9, 8, 0x58}, {21, 3, 5}, {33, 24, 0xFFFECA}, {57, 24, kOwn}}},
    };
    for (const SentCase& c : cases) ExpectSent(c);
}

// Message 43 sub-kinds 0, 126 and 127 carry the addresses in each other's
// place: the encoder exchanges them in the caller's struct.
TEST_F(Formats, FunctionMessageSwapsAddressesForRequestKinds) {
    // 125 lies right below the exchanging range, and 254 is 2 * 127, so neither a range test nor a
    // look at the low bits alone would pass.
    for (uint16_t code : {0, 126, 127, 125, 254}) {
        SCOPED_TRACE(code);
        const bool swaps = code == 0 || code == 126 || code == 127;
        // Built anew for each code, since encoding may exchange the two addresses inside it.
        T3_FunctionFields f{{}, code, 0x00AAAA, 0x00BBBB};
        ExpectSent({"function", T3_EncodeFunction, &f,
                    {{1, 1, 1}, {3, 6, 0x24}, {9, 8, 0x10}, {17, 16, code}, {33, 24, swaps ? 0x00BBBBu : 0x00AAAAu},
                     {57, 24, swaps ? 0x00AAAAu : 0x00BBBBu}}});
        EXPECT_EQ(f.target, swaps ? 0x00BBBBu : 0x00AAAAu);
        EXPECT_EQ(f.source, swaps ? 0x00AAAAu : 0x00BBBBu);
        // Decoding applies the same exchange, so a receiver gets the addresses back in their
        // proper roles.
        Decoded d(T3_DecodeFunction, 43, Lay({{17, 16, code}, {33, 24, 0x00AAAA}, {57, 24, 0x00BBBB}}));
        EXPECT_EQ(d.f<T3_FunctionFields>().target, swaps ? 0x00BBBBu : 0x00AAAAu);
        EXPECT_EQ(d.f<T3_FunctionFields>().source, swaps ? 0x00AAAAu : 0x00BBBBu);
    }
}

TEST_F(Formats, ChannelTimingSplitsItsOperationAndRoundTrips) {
    // The operation 2 is split into two distant bits: its high bit 1 goes to bit 56 and its low
    // bit 0 to bit 80. op0 and op1 start at 0 here, so the block shows that they are derived from
    // the operation and not taken from the struct.
    T3_ChannelTimingFields f{{}, 0x7FF, 0x15, 0xABCDE, 2, 1, 2, 0, 0, 0x12345, 3};
    ExpectSent({"channel timing", T3_EncodeChannelTiming, &f,
                {{1, 1, 1}, {3, 6, 0x07}, {17, 11, 0x7FF}, {28, 5, 0x15}, {33, 20, 0xABCDE}, {53, 1, 1}, {54, 2, 2},
                 {56, 1, 1}, {57, 20, 0x12345}, {78, 2, 3}, {80, 1, 0}}});
    EXPECT_EQ(f.op0, 1);  // stored back
    EXPECT_EQ(f.op1, 0);
    // Operation 1 is the opposite split, op0 0 and op1 1. Together with operation 2 it shows that
    // the halves are neither swapped nor stuck.
    f.channelTimingOp = 1;
    std::array<uint8_t, 12> b{};
    ASSERT_EQ(T3_EncodeChannelTiming(&f, b.data()), 1u);
    // The encoder fills 12 bytes, while the decoding helper takes a two-block buffer; the second
    // half stays zero.
    Block blk{};
    std::copy(b.begin(), b.end(), blk.begin());
    Decoded d(T3_DecodeChannelTiming, 44, blk);
    const auto& r = d.f<T3_ChannelTimingFields>();
    EXPECT_EQ(r.syncAge, 0x7FF);
    EXPECT_EQ(r.generation, 0x15);
    EXPECT_EQ(r.leaderId, 0xABCDEu);
    EXPECT_EQ(r.newLeader, 1);
    EXPECT_EQ(r.leaderDynamicId, 2);
    EXPECT_EQ(r.sourceId, 0x12345u);
    EXPECT_EQ(r.sourceDynamicId, 3);
    EXPECT_EQ(r.op0, 0);
    EXPECT_EQ(r.op1, 1);
    EXPECT_EQ(r.channelTimingOp, 1);
}

TEST_F(Formats, NullBuffersAreReportedAndLeaveNothing) {
    t3test::Reports reports;
    T3_AckuFields acku{};
    EXPECT_EQ(T3_EncodeCAcku(&acku, nullptr), 0u);
    // Both pointers are null, so the encoder has to reject the buffer before it touches the
    // struct.
    EXPECT_EQ(T3_EncodeRandomAccess(nullptr, nullptr), 0u);
    T3_DecodedPdu rec{5, nullptr, 0, 0};
    T3_DecodeAhoy(nullptr, &rec);
    T3_DecodeBcast(nullptr, &rec);
    EXPECT_EQ(rec.fields, nullptr);
    ASSERT_EQ(reports.codes().size(), 4u);
    EXPECT_NE(reports.codes()[2], reports.codes()[3]);  // each codec its own number
}

}  // namespace

namespace {

// Through the registry: each received Tier III message reaches its decoder
// (a hand-built TV_GRANT image first, byte by byte).
TEST_F(Formats, ReceivedBlocksReachTheirDecodersThroughTheRegistry) {
    // The level affects how a block is mapped to a message, and the TD_GRANT_MI row below expects
    // its id at level 1.
    T3_SetProtocolLevelDefault(1);
    {
        // 0xB1 is LB 1 with opcode 0x31. 0x12 0x3C holds channel 0x123, then lcn 1 and late entry
        // 1. The target is all ones, which makes the grant a broadcast, and the source 0x001234 is
        // this radio's own address.
        uint8_t tv[12] = {0xB1, 0x00, 0x12, 0x3C, 0xFF, 0xFF, 0xFF, 0x00, 0x12, 0x34, 0x00, 0x00};
        T3_DecodedPdu* pdu = nullptr;
        ASSERT_TRUE(T3_DecodePdu(tv, T3_ROLE_CONTROL, T3_CLASS_BLOCK, &pdu));
        const auto* r = static_cast<const T3_CallRecord*>(pdu->fields);
        EXPECT_EQ(pdu->messageId, 12u);
        EXPECT_EQ(r->lpcn, 0x123);
        EXPECT_EQ(r->lateEntry, 1);
        EXPECT_EQ(r->channelWord, 0x8123);
        EXPECT_EQ(r->broadcast, 1);
        EXPECT_EQ(r->source, kOwn);
        EXPECT_EQ(pdu->targetCheck, T3_ADDR_SPECIAL);
        EXPECT_EQ(pdu->sourceCheck, T3_ADDR_OWN);
        // Records made by the registry are released with this call, which belongs to T3_DecodePdu;
        // the Decoded wrapper is for records kept by the test itself.
        T3_FreeDecodedPdu(pdu);
    }
    struct Case {
        const char* name;
        uint32_t pduClass;
        uint32_t roles;
        Block block;
        uint32_t id;
    };
    // The opcode alone does not settle the id. C_MOVE is 18 as a single block with channel 5, but
    // 19 as a two-block message with channel 0xFFF, and PD_GRANT in that form is 34 instead of 14.
    const Case cases[] = {
        {"C_ALOHA", 1, T3_ROLE_CONTROL, Lay({{3, 6, 0x19}}), 2},
        {"C_AHOY", 1, T3_ROLE_CONTROL, Lay({{3, 6, 0x1C}}), 5},
        {"C_BCAST on the second timeslot", 1, T3_ROLE_CONTROL_SECOND_SLOT, Lay({{3, 6, 0x28}, {9, 8, 0x58}}), 7},
        {"P_CLEAR", 1, T3_ROLE_PAYLOAD, Lay({{3, 6, 0x2E}}), 9},
        {"P_PROTECT", 1, T3_ROLE_PAYLOAD, Lay({{3, 6, 0x2F}}), 10},
        {"C_MOVE", 1, T3_ROLE_CONTROL, Lay({{3, 6, 0x39}, {45, 12, 0x005}}), 18},
        {"C_MOVE, absolute channel", 2, T3_ROLE_CONTROL, Lay({{3, 6, 0x39}, {45, 12, 0xFFF}}), 19},
        {"C_ACKD", 1, T3_ROLE_CONTROL, Lay({{3, 6, 0x20}}), 26},
        {"P_ACKD", 1, T3_ROLE_PAYLOAD, Lay({{3, 6, 0x22}}), 27},
        {"PV_GRANT", 1, T3_ROLE_CONTROL, Lay({{3, 6, 0x30}}), 11},
        {"PD_GRANT, absolute channel", 2, T3_ROLE_CONTROL, Lay({{3, 6, 0x33}, {17, 12, 0xFFF}}), 34},
        {"TD_GRANT_MI at level 1", 1, T3_ROLE_CONTROL, Lay({{3, 6, 0x38}}), 17},
        {"channel timing", 1, T3_ROLE_CONVENTIONAL, Lay({{3, 6, 0x07}}), 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block b = c.block;
        T3_DecodedPdu* pdu = nullptr;
        ASSERT_TRUE(T3_DecodePdu(b.data(), c.roles, c.pduClass, &pdu));
        EXPECT_EQ(pdu->messageId, c.id);
        ASSERT_NE(pdu->fields, nullptr);
        // Reading any field struct as T3_CsbkHead works because the head is its first member. Keep
        // it there in every struct a decoder can return.
        EXPECT_EQ(static_cast<const T3_CsbkHead*>(pdu->fields)->opcode, Bits(b.data(), 3, 6));
        T3_FreeDecodedPdu(pdu);
    }
}

}  // namespace

}  // namespace t3_formats_test
