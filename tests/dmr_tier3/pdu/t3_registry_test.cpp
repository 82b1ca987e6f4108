// The registry as a whole: which entry a received block finds by class,
// FID, opcode, extra field and channel role (hand-built blocks in the
// layouts of ETSI TS 102 361-2/-4), the protocol level's reading of opcode
// 0x38, the codec wiring of every message id and the level's kinds.
#include "dmr_tier3/pdu/t3_pdu.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "dmr_tier3/pdu/t3_udt.h"
#include "system/os_heap.h"
#include "tests/dmr_tier3/t3_support.h"

namespace t3_registry_test {

namespace {

using t3test::Reports;

class T3Registry : public ::testing::Test {
protected:
    void SetUp() override { T3_SetProtocolLevelDefault(0); }
    void TearDown() override { T3_SetProtocolLevelDefault(0); }
};

// A control block: byte 0 = LB, PF, opcode; byte 1 = FID; the rest given.
std::array<uint8_t, 60> Block(uint8_t byte0, uint8_t fid, std::initializer_list<std::pair<int, uint8_t>> more = {}) {
    std::array<uint8_t, 60> b{};
    b[0] = byte0;
    b[1] = fid;
    for (const auto& [at, v] : more) b[static_cast<size_t>(at)] = v;
    return b;
}

uint32_t LiveBlocks() {
    OS_HeapStats st{};
    OS_HeapGetStats(&st);
    return st.live_count;
}

uint32_t MatchedId(const uint8_t* b, uint32_t pdu_class, uint32_t roles) {
    const T3_PduDescriptor* d = T3_MatchPduDescriptor(b, pdu_class, roles);
    return d == nullptr ? 0 : d->messageId;
}

TEST_F(T3Registry, ReceivedBlocksFindTheirEntry) {
    struct Row {
        const char* what;
        std::array<uint8_t, 60> block;
        uint32_t pdu_class;
        uint32_t roles;
        uint32_t id;  // 0: no entry
    } rows[] = {
        {"one-block TV_GRANT", Block(0xB1, 0x00, {{2, 0x12}, {3, 0x30}}), 1, 1, 12},
        {"two-block TV_GRANT, channel 0xFFF", Block(0x31, 0x00, {{2, 0xFF}, {3, 0xF0}}), 2, 1, 32},
        {"two-block TV_GRANT, channel 0x123", Block(0x31, 0x00, {{2, 0x12}, {3, 0x30}}), 2, 1, 0},
        {"two-block PD_GRANT_MI under FID 0x58", Block(0x37, 0x58, {{2, 0xFF}, {3, 0xF5}}), 2, 2, 36},
        {"a grant on a conventional channel", Block(0xB3, 0x00), 1, 4, 0},
        {"TD_GRANT_MI (no rewrite when matching)", Block(0xB8, 0x00), 1, 1, 17},
        {"FID 0x10 opcode 0x1F on a conventional channel", Block(0x9F, 0x10), 1, 4, 39},
        {"FID 0x10 opcode 0x1F on a control channel", Block(0x9F, 0x10), 1, 1, 0},
        {"FID 0x00 opcode 0x1F: C_RAND is only sent", Block(0x9F, 0x00), 1, 7, 0},
        {"C_ACKD with bit 32 clear", Block(0xA0, 0x00, {{3, 0xFE}}), 1, 1, 26},
        {"C_ACKD with bit 32 set", Block(0xA0, 0x00, {{3, 0x01}}), 1, 1, 0},
        {"P_ACKD on a payload channel", Block(0xA2, 0x58), 1, 2, 27},
        {"P_ACKD on a control channel", Block(0xA2, 0x58), 1, 1, 0},
        {"C_ACKU is only sent", Block(0xA1, 0x00, {{3, 0x01}}), 1, 1, 0},
        {"C_BCAST on the control channel's second timeslot", Block(0xA8, 0x00), 1, 8, 7},
        {"C_BCAST on a payload channel", Block(0xA8, 0x00), 1, 2, 0},
        {"one-block C_MOVE", Block(0xB9, 0x00), 1, 1, 18},
        {"two-block C_MOVE, channel 0xFFF at bits 45-56", Block(0x39, 0x00, {{5, 0x0F}, {6, 0xFF}}), 2, 1, 19},
        {"two-block C_MOVE, 0xFFF at the grant's place", Block(0x39, 0x00, {{2, 0xFF}, {3, 0xF0}}), 2, 1, 0},
        {"channel timing, FID 0x00", Block(0x87, 0x00), 1, 4, 44},
        {"channel timing, FID 0x58", Block(0x87, 0x58), 1, 4, 0},
        {"C_ALOHA, unknown FID", Block(0x99, 0x11), 1, 1, 0},
        {"UDT header outbound", Block(0x80, 0x00, {{9, 0x1A}}), 3, 1, 3},
        {"UDT-form header 0x24 under any FID", Block(0x80, 0x77, {{9, 0x24}}), 3, 1, 4},
        {"UDT header with data packet format 5", Block(0x85, 0x00, {{9, 0x1A}}), 3, 1, 0},
        {"UDT header inbound is only sent", Block(0x80, 0x00, {{9, 0x1B}}), 3, 1, 0},
        {"UDT header on a payload channel", Block(0x80, 0x00, {{9, 0x1A}}), 3, 2, 0},
        {"UDT opcode bits 73-74 are not the opcode's", Block(0x80, 0x00, {{9, 0xDA}}), 3, 1, 3},
        {"appended block on the second timeslot", Block(0xB8, 0x10), 18, 8, 45},
        {"appended block on a payload channel", Block(0x00, 0x00), 18, 2, 0},
        {"an unknown class", Block(0xB1, 0x00), 7, 15, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(MatchedId(r.block.data(), r.pdu_class, r.roles), r.id);
    }
}

// The class-2 grant whose channel field is not 0xFFF decodes to nothing,
// leaving no record and raising no report; a decoded PDU is two heap blocks.
TEST_F(T3Registry, ATwoBlockGrantWithoutAbsoluteChannelDecodesToNothing) {
    Reports reports;
    const uint32_t live = LiveBlocks();
    auto b = Block(0x31, 0x00, {{2, 0x12}, {3, 0x30}});
    T3_DecodedPdu* pdu = nullptr;
    EXPECT_FALSE(T3_DecodePdu(b.data(), T3_ROLE_CONTROL, T3_CLASS_TWO_BLOCKS, &pdu));
    EXPECT_EQ(pdu, nullptr);
    EXPECT_TRUE(reports.codes().empty());
    EXPECT_EQ(LiveBlocks(), live);
    b[2] = 0xFF;
    b[3] = 0xF0;
    ASSERT_TRUE(T3_DecodePdu(b.data(), T3_ROLE_CONTROL, T3_CLASS_TWO_BLOCKS, &pdu));
    EXPECT_EQ(pdu->messageId, T3_MSG_TV_GRANT_ABS);
    EXPECT_NE(pdu->fields, nullptr);
    EXPECT_EQ(LiveBlocks(), live + 2);  // the record and the field struct
    T3_FreeDecodedPdu(pdu);
    EXPECT_EQ(LiveBlocks(), live);
}

// Below protocol level 1 a received 0x38 is C_MOVE and the caller's buffer
// shows it; from level 1 on it is TD_GRANT_MI and the buffer is left alone.
// An appended data block is user data: never rewritten.
TEST_F(T3Registry, Opcode0x38ByProtocolLevel) {
    struct Row {
        uint32_t level;
        uint32_t id;
        uint8_t byte0_after;
    } rows[] = {{0, T3_MSG_C_MOVE, 0xB9}, {1, T3_MSG_TD_GRANT_MI, 0xB8}, {3, T3_MSG_TD_GRANT_MI, 0xB8}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "level " << r.level);
        T3_SetProtocolLevelDefault(r.level);
        auto b = Block(0xB8, 0x00, {{2, 0x01}, {3, 0x23}});
        T3_DecodedPdu* pdu = nullptr;
        ASSERT_TRUE(T3_DecodePdu(b.data(), T3_ROLE_CONTROL, T3_CLASS_BLOCK, &pdu));
        EXPECT_EQ(pdu->messageId, r.id);
        EXPECT_EQ(b[0], r.byte0_after);
        T3_FreeDecodedPdu(pdu);
    }
    T3_SetProtocolLevelDefault(0);
    auto data = Block(0xB8, 0x00, {{5, 0x38}});
    const auto before = data;
    T3_DecodedPdu* pdu = nullptr;
    if (T3_DecodePdu(data.data(), T3_ROLE_CONTROL, T3_CLASS_APPENDED, &pdu)) T3_FreeDecodedPdu(pdu);
    EXPECT_EQ(data, before);
}

// Every message id 1..45 but 38 has its entry; each entry carries a decoder
// exactly when it decodes and an encoder exactly when it encodes, so a
// matched block always has a decoder and an encodable id an encoder.
TEST_F(T3Registry, EveryMessageIdHasItsEntryAndItsCodecs) {
    Reports reports;
    for (uint32_t id = 0; id <= 47; ++id) {
        SCOPED_TRACE(testing::Message() << "id " << id);
        const T3_PduDescriptor* d = T3_FindPduDescriptor(id);
        if (id == 0 || id == 38 || id > 45) {
            EXPECT_EQ(d, nullptr);
            continue;
        }
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->messageId, id);
        const bool decodes = (d->flags >> 24) != 0;
        const bool encodes = ((d->flags >> 16) & 0xFFu) != 0;
        EXPECT_TRUE(decodes || encodes);
        EXPECT_EQ(d->decode != nullptr, decodes);
        EXPECT_EQ(d->encode != nullptr, encodes);
        T3_PduBufferSize(d->pduClass);
    }
    EXPECT_TRUE(reports.codes().empty());  // every class has its size
}

TEST_F(T3Registry, EncodingAMessageThatIsOnlyReceived) {
    Reports reports;
    uint8_t fields[64] = {};
    uint8_t sentinel = 0;
    uint8_t* out = &sentinel;
    EXPECT_EQ(T3_EncodePdu(T3_MSG_TV_GRANT, fields, &out), 0u);
    EXPECT_EQ(reports.codes(), std::vector<uint32_t>{67});
    EXPECT_EQ(out, &sentinel);
}

// A sent PDU gets one fresh buffer of its class; an encoder that refuses
// leaves no buffer behind and hands out null.
TEST_F(T3Registry, EncodedBuffersAndRefusals) {
    T3_UdtFields udt{};
    udt.format = T3_UDT_BINARY;
    udt.destination = 0x000100;
    udt.source = 0x001234;
    udt.lastByteBits = 8;
    udt.length = 9;
    uint8_t* out = nullptr;
    ASSERT_NE(T3_EncodePdu(T3_MSG_UDT_HEADER_IN, &udt, &out), 0u);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(t3test::Bits(out, 75, 6), 0x1Bu);        // the inbound UDT opcode
    EXPECT_EQ(t3test::Bits(out, 5, 4), 0u);            // data packet format: UDT
    EXPECT_EQ(t3test::Bits(out, 17, 24), 0x000100u);   // destination
    EXPECT_EQ(t3test::Bits(out, 41, 24), 0x001234u);   // source
    OS_Free(out);

    udt.length = 47;  // more than the appended blocks hold: refused
    const uint32_t live = LiveBlocks();
    uint8_t sentinel = 0;
    out = &sentinel;
    {
        Reports reports;
        EXPECT_EQ(T3_EncodePdu(T3_MSG_UDT_HEADER_IN, &udt, &out), 0u);
        EXPECT_FALSE(reports.codes().empty());  // the format's own refusal
    }
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(LiveBlocks(), live);
}

TEST_F(T3Registry, ProtocolLevelFromTheReportedKind) {
    struct Row {
        uint32_t kind;
        bool level1;
        uint32_t at_least;  // the highest n with AtLeast<n> true
    } rows[] = {
        {1, false, 2}, {2, false, 3}, {3, false, 4}, {4, false, 5}, {0, true, 1},  // 0: the default (1)
    };
    bool (*const at_least[])() = {T3_ProtocolLevelAtLeast1, T3_ProtocolLevelAtLeast2, T3_ProtocolLevelAtLeast3,
                                  T3_ProtocolLevelAtLeast4, T3_ProtocolLevelAtLeast5};
    T3_SetProtocolLevelDefault(1);
    Reports reports;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << r.kind);
        T3_SetProtocolLevel(r.kind);
        EXPECT_EQ(T3_IsProtocolLevel1(), r.level1);
        for (uint32_t n = 1; n <= 5; ++n) EXPECT_EQ(at_least[n - 1](), n <= r.at_least) << "at least " << n;
    }
    EXPECT_TRUE(reports.codes().empty());

    // An unknown kind means level 5, reported once until the next default.
    T3_SetProtocolLevel(9);
    T3_SetProtocolLevel(7);
    EXPECT_TRUE(T3_ProtocolLevelAtLeast5());
    EXPECT_EQ(reports.codes(), std::vector<uint32_t>{81});
    T3_SetProtocolLevelDefault(0);
    EXPECT_FALSE(T3_ProtocolLevelAtLeast1());
    T3_SetProtocolLevel(9);
    EXPECT_EQ(reports.codes(), (std::vector<uint32_t>{81, 81}));
}

}  // namespace

}  // namespace t3_registry_test
