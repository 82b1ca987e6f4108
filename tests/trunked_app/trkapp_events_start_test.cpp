// The trunked application's start (0x1429) on the trunked configuration:
// the selection check against settings item 60, the messages of the start
// (0x2C24, 0x2C48, 0x1C9C), the start request handed to the binding, the
// network selected and the protocol layer started, console tracing for the
// codeword interface, the MAP27 link's mode, and the capability record once
// the options record is installed.
#include "trunked_app/trkapp_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "callproc/arbiter/cp_arbiter.h"
#include "dmr/services/dmr_t3_app.h"
#include "dmr_tier3/procedures/t3_jobs.h"
#include "mmi_screens/lists/uilist_pers_services.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "pers/pers_requests.h"
#include "storage/db_accessors.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/util_standin_log.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/trunked_app/trkapp_config_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/map27/map27_task.h"
#include "trunked_app/standin_trkapp_host_steps.h"
#include "trunked_app/trkapp_alerts.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_call_events.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_handles.h"
#include "trunked_app/trkapp_lists.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_requests.h"
#include "trunked_app/trkapp_terminal.h"
#include "trunking/app_interface/trk_requests.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_ops.h"

namespace trkapp_events_start_test {

namespace {

using perstest::Bytes;

// What one start showed.
struct Started {
    // The bytes include the 8-byte message header, so body offset n is index 8 + n. The vector is
    // empty when the message was not posted, so the tests check the size before they index.
    Bytes selection;    // 0x2C24
    Bytes system_type;  // 0x2C48
    std::vector<std::pair<uint32_t, uint8_t>> outputs;  // 0x1C9C (code, on)
    Bytes capabilities; // 0x1C40 after the install
    std::vector<uint16_t> mpt;
    Bytes mpt_start;    // 0x103E
    std::vector<uint32_t> map27_modes;
    uint32_t network = 0xFF;
    bool trace = false;
    uint16_t trace_limit = 0;
    Bytes request;      // the saved start request
    uint32_t binding = 0;
    // Starts at 0xFF, which differs from the 0 a test expects, so a read that stores nothing
    // cannot pass as selection 0.
    uint8_t stored_item60 = 0xFF;
};

// Returns a copy of the earliest message with this number, or an empty vector when there is none.
// Later messages of the same number are ignored.
Bytes First(const std::vector<Bytes>& all, uint16_t number) {
    const auto m = perstest::Numbered(all, number);
    return m.empty() ? Bytes{} : m.front();
}

// Indication type 4 gives mode 2; the mode bits of 0x2811 {1, 0, 1} give 5.
constexpr uint8_t kMode = 2;
constexpr uint8_t kModeBits = 5;

// Each test loads its configuration first and then calls Start, which runs one whole boot and
// returns a copy of what it saw. The configuration must be in place by then, because the start
// reads it.
class TrkappStart : public trkapptest::TrunkedDbFixture {
protected:
    // One boot with the settings store: item 60 as given (none: unset),
    // then 0x1429, the tasks' messages taken, the install, the shutdown.
    static Started Start(int item60) {
        // Static because the lambda given to WithStore captures nothing and can reach only
        // statics. They outlive the call, so both are set again on every entry, or one boot would
        // show the results of the one before.
        static Started out;
        static int s_item;
        out = Started{};
        s_item = item60;
        perstest::WithStore([] {
            // The queues must exist before the start posts to them. The resets that follow give
            // each boot the same beginning, since several boots run in one process and the modules
            // keep their state in globals.
            boardstart::InitTaskQueue(OS_TASK_MPT);
            boardstart::InitTaskQueue(OS_TASK_BUSY_BEE);
            boardstart::InitTaskQueue(OS_TASK_MAP27);
            DB_ResetAccessors();
            trktest::ForgetTrunkingModules();
            TRK_ResetOptionsForTest();
            TRKAPP_ResetBindingForTest();
            TRK_SetServiceKind(TRK_PROTOCOL_MPT1327);
            CP_ArbiterResetForTest();
            TRK_RequestsResetForTest();
            TRKAPP_CallEventsResetForTest();
            TRKAPP_NetCacheResetForTest();
            TRKAPP_ConfigAccessResetForTest();
            TRKAPP_HandlesResetForTest();
            TRKAPP_RequestsResetForTest();
            TRKAPP_EventsResetForTest();
            TRKAPP_ForgetStartSelectionForTest();
            T3_AppResetForTest();
            T3_JobQueueForgetForTest();
            TRKAPP_StandinAnswersResetForTest();
            TRKAPP_AlertsResetForTest();
            // Set ahead of the start because the start request carries these bits: 1, 0, 1 becomes
            // 5 in its byte 18.
            TRKAPP_SetIndicationModeBits(1, 0, 1);
            // A negative argument leaves the item unwritten. A failed ASSERT here leaves just the
            // lambda, so Start would still return, with the defaults of Started.
            if (s_item >= 0) {
                const uint8_t v = static_cast<uint8_t>(s_item);
                ASSERT_TRUE(NV_Begin());
                NV_WriteItem(TRKAPP_ITEM_START_SELECTION, &v, 1);
                NV_Commit(nullptr);
            }

            // A bare header of 8 bytes, as the start has no body. The handler is called directly,
            // so everything it posts is already queued when it returns.
            OS_Message start{8, TRKAPP_MSG_START, OS_MSG_KIND_QUEUED};
            TRKAPP_HandleMessage(&start);
            // Taking empties the queue, so one take serves all three lookups, and the later take
            // after the install sees nothing of the start.
            const std::vector<Bytes> pers = perstest::Take(OS_TASK_PERS);
            out.selection = First(pers, TRKAPP_MSG_SELECTION);
            out.system_type = First(pers, TRKAPP_MSG_SYSTEM_TYPE);
            for (const Bytes& m : perstest::Numbered(pers, PERS_MSG_OUTPUT_SWITCH)) {
                PERS_OutputSwitchMsg body{};
                // Copies the smaller of the two sizes. A message shorter than the struct leaves
                // the remaining fields at zero.
                std::memcpy(&body, m.data(), sizeof body < m.size() ? sizeof body : m.size());
                out.outputs.emplace_back(body.code, body.on);
            }
            drvtest::TakeMessages(OS_TASK_CP, [](OS_Message*) {});  // selection, trace; codec events dropped
            drvtest::TakeMessages(OS_TASK_MPT, [](OS_Message* m) {
                out.mpt.push_back(m->number);
                if (m->number == MPT_MSG_START) {
                    const auto* p = reinterpret_cast<const uint8_t*>(m);
                    // Copied out with its header while the message is at hand. The tests therefore
                    // add 8 to any offset within the request.
                    out.mpt_start.assign(p, p + m->length);
                }
            });
            drvtest::TakeMessages(OS_TASK_MAP27, [](OS_Message* m) {
                if (m->number == MAP27_MSG_MODE) out.map27_modes.push_back(reinterpret_cast<MAP27_ModeMessage*>(m)->mode);
            });
            // Read before the install and the shutdown, so these values are the ones the start
            // itself left behind.
            out.network = TRK_GetCurrentNetwork();
            out.trace = TRK_IsTraceEnabled();
            out.trace_limit = TRK_GetTraceLengthLimit();
            const TRKAPP_StartRequest* saved = TRKAPP_GetSavedStartRequest();
            out.request.assign(saved->bytes, saved->bytes + TRKAPP_START_REQUEST_SIZE);
            out.binding = TRKAPP_GetBindingState();
            NV_ReadItem(TRKAPP_ITEM_START_SELECTION, &out.stored_item60, 1);

            // The provider's options record installed: the capability
            // record is announced.
            TRKAPP_OnOptionsInstalled(0);
            out.capabilities = First(perstest::Take(OS_TASK_PERS), PERS_MSG_1C40);

            TRKAPP_Shutdown();
            drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* m) {
                // A list-changed message is handed to the list screen's take function; the other
                // messages of the shutdown are dropped.
                if (m->number == TRKAPP_MSG_LIST_CHANGED) UILIST_TakeTrunkedList(m);
            });
            drvtest::TakeMessages(OS_TASK_CP, [](OS_Message*) {});
            drvtest::TakeMessages(OS_TASK_MPT, [](OS_Message*) {});
            // The second round of resets keeps the state of this boot away from later tests in the
            // same process.
            TRKAPP_EventsResetForTest();
            TRKAPP_CallEventsResetForTest();
            trktest::ForgetTrunkingModules();
            TRK_ResetOptionsForTest();
        });
        return out;
    }
};

TEST_F(TrkappStart, TierThreeSelectionWithAnInvalidStoredSelection) {
    LoadTrunked("0x018211[0..1] = 4\n");
    // Stored selection 4 is not valid here, so the start falls back to 0, reports a change and
    // overwrites the item: 4 goes in and 0 is read back.
    const Started s = Start(4);
    // 0x2C24 {selection 0, changed}: item 60 held no valid selection.
    ASSERT_GE(s.selection.size(), 12u);
    EXPECT_EQ(s.selection[8], 0);
    EXPECT_EQ(s.selection[9], 1);
    EXPECT_EQ(s.stored_item60, 0) << "the current selection is stored";
    // The system type is the address plan byte, not the raw configuration.
    ASSERT_GE(s.system_type.size(), 12u);
    EXPECT_EQ(s.system_type[8], 0x40);
    // Output code 0x2B on (after indications 22 and 42 off, 21 on).
    EXPECT_NE(std::find(s.outputs.begin(), s.outputs.end(), std::make_pair(0x2Bu, uint8_t{1})), s.outputs.end());
    // The start request {1, 0, 0, 0, 0, mode, bits}.
    const Bytes expected = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kMode, kModeBits, 0};
    // Twenty bytes: the big-endian words 1, 0, 0, 0 fill bytes 0 to 15, then come the single bytes
    // 0, mode 2 and bits 5, and a zero at the end.
    EXPECT_EQ(s.request, expected);
    EXPECT_EQ(s.binding, TRKAPP_BIND_STARTING);
    // Three outcomes pass: nothing sent to the MPT task, no start message long enough to hold the
    // word, or a start message whose word is 0. Index 16 is the 8-byte header plus request offset
    // 8.
    EXPECT_TRUE(s.mpt.empty() || s.mpt_start.size() < 20 || be::Get32(s.mpt_start.data() + 16) == 0)
        << "the MPT1327 layer stands down for Tier III";
    // Plan 0x40: class 8 in the first capability pair (class, number 1).
    ASSERT_GE(s.capabilities.size(), 24u);
    EXPECT_EQ(be::Get32(s.capabilities.data() + 16), 8u);
    EXPECT_EQ(be::Get32(s.capabilities.data() + 20), 1u);
    EXPECT_FALSE(s.trace);
}

TEST_F(TrkappStart, SameStoredSelectionIsNoChange) {
    LoadTrunked("");
    // Item 60 already holds the selection the start arrives at, so 0x2C24 is still posted but its
    // changed byte at index 9 is 0.
    const Started s = Start(0);
    ASSERT_GE(s.selection.size(), 12u);
    EXPECT_EQ(s.selection[9], 0);
    EXPECT_EQ(be::Get32(s.request.data() + TRKAPP_START_MODE_AT), 0u);
}

TEST_F(TrkappStart, Mpt1327SelectionSelectsTheNetworkAndTracesForTheCodewordInterface) {
    struct Case {
        const char* name;
        const char* overlay;
        bool trace;
    };
    const Case cases[] = {
        {"external link", "0x012219 = 2\n0x018C00 = 1", true},
        {"over the air", "0x012219 = 2\n0x018C00 = 0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own database, as an overlay would otherwise land on the previous
        // one. The framework has already run its own set-up and will tear down after the last
        // case, so these manual calls stay paired.
        TearDown();
        DbFixture::SetUp();
        LoadTrunked(c.overlay);
        // With item 60 unset, the network has to come from the configuration.
        const Started s = Start(-1);
        EXPECT_EQ(s.network, trktest::kMptNetwork);
        ASSERT_FALSE(s.mpt_start.empty()) << "0x103E to the MPT task";
        EXPECT_EQ(be::Get32(s.mpt_start.data() + 8 + TRKAPP_START_PROTOCOL_AT), 1u) << "word 8: MPT1327";
        EXPECT_EQ(s.trace, c.trace);
        if (c.trace) {
            // The limit is checked just where tracing is on; the other case makes no claim about
            // it.
            EXPECT_EQ(s.trace_limit, 108u);
        }
    }
}

TEST_F(TrkappStart, Map27LinkModeWhenTheLinkIsConfigured) {
    struct Case {
        const char* overlay;
        // The expected messages in order: {0} means one message with mode 0, while an empty list
        // means that no mode message is sent.
        std::vector<uint32_t> modes;
    };
    const Case cases[] = {
        {"0x010923 = 1", {0}},
        {"0x010923 = 1\n0x010926 = 2", {2}},
        {"0x010923 = 1\n0x010926 = 3", {0}},  // outside 0..2
        {"0x010923 = 0", {}},                 // no link configured
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overlay);
        TearDown();
        DbFixture::SetUp();
        LoadTrunked(c.overlay);
        // Comparing whole vectors checks the number of mode messages as well as their values, so a
        // repeated message would fail.
        EXPECT_EQ(Start(-1).map27_modes, c.modes);
    }
}

}  // namespace

}  // namespace trkapp_events_start_test
