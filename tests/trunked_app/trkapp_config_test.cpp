// The trunked configuration as the "PERS task" host reads it, and the least
// trunked handler: 0x1429 starts MPT1327 trunking on an MPT1327 selection
// (console tracing with the external link) and DMR Tier III on a Tier III
// selection, received MAP27 blocks are freed.
#include "trunked_app/trkapp_config.h"
#include "trunked_app/trkapp_events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mpt1327/link/mpt_pai.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "storage/db_accessors.h"
#include "system/os_heap.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "tools/codeplug/config_image.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_ops.h"
#include "callproc/arbiter/cp_arbiter.h"
#include "mmi_screens/standin_trunked_list_model.h"
#include "trunked_app/trkapp_call_events.h"
#include "trunked_app/trkapp_lists.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_options.h"
#include "trunking/app_interface/trk_requests.h"

namespace {

using Bytes = std::vector<uint8_t>;

class TrkappConfig : public dbtest::DbFixture {
protected:
    void LoadTrunked(const char* overlay, bool no_selections = false) {
        codeplug::Config c = trktest::TrunkedConfig(overlay).config();
        if (no_selections) {
            c.tables[1][0x6A].entries = 0;
            c.tables[1][0x6A].cells.clear();
        }
        for (uint32_t db = 0; db < 2; ++db) {
            ASSERT_TRUE(Load(db, codeplug::ConfigDatabaseImage(c, db, [](uint32_t, uint32_t) { return false; })));
        }
    }
};

TEST_F(TrkappConfig, ConfigurationQueries) {
    EXPECT_FALSE(TRKAPP_HasTrunkedConfig()) << "database 1 not loaded";
    EXPECT_FALSE(TRKAPP_IsMap27Configured());
    LoadTrunked("0x010923 = 1\n0x010924 = 5");
    EXPECT_TRUE(TRKAPP_HasTrunkedConfig());
    EXPECT_TRUE(TRKAPP_IsMap27Configured());
    EXPECT_EQ(TRKAPP_GetMap27Port(), 5u);
    TearDown();
    DbFixture::SetUp();
    LoadTrunked("0x010923 = 0", true);
    EXPECT_FALSE(TRKAPP_HasTrunkedConfig());
    EXPECT_FALSE(TRKAPP_IsMap27Configured());
}

// What 0x1429 set going: messages to the "MPT task", the network selected,
// console tracing.
struct Started {
    std::vector<uint16_t> mpt;
    uint32_t network = 0xFF;
    bool trace = false;
    uint16_t trace_limit = 0;
    uint8_t protocol = 0;  // the trunking core's active protocol afterwards
    uint32_t requests_made = 0;  // request records the start added
    uint32_t requests_left = 0;  // ... still there once the stack has stopped
};

Started RunTrunkedStart() {
    static Started out;
    out = Started{};
    const auto r = drvtest::OnBoard([] {
        boardstart::InitTaskQueue(OS_TASK_MPT);
        boardstart::InitTaskQueue(OS_TASK_BUSY_BEE);  // the deferred start of acquisition waits there
        boardstart::InitTaskQueue(OS_TASK_MAP27);  // the MAP27 link's mode message at the start
        DB_ResetAccessors();
        trktest::ForgetTrunkingModules();
        TRK_ResetOptionsForTest();
        TRKAPP_ResetBindingForTest();
        TRK_SetServiceKind(TRK_PROTOCOL_MPT1327);  // as a run before left it
        CP_ArbiterResetForTest();
        TRK_RequestsResetForTest();
        TRKAPP_CallEventsResetForTest();
        const uint32_t before = TRK_GetRequestCount();
        OS_Message start{8, 0x1429, OS_MSG_KIND_QUEUED};
        TRKAPP_HandleMessage(&start);
        out.requests_made = TRK_GetRequestCount() - before;
        drvtest::RunCalls(OS_TASK_CP);  // the network selection, the console trace
        drvtest::TakeMessages(OS_TASK_MPT, [](OS_Message* m) { out.mpt.push_back(m->number); });
        if (!out.mpt.empty()) out.network = TRK_GetCurrentNetwork();
        out.trace = TRK_IsTraceEnabled();
        out.trace_limit = TRK_GetTraceLengthLimit();
        out.protocol = TRK_GetActiveProtocol();
        // The stack's stop cancels the records made at the start.
        // The application's stop: its modules close, the stack is told to
        // stop (it posts the finish itself).
        TRKAPP_Shutdown();
        drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* m) {
            if (m->number == TRKAPP_MSG_LIST_CHANGED) UILIST_TakeTrunkedList(m);  // frees the entry copy
        });
        drvtest::RunCalls(OS_TASK_CP);  // the arbiter's unregister frees the records
        out.requests_left = TRK_GetRequestCount() - before;
        TRKAPP_CallEventsResetForTest();
        trktest::ForgetTrunkingModules();
        TRK_ResetOptionsForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code;
    return out;
}

TEST_F(TrkappConfig, TrunkedStartRunsTheSelectionsProtocol) {
    struct Case {
        const char* name;
        const char* overlay;  // selection 0 Tier III, 1 MPT1327
        bool mpt;
        bool trace;
        uint8_t protocol;
    };
    const Case cases[] = {
        {"Tier III selection", "", false, false, 2},
        {"MPT1327 selection, external link", "0x012219 = 2", true, true, 1},
        {"MPT1327 selection, over the air", "0x012219 = 2\n0x018C00 = 0", true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        DbFixture::SetUp();
        LoadTrunked(c.overlay);
        const Started s = RunTrunkedStart();
        EXPECT_EQ(s.mpt, c.mpt ? std::vector<uint16_t>{MPT_MSG_START} : std::vector<uint16_t>{});
        if (c.mpt) {
            EXPECT_EQ(s.network, trktest::kMptNetwork);
        }
        EXPECT_EQ(s.trace, c.trace);
        EXPECT_EQ(s.protocol, c.protocol) << "Tier III starts only on its own selection";
        EXPECT_EQ(s.requests_made, 2u) << "selection replies and stored calls";
        EXPECT_EQ(s.requests_left, 0u);
        if (c.trace) {
            EXPECT_EQ(s.trace_limit, 108u);
        }
    }
}

TEST(TrkappHandler, ReceivedMap27BlocksAreFreedAndOtherMessagesDropped) {
    const auto r = drvtest::OnBoard([] {
        OS_HeapStats before{};
        OS_HeapGetStats(&before);
        auto* block = static_cast<uint8_t*>(OS_Malloc(6));
        std::memset(block, 0x5A, 6);
        MPT_PaiBlockMessage m{};
        m.header = OS_Message{sizeof m, 0x6000, OS_MSG_KIND_QUEUED};
        m.block = block;
        m.length = 6;
        TRKAPP_HandleMessage(&m.header);
        OS_Message other{8, 0x6001, OS_MSG_KIND_QUEUED};
        TRKAPP_HandleMessage(&other);
        OS_HeapStats after{};
        OS_HeapGetStats(&after);
        EXPECT_EQ(after.live_count, before.live_count);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace
