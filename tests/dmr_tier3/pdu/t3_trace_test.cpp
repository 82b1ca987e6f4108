// Trace lines of Tier III control blocks as the "MAP27 task" receives them:
// the names by data type and CSBK opcode (blocks hand-built from the
// ETSI TS 102 361-2/-4 layouts: bit 1 LB, bit 2 PF, bits 3-8 the opcode,
// bits 9-16 the FID), the filters of the trace switches, the length limit
// and the cut of long blocks.
#include "dmr_tier3/pdu/t3_trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/trunking/trk_fixture.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_trace.h"

namespace t3_trace_test {

namespace {

using Block = std::vector<uint8_t>;

trktest::TraceReader g_trace;

void Gates(uint16_t switches, uint16_t limit = TRK_TRACE_MAX_LINE) {
    TRK_SetTraceSwitches(switches);
    TRK_ClearOptionBitsD(0xFF);
    TRK_SetOptionBitsD(0x04);  // console tracing
    TRK_SetTraceLengthLimit(limit);
}

drvtest::Result OnTrace(const std::function<void()>& body) {
    return drvtest::OnBoard([&body] {
        boardstart::InitTaskQueue(OS_TASK_MAP27);
        MAP27_ResetForTest();
        g_trace.Restart();
        trktest::ForgetTrunkingModules();
        SYSERR_ResetForTest();
        T3_SetTracePeerRole(nullptr);
        Gates(TRK_TRACE_CODEWORD);
        body();
    });
}

// The texts (without time stamp and line end) written since the last call.
std::vector<std::string> Texts() { return g_trace.Texts(); }

std::string Hex(const Block& b, size_t n = SIZE_MAX) {
    std::string s;
    char d[3];
    for (size_t i = 0; i < b.size() && i < n; ++i) {
        std::snprintf(d, sizeof d, "%02x", b[i]);
        s += d;
    }
    return s;
}

// A 12-byte CSBK: LB set, the opcode, FID 0, then the given bytes 2.. .
Block Csbk(uint8_t opcode, std::initializer_list<uint8_t> rest = {}) {
    Block b(12, 0);
    b[0] = static_cast<uint8_t>(0x80 | opcode);
    size_t i = 2;
    for (uint8_t v : rest) b[i++] = v;
    return b;
}

constexpr uint16_t kPeerTs1 = 0x4005;
constexpr uint16_t kPeerTs2 = 0x8005;

TEST(T3Trace, NamesByDataTypeAndOpcode) {
    struct Case {
        const char* what;
        uint32_t type;
        uint16_t peer;
        Block block;
        uint32_t sent;
        const char* head;  // direction and timeslot marks
        const char* name;
    };
    const Case cases[] = {
        // C_RAND: service kind in bits 29-32 (4 = individual short data).
        {"C_RAND", 1, kPeerTs2, Csbk(0x1F, {0x00, 0x04}), 0, "R 2 ", " RAND_IND_SDM"},
        // C_ACKD: reason code from bit 24; its top bits 1, 0.
        {"C_ACKD", 1, kPeerTs1, Csbk(0x20, {0x01, 0x00}), 0, "R 1 ", " QACK"},
        {"C_ACKU", 1, kPeerTs1, Csbk(0x21, {0x01, 0x80}), 1, "T 1 ", " WACK"},
        {"C_AHOY", 1, kPeerTs1, Csbk(0x1C, {0x00, 0x0C}), 0, "R 1 ", " AHY_GAS"},
        // The name is cut to 15 characters.
        {"C_ACKVIT", 1, kPeerTs1, Csbk(0x1E, {0x00, 0x06}), 1, "T 1 ", " ACKVIT_DATA_PO"},
        // C_BCAST announcement type in bits 17-21.
        {"C_BCAST 6", 1, 0x0005, Csbk(0x28, {6 << 3}), 0, "R ", " BCAST_ADJ.SITE"},
        {"C_BCAST 9", 1, 0x0005, Csbk(0x28, {9 << 3}), 0, "R ", " BCAST?"},
        {"Preamble", 1, kPeerTs1, Csbk(0x3D), 1, "T 1 ", " PRE_CSBK"},
        {"unknown opcode", 1, kPeerTs1, Csbk(0x3F), 1, "T 1 ", " ?"},
        {"UDT header", 3, kPeerTs1, Block{0x0A, 0x00, 0x01, 0x23, 0x45, 0x00, 0x00, 0x01, 0x40, 0x1A, 0x00, 0x00}, 1, "T 1 ", " UDT"},
        {"LC sent", 0, kPeerTs1, Block{0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x12, 0x34, 0x00}, 1, "T 1 ", " VOICE"},
        {"LC received", 13, kPeerTs1, Block{0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x12, 0x34, 0x00}, 0, "R 1 ", " EMB_DATA"},
        {"short LC", 10, kPeerTs1, Block{0x12, 0x34, 0x56, 0x78}, 0, "R 1 ", " CACH"},
        {"data", 6, kPeerTs1, Block{0x01}, 0, "R 1 ", " PACKET_DATA"},
        {"other type", 11, kPeerTs1, Block{0x01}, 0, "R 1 ", " ????"},
    };
    const auto r = OnTrace([&cases] {
        for (const Case& c : cases) {
            T3_TracePdu(c.type, c.peer, c.block.data(), static_cast<uint32_t>(c.block.size()), c.sent);
            const auto lines = Texts();
            ASSERT_EQ(lines.size(), 1u) << c.what;
            EXPECT_EQ(lines[0], std::string(c.head) + Hex(c.block) + c.name) << c.what;
        }
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// A long block shows as many bytes as leave 15 characters for the name:
// the line stays within 81 characters.
TEST(T3Trace, LongBlockIsCutToTheLine) {
    const auto r = OnTrace([] {
        Block udt(60);
        for (size_t i = 0; i < udt.size(); ++i) udt[i] = static_cast<uint8_t>(i);
        T3_TracePdu(3, kPeerTs1, udt.data(), 60, 1);
        const auto lines = g_trace.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(trktest::TraceText(lines[0]), "T 1 " + Hex(udt, 24) + " UDT");
        EXPECT_LE(lines[0].size(), TRK_TRACE_MAX_LINE);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

uint32_t SecondSlotRole(uint16_t peer) { return peer == kPeerTs2 ? T3_ROLE_SECOND_SLOT : 1; }

TEST(T3Trace, SwitchesAndLengthLimitDecideWhatIsWritten) {
    const auto r = OnTrace([] {
        const Block aloha = Csbk(0x19);
        const Block grant = Csbk(0x31);
        const Block mbc(12, 0x11);

        // Hunt trace on: ALOHA, broadcasts and protects are left out.
        Gates(TRK_TRACE_CODEWORD | TRK_TRACE_HUNT);
        T3_TracePdu(1, kPeerTs1, aloha.data(), 12, 0);
        T3_TracePdu(1, kPeerTs1, Csbk(0x2F).data(), 12, 0);
        T3_TracePdu(13, kPeerTs1, mbc.data(), 9, 0);
        EXPECT_TRUE(Texts().empty());
        T3_TracePdu(1, kPeerTs1, grant.data(), 12, 0);
        T3_TracePdu(2, kPeerTs1, mbc.data(), 12, 0);
        EXPECT_EQ(Texts(), (std::vector<std::string>{"R 1 " + Hex(grant) + " GRANT_GRP_V", "R 1 " + Hex(mbc) + " MBC"}));

        // The second timeslot of the control channel: only with switch 8.
        T3_SetTracePeerRole(SecondSlotRole);
        Gates(TRK_TRACE_CODEWORD);
        T3_TracePdu(1, kPeerTs2, grant.data(), 12, 0);
        EXPECT_TRUE(Texts().empty());
        Gates(TRK_TRACE_CODEWORD | TRK_TRACE_HUNT | TRK_TRACE_SWITCH_8);
        T3_TracePdu(1, kPeerTs2, aloha.data(), 12, 0);
        EXPECT_EQ(Texts().size(), 1u) << "switch 8 traces everything of that timeslot";
        T3_SetTracePeerRole(nullptr);

        // Codeword switch off, console tracing off: nothing.
        Gates(0);
        T3_TracePdu(1, kPeerTs1, grant.data(), 12, 0);
        T3_TracePowerCommand(1);
        Gates(TRK_TRACE_CODEWORD);
        TRK_ClearOptionBitsD(0xFF);
        T3_TracePdu(1, kPeerTs1, grant.data(), 12, 0);
        EXPECT_TRUE(Texts().empty());

        // The limit is compared with the whole line's length.
        const size_t length = TRK_TRACE_HEAD_BYTES + std::string("R 1 " + Hex(grant) + " GRANT_GRP_V").size() + 2;
        for (uint16_t limit : {uint16_t{0}, static_cast<uint16_t>(length - 1), static_cast<uint16_t>(length)}) {
            Gates(TRK_TRACE_CODEWORD, limit);
            T3_TracePdu(1, kPeerTs1, grant.data(), 12, 0);
            EXPECT_EQ(Texts().size(), limit == length ? 1u : 0u) << "limit " << limit;
        }
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(T3Trace, PowerCommandsAndEmbeddedSignallingLines) {
    const auto r = OnTrace([] {
        T3_TracePowerCommand(9);
        T3_TracePowerCommand(2);
        T3_TracePowerCommand(5);
        EXPECT_EQ(Texts(), (std::vector<std::string>{"ReverseChannel UNKNOWN", "ReverseChannel SET PWR HIGHEST",
                                                     "ReverseChannel CEASE TX REQ"}));

        const Block lc{0x08, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
        T3_TraceEsTxData(kPeerTs2, lc.data(), 9);
        EXPECT_EQ(Texts(), std::vector<std::string>{"Queue ES Tx Data 2 " + Hex(lc)});
        Gates(TRK_TRACE_CODEWORD | TRK_TRACE_HUNT);
        T3_TraceEsTxData(kPeerTs2, lc.data(), 9);
        EXPECT_TRUE(Texts().empty()) << "not with the hunt trace on";
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace t3_trace_test
