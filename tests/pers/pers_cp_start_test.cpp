// The PERS side's start request to the "CP task": sent once, on the first
// start-up request. A conventional radio (or any radio in test mode) starts
// as before; a radio whose default system type is trunked on an MPT1327
// selection starts MPT1327 trunking: 0x1859, the network selection, the
// "MPT task"'s start and, with the external link, console tracing.
#include "pers/pers_cp_start.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <hal/hal_io.h>

#include "callproc/context/cp_startup_channel.h"
#include "callproc/core/standin_trunked_signal.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "pers/pers_task.h"
#include "signalling/ffsk/ffsk_link.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "storage/db_accessors.h"
#include "system/os_bootargs.h"
#include "system/os_time.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(PersCpStart, SentOnceOnTheStartUpRequest) {
    const auto r = drvtest::OnBoard([] {
        PERS_CpStartResetForTest();
        const OS_Message other{8, 0x1D14, OS_MSG_KIND_QUEUED};
        const OS_Message start_up{8, PERS_MSG_START_UP, OS_MSG_KIND_QUEUED};
        PERS_StartCpOnStartUp(&other);
        PERS_StartCpOnStartUp(&start_up);
        PERS_StartCpOnStartUp(&start_up);
        std::vector<std::vector<uint8_t>> sent;
        drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* msg) {
            const auto* b = reinterpret_cast<const uint8_t*>(msg);
            sent.emplace_back(b, b + msg->length);
        });
        ASSERT_EQ(sent.size(), 1u);
        const auto* m = reinterpret_cast<const OS_Message*>(sent[0].data());
        EXPECT_EQ(m->number, PERS_MSG_CP_START);
        EXPECT_EQ(m->length, 12u);
        EXPECT_EQ(sent[0][8], 0u);
        PERS_CpStartResetForTest();
    });
    EXPECT_FALSE(r.fatal);
}

// ---- the start by configuration

// The boot loader's argument block with `code` as the second argument (its
// fifth character is the start-mode flag, '%' = test mode), parsed.
void SetBootCode(const char* code) {
    auto* ram = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(leon2::kRamBase));
    std::memset(ram, 0, 0x200);
    const char* args[] = {"boot", code};
    const uint32_t n = 2, array = bootargs::kArrayAddress, strings = bootargs::kStringAreaAddress;
    std::memcpy(ram, &n, 4);
    std::memcpy(ram + 4, &array, 4);
    std::memcpy(ram + 8, &strings, 4);
    uint32_t pos = bootargs::kStringsOffset;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t p = leon2::kRamBase + pos;
        std::memcpy(ram + bootargs::kArrayOffset + 4 * i, &p, 4);
        std::memcpy(ram + pos, args[i], std::strlen(args[i]) + 1);
        pos += static_cast<uint32_t>(std::strlen(args[i])) + 1;
    }
    OS_ParseBootArgs();
}

// What one start-up request set going.
struct Started {
    std::vector<uint16_t> cp;    // plain messages to the "CP task", in order
    uint8_t start_flag = 0xFF;   // body byte of the start request
    std::vector<uint16_t> pers;  // messages to the "PERS task"
    std::vector<Bytes> mpt;      // messages to the "MPT task", whole
    bool ffsk_layer = false;     // the FFSK message layer holds its buffer
    unsigned cp_calls = 0;       // call-messages run in the "CP task"
    uint32_t network = 0xFF;     // the trunking core's current network after them (MPT1327 starts)
    bool trace = false;          // console tracing on
    uint16_t trace_limit = 0;
};

Started RunStart(bool test_mode) {
    static Started out;
    static bool test;
    out = Started{};
    test = test_mode;
    const auto r = drvtest::OnBoard([] {
        boardstart::InitTaskQueue(OS_TASK_MPT);
        SetBootCode(test ? "AN--%" : "AN--0");
        DB_ResetAccessors();
        PERS_CpStartResetForTest();
        FMSG_ResetForTest();
        trktest::ForgetTrunkingModules();
        TRK_ResetOptionsForTest();
        const OS_Message start_up{8, PERS_MSG_START_UP, OS_MSG_KIND_QUEUED};
        PERS_StartCpOnStartUp(&start_up);
        out.ffsk_layer = FMSG_GetBuffer() != nullptr;
        // The "CP task"'s call-messages run here (network selection, console
        // trace); its plain messages are noted.
        unsigned plain = 0;
        const unsigned taken = drvtest::TakeMessages(OS_TASK_CP, [&plain](OS_Message* m) {
            ++plain;
            if (m->number != FFSK_MSG_ATTACH) out.cp.push_back(m->number);
            if (m->number == PERS_MSG_CP_START || m->number == PERS_MSG_CP_START_TEST ||
                m->number == PERS_MSG_CP_START_MPT) {
                out.start_flag = reinterpret_cast<const uint8_t*>(m)[8];
            }
        });
        out.cp_calls = taken - plain;
        drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* m) { out.pers.push_back(m->number); });
        drvtest::TakeMessages(OS_TASK_MPT, [](OS_Message* m) {
            const auto* b = reinterpret_cast<const uint8_t*>(m);
            out.mpt.emplace_back(b, b + m->length);
        });
        if (!out.mpt.empty()) out.network = TRK_GetCurrentNetwork();
        out.trace = TRK_IsTraceEnabled();
        out.trace_limit = TRK_GetTraceLengthLimit();
        trktest::ForgetTrunkingModules();
        TRK_ResetOptionsForTest();
        CP_TrunkedSignalResetForTest();
        FMSG_ResetForTest();
        PERS_CpStartResetForTest();
        SetBootCode("AN--0");
    });
    EXPECT_FALSE(r.fatal) << "code " << r.code << " info " << r.info;
    return out;
}

class PersCpStartConfig : public dbtest::DbFixture {};

TEST_F(PersCpStartConfig, TrunkedStartOnlyForAnMptSelectionOfATrunkedRadioOutsideTestMode) {
    struct Case {
        const char* name;
        const char* overlay;  // over the trunked configuration (selection 0 Tier III, 1 MPT1327)
        bool test_mode;
        bool mpt;        // trunked MPT1327 start expected
        bool trace;      // console tracing turned on
    };
    const Case cases[] = {
        {"trunked, Tier III selection", "", false, false, false},
        {"trunked, MPT1327 selection, external link", "0x012219 = 2", false, true, true},
        {"trunked, MPT1327 selection, over the air", "0x012219 = 2\n0x018C00 = 0", false, true, false},
        {"conventional system type, MPT1327 selection", "0x012219 = 2\n0x01220A = 0", false, false, false},
        {"MPT1327 selection in test mode", "0x012219 = 2", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const trktest::TrunkedConfig config(c.overlay);
        ASSERT_TRUE(Load(0, config.Build(0)));  // the network selection reads the paced signalling's parameter
        ASSERT_TRUE(Load(1, config.Build(1)));
        const Started s = RunStart(c.test_mode);
        if (c.test_mode) {
            EXPECT_EQ(s.cp, std::vector<uint16_t>{PERS_MSG_CP_START_TEST});
            EXPECT_TRUE(s.pers.empty());
            EXPECT_TRUE(s.ffsk_layer);
        } else if (!c.mpt) {
            // Conventional: 0x1837, the start-up channel (0x2814) and the FFSK
            // message layer; trunking untouched.
            EXPECT_EQ(s.cp, std::vector<uint16_t>{PERS_MSG_CP_START});
            EXPECT_EQ(s.pers, std::vector<uint16_t>{CP_MSG_START_CHANNEL});
            EXPECT_TRUE(s.ffsk_layer);
        } else {
            // MPT1327: 0x1859 and nothing conventional.
            EXPECT_EQ(s.cp, std::vector<uint16_t>{PERS_MSG_CP_START_MPT});
            EXPECT_TRUE(s.pers.empty());
            EXPECT_FALSE(s.ffsk_layer);
        }
        EXPECT_EQ(s.start_flag, 0u);
        // Network selection, and console tracing only with the external link;
        // in conventional operation the DMR services' client record.
        const bool conventional = !c.test_mode && !c.mpt;
        EXPECT_EQ(s.cp_calls, (c.mpt ? 1u : 0u) + (c.trace ? 1u : 0u) + (conventional ? 1u : 0u));
        if (c.mpt) {
            EXPECT_EQ(s.network, trktest::kMptNetwork) << "the selection's network loaded";
            ASSERT_EQ(s.mpt.size(), 1u);
            const Bytes& m = s.mpt[0];
            ASSERT_EQ(m.size(), 8 + MPT_START_BLOCK_BYTES);
            EXPECT_EQ(reinterpret_cast<const OS_Message*>(m.data())->number, MPT_MSG_START);
            MPT_StartBlock block;
            MPT_DecodeStartBlock(m.data() + 8, &block);
            EXPECT_EQ(block.startKind, 1u);
            EXPECT_EQ(block.personality, trktest::kMptNetwork);
            EXPECT_EQ(block.fullStart, 1u);
            EXPECT_EQ(block.parameter, 0u);
            // The image's bytes not in the block are zero too.
            EXPECT_EQ(Bytes(m.begin() + 13, m.begin() + 16), Bytes(3, 0));
            EXPECT_EQ(Bytes(m.begin() + 20, m.end()), Bytes(8, 0));
        } else {
            EXPECT_TRUE(s.mpt.empty());
        }
        EXPECT_EQ(s.trace, c.trace);
        if (c.trace) {
            EXPECT_EQ(s.trace_limit, 108u);
        }
    }
}

}  // namespace
