// The trunked dial front end: what a dial string leads to (starters, local
// functions, system switches, refusals), the MMI's dial request and its
// reply, the preview's delayed switch, and the dialled-address check.
#include "trunked_app/dial/trkapp_dial_front.h"

#include <gtest/gtest.h>

#include "Bluetooth/bt_devmgr.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "callproc/shutdown/cp_shutdown.h"
#include "pers/pers_requests.h"
#include "signalling/stun/sig_stun.h"
#include "sim/supervisor.h"
#include "storage/db_accessors.h"
#include "storage/flash.h"
#include "system/os_heap.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/nv_support.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/dial/trkapp_call_request.h"
#include "trunked_app/dial/trkapp_dial_strings.h"
#include "trunked_app/dial/trkapp_plans.h"
#include "trunked_app/standin_trkapp_ops.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_mode.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_requests.h"
#include "trunked_app/trkapp_services.h"
#include "trunked_app/trkapp_terminal.h"
#include "trunked_app/map27/map27_task.h"
#include "trunked_app/trkapp_options.h"
#include "trunking/app_interface/trk_dial.h"

namespace trkapp_dial_front_test {

namespace {

using Bytes = std::vector<uint8_t>;

// What the request clients answer without a bound provider: a call cannot
// be submitted, a text has no data service.
constexpr uint32_t kNotPossible = 2;
constexpr uint32_t kNoDataService = 21;

// Messages the front end left for the "PERS task" (call-messages run).
std::vector<Bytes> Sent() {
    std::vector<Bytes> out;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
        const auto* p = reinterpret_cast<const uint8_t*>(m);
        out.emplace_back(p, p + m->length);
    });
    return out;
}

// System switches requested: the kind of each, as the Bluetooth device
// manager was told of them (read after each step; one switch per step).
std::vector<uint32_t> g_switches;
uint32_t g_switches_seen;

const std::vector<uint32_t>& Switches() {
    if (BT_DevMgrSystemSwitchCount() != g_switches_seen) {
        g_switches_seen = BT_DevMgrSystemSwitchCount();
        g_switches.push_back(BT_DevMgrSystemSwitchKind());
    }
    return g_switches;
}

TRKAPP_DialOutcome Dial(const char* text, uint8_t trusted = 0, uint32_t origin = TRKAPP_ORIGIN_ORDINARY,
                        uint8_t execute_direct = 0) {
    return TRKAPP_Dial(text, trusted, origin, 0, 0, 0, 0, execute_direct, 0, 0);
}

// The Tier III selection (plan 0x40, own prefix 40, fleets 20 and 21) with
// individual and group numbers permitted.
constexpr const char* kPlan40 =
    "0x017300[0] = 6\n0x017301[0] = 40\n0x017302[0] = 1\n0x017305[0] = 101\n"
    "0x018204[0] = 1\n0x018205[0] = 1\n0x018206[0] = 1\n";

// The data terminal's failure answers (0xB4) since the terminal's reset;
// the last reason.
uint32_t TerminalFailures(uint32_t* code) {
    uint32_t n = 0;
    uint8_t b[4];
    const uint32_t sent = TRKAPP_TerminalSentCountForTest();
    for (uint32_t back = sent; back-- > 0;) {
        uint16_t number = 0;
        if (TRKAPP_TerminalSentForTest(back, b, sizeof b, &number) == 2 && number == MAP27_MSG_DATA && b[0] == 0xB4) {
            ++n;
            *code = b[1];
        }
    }
    return n;
}

// The "Debug " trace lines handed to the "MAP27 task" (taken from its
// queue).
uint32_t DebugLines() {
    uint32_t n = 0;
    drvtest::TakeMessages(OS_TASK_MAP27, [&](OS_Message* m) {
        if (m->number != MAP27_MSG_TRUNK_BLOCK) return;
        auto* line = reinterpret_cast<MAP27_BlockMessage*>(m);
        const std::string text(reinterpret_cast<const char*>(line->block.get()), line->length);
        if (text.find("Debug ") != std::string::npos) ++n;
        OS_Free(line->block.get());
    });
    return n;
}

class DialFront : public trktest::TrunkedDbFixture {
protected:
    void Edit(trktest::TrunkedConfig& c) override { c.Apply(kPlan40); }
    void Use(const char* overlay) { Reload(trktest::TrunkedConfig(overlay)); }
    void Run(const std::function<void()>& body, bool fatal_expected = false) {
        const drvtest::Result r = drvtest::OnBoard([&] {
            Forget();
            SYSERR_ResetForTest();
            SIG_ShutdownResetForTest();
            SIG_SetShutdownFinalActionForTest([](uint32_t) {});
            // A system switch restarts the radio: its shut-down posts to the
            // "FS_CLIENT task" and the "CP task", a second one waits for the
            // "BUSY_BEE task".
            boardstart::InitTaskQueue(OS_TASK_FS_CLIENT);
            boardstart::InitTaskQueue(OS_TASK_BUSY_BEE);
            // The data terminal's answers go to the "MAP27 task".
            boardstart::InitTaskQueue(OS_TASK_MAP27);
            TRKAPP_TerminalResetForTest();
            TRKAPP_SetTerminalLinkUpForTest(true);
            g_switches.clear();
            g_switches_seen = BT_DevMgrSystemSwitchCount();
            // Selections 0 and 1 exist.
            TRKAPP_DialOpsAnswers ops{};
            ops.selection_ids[0] = true;
            ops.selection_ids[1] = true;
            TRKAPP_SetDialOpsForTest(&ops);
            body();
            STANDIN_SetHook(nullptr);
            boardstart::InitTaskQueue(OS_TASK_CP);  // posts to call processing are dropped
            drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
        });
        EXPECT_EQ(r.fatal, fatal_expected) << "fatal stop " << r.code << " " << r.info;
        STANDIN_SetHook(nullptr);
        SIG_SetShutdownFinalActionForTest(nullptr);
        SIG_ShutdownResetForTest();
        Forget();
    }
    static void Forget() {
        DB_ResetAccessors();
        TRKAPP_NetCacheResetForTest();
        TRKAPP_OpsFrontResetForTest();
        TRKAPP_ListFunctionsResetForTest();
        TRKAPP_ResetCallState();
        TRKAPP_OpsDialResetForTest();
        TRKAPP_DialStringsResetForTest();
        TRKAPP_PlansResetForTest();
        TRKAPP_DialFrontResetForTest();
        TRKAPP_ModeResetForTest();
        STANDIN_Reset();
    }
};

// "*#" shows the plan state by the list state and never reaches the parser.
TEST_F(DialFront, PlanStateAlone) {
    struct Case {
        uint32_t state;
        uint32_t display;  // TRKAPP_SHOWN_*, 0: none
        TRKAPP_DialOutcome outcome;
    };
    const Case cases[] = {{0, TRKAPP_SHOWN_IDLE, 11},
                          {1, TRKAPP_SHOWN_PLAN_STATE, 11},
                          {4, TRKAPP_SHOWN_PLAN_STATE, 11},
                          {5, 0, 12}};
    for (const char* overlay : {kPlan40, "0x017300[0] = 0\n"}) {
        Use(overlay);
        Run([&] {
            for (const Case& c : cases) {
                TRKAPP_SetCallPhase(c.state);
                TRKAPP_ServicesResetForTest();
                TRKAPP_CallRequest* r = TRKAPP_GetWorkingRequest();
                std::strcpy(r->dialled, "untouched");
                EXPECT_EQ(Dial("*#"), c.outcome) << c.state;
                EXPECT_STREQ(r->dialled, "untouched");
                uint32_t shown = 0;
                EXPECT_EQ(TRKAPP_DisplaysShownForTest(&shown), c.display != 0 ? 1u : 0u) << c.state;
                EXPECT_EQ(shown, c.display) << c.state;
            }
        });
    }
}

// A full stun kept in the flash stun record (region 1, switched on by the
// boot loader's arguments) refuses every dial.
TEST_F(DialFront, StunRefusesEveryDial) {
    Run([] {
        FLASH_Init();
        SIG_StunResetForTest();
        const uint32_t base = FLASH_GetRegion(SIG_STUN_REGION)->device_offset;
        const std::vector<uint8_t> erased(0x2000, 0xFF);
        plat::MappedNorFlash()->PokeBytes(base, erased.data(), static_cast<uint32_t>(erased.size()));
        const sim::ArgBlockBytes block = sim::BuildArgBlock(sim::LoaderArguments(sim::LoaderPolicy{}, 'H'));
        std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(sim::kRamBase)), block.data(), block.size());
        OS_ParseBootArgs();

        TRKAPP_SetStarterOutcomeForTest(11);
        ASSERT_TRUE(SIG_FlashStunRecordSet(true));
        ASSERT_TRUE(SIG_IsStunned());
        EXPECT_EQ(Dial("33620200", 1), TRKAPP_DIAL_REFUSED);
        EXPECT_EQ(Dial("*#"), TRKAPP_DIAL_DONE) << "the plan state is shown all the same";
        ASSERT_TRUE(SIG_FlashStunRecordSet(false));
        // The call reaches the request clients, which are not made here.
        EXPECT_EQ(Dial("33620200", 1), kNotPossible);
        SIG_StunResetForTest();
    });
}

// By verdict: invalid and barred strings fail visibly, requests go to their
// starter with the caller's values, a data terminal's call is marked.
TEST_F(DialFront, RequestsGoToTheirStarter) {
    Run([] {
        TRKAPP_SetStarterOutcomeForTest(23);
        TRKAPP_ServicesResetForTest();
        EXPECT_EQ(Dial("3a"), TRKAPP_DIAL_INVALID);
        uint32_t shown = 0;
        EXPECT_EQ(TRKAPP_DisplaysShownForTest(&shown), 1u);
        EXPECT_EQ(shown, TRKAPP_SHOWN_DIAL_FAILURE);
        uint32_t code = 0;
        EXPECT_EQ(TerminalFailures(&code), 1u);
        EXPECT_EQ(code, 2u);
        EXPECT_EQ(TRKAPP_StarterCallsForTest(nullptr, nullptr), 0u);

        // Calls go to the request clients (not made here: they answer 2);
        // the request carries the caller's values.
        EXPECT_EQ(TRKAPP_Dial("33620200", 1, TRKAPP_ORIGIN_TERMINAL, 7, 0, 9, 5, 0, 0x11, 0x22),
                  kNotPossible)
            << "the request client's outcome";
        const TRKAPP_CallRequest& seen = *TRKAPP_GetWorkingRequest();
        EXPECT_EQ(seen.flags & TRKAPP_REQF_TERMINAL, TRKAPP_REQF_TERMINAL);
        EXPECT_EQ(seen.valueA, 7);
        EXPECT_EQ(seen.valueC, 9);
        EXPECT_EQ(seen.callerByte, 5);
        EXPECT_EQ(seen.word1, 0x11u);
        EXPECT_EQ(seen.word2, 0x22u);
        EXPECT_STREQ(seen.dialled, "33620200");

        EXPECT_EQ(Dial("33620200", 1), kNotPossible);
        EXPECT_EQ(seen.flags & TRKAPP_REQF_TERMINAL, 0) << "an ordinary call";
        EXPECT_EQ(TRKAPP_StarterCallsForTest(nullptr, nullptr), 0u) << "no starter stands in for these";
        // An emergency call, dispatched or executed directly (the
        // data-terminal path): the priority voice-call client's request.
        for (uint8_t direct : {0, 1}) {
            TRKAPP_RequestsResetForTest();
            EXPECT_EQ(Dial("*9*33620200", 1, TRKAPP_ORIGIN_ORDINARY, direct), kNotPossible);
            TRKAPP_CallRequest offered{};
            EXPECT_EQ(TRKAPP_OfferedRequestForTest(&offered), TRKAPP_RID_PRIORITY_VOICE) << int(direct);
            EXPECT_EQ(offered.flags & TRKAPP_REQF_EMERGENCY, TRKAPP_REQF_EMERGENCY) << int(direct);
            EXPECT_STREQ(offered.dialled, "*9*33620200");
        }
        EXPECT_EQ(TRKAPP_StarterCallsForTest(nullptr, nullptr), 0u) << "no starter stands in for these";
    });
}

TEST_F(DialFront, DispatchByType) {
    // kClients: the application's own starters answer (without a bound
    // provider and request clients: 2 for calls, the request offered to the
    // pending-request manager under its id; 21 for a text without a data
    // service and 22 for a status without a status service, nothing
    // offered; 2 for a list selection, which no client carries).
    static constexpr const char* kClients = "request clients";
    struct Case {
        uint32_t type;
        uint16_t flags;
        uint8_t include;
        const char* dispatch;
        const char* execute;  // null: reported, terminal failure 4, outcome 1
        uint32_t clients;     // the outcome where the request clients answer
        uint32_t offered;     // the request id they offered (0 none)
    };
    const Case cases[] = {
        {0, 0, 0, kClients, kClients, kNotPossible, TRKAPP_RID_DIALLED},
        {0, 0x2000, 0, kClients, kClients, kNotPossible, TRKAPP_RID_PRIORITY_VOICE},
        {0, 0x8000, 0, kClients, kClients, kNotPossible, TRKAPP_RID_DIALLED},
        {0, 0, 1, kClients, kClients, kNotPossible, TRKAPP_RID_DIALLED},
        {1, 0, 0, kClients, "TRKAPP_SendTerminalText", kNoDataService, 0},
        {2, 0, 0, nullptr, "TRKAPP_StartTerminalType2"},
        {3, 0, 0, kClients, kClients, TRKAPP_REQ_NO_STATUS_SERVICE, 0},
        {4, 0, 0, "TRKAPP_StartSelectorSet", "TRKAPP_StartTerminalSelector"},
        {5, 0, 0, "TRKAPP_StartSelectorClear", "TRKAPP_StartTerminalClear"},
        {6, 0, 0, kClients, kClients, kNotPossible, 0},
        {7, 0, 0, "TRKAPP_StartRecall", "TRKAPP_StartRecall"},
        {11, 0, 0, "TRKAPP_StartShortDataCall", "TRKAPP_StartShortDataCall"},
        {8, 0, 0, nullptr, nullptr},
        {13, 0, 0, nullptr, nullptr},
    };
    Run([&] {
        TRKAPP_SetStarterOutcomeForTest(14);
        for (const Case& c : cases) {
            TRKAPP_OpsFrontResetForTest();
            TRKAPP_ListFunctionsResetForTest();
            TRKAPP_ResetCallState();
            TRKAPP_TerminalResetForTest();
            TRKAPP_SetTerminalLinkUpForTest(true);
            TRKAPP_SetStarterOutcomeForTest(14);
            SYSERR_ResetForTest();
            TRKAPP_CallRequest* r = TRKAPP_GetWorkingRequest();
            std::memset(r, 0, sizeof *r);
            r->type = c.type;
            r->flags = c.flags;
            r->include = c.include;
            const char* name = nullptr;
            if (c.dispatch == kClients) {
                TRKAPP_RequestsResetForTest();
                EXPECT_EQ(TRKAPP_DispatchCallRequest(r), c.clients) << c.type;
                EXPECT_EQ(TRKAPP_OfferedRequestForTest(nullptr), c.offered) << c.type;
                EXPECT_EQ(TRKAPP_StarterCallsForTest(nullptr, nullptr), 0u) << c.type;
            } else if (c.dispatch != nullptr) {
                EXPECT_EQ(TRKAPP_DispatchCallRequest(r), 14u) << c.type;
                TRKAPP_StarterCallsForTest(&name, nullptr);
                EXPECT_STREQ(name, c.dispatch) << c.type;
            }
            name = nullptr;
            if (c.execute == kClients) {
                TRKAPP_RequestsResetForTest();
                EXPECT_EQ(TRKAPP_ExecuteWorkingRequest(), c.clients) << c.type;
                EXPECT_EQ(TRKAPP_OfferedRequestForTest(nullptr), c.offered) << c.type;
                EXPECT_EQ(TRKAPP_StarterCallsForTest(nullptr, nullptr), 0u) << c.type;
                if (c.type == TRKAPP_REQ_STATUS) {
                    EXPECT_EQ(r->flags & TRKAPP_REQF_TERMINAL, TRKAPP_REQF_TERMINAL) << "the terminal's status send";
                }
            } else if (c.execute != nullptr) {
                EXPECT_EQ(TRKAPP_ExecuteWorkingRequest(), 14u) << c.type;
                TRKAPP_CallRequest seen{};
                TRKAPP_StarterCallsForTest(&name, &seen);
                EXPECT_STREQ(name, c.execute) << c.type;
                if (c.type == TRKAPP_REQ_STATUS) {
                    EXPECT_EQ(seen.flags & TRKAPP_REQF_TERMINAL, TRKAPP_REQF_TERMINAL) << "the terminal's status send";
                }
            } else {
                const uint32_t before = TRKAPP_StarterCallsForTest(nullptr, nullptr);
                EXPECT_EQ(TRKAPP_ExecuteWorkingRequest(), 1u) << c.type;
                EXPECT_TRUE(drvtest::Reported(TRKAPP_ERR_TERMINAL_TYPE)) << c.type;
                uint32_t code = 0;
                EXPECT_EQ(TerminalFailures(&code), 1u);
                EXPECT_EQ(code, 4u);
                EXPECT_EQ(TRKAPP_StarterCallsForTest(nullptr, nullptr), before);
            }
        }
    });
}

// A request type without a starter stops the radio.
TEST_F(DialFront, DispatchOfAnUnknownTypeIsFatal) {
    for (uint32_t type : {2u, 8u, 99u}) {
        Run(
            [&] {
                TRKAPP_CallRequest* r = TRKAPP_GetWorkingRequest();
                std::memset(r, 0, sizeof *r);
                r->type = type;
                TRKAPP_DispatchCallRequest(r);
                ADD_FAILURE() << "carried on after type " << type;
            },
            true);
    }
}

// The MMI's request: the text within bytes 12..47, values A, B, C, and a
// reply for every outcome but 11.
TEST_F(DialFront, DialRequestAndItsReply) {
    struct Case {
        const char* text;
        uint32_t list_state;
        bool reply;
        uint32_t outcome;
    };
    const Case cases[] = {
        {"*#", 0, false, 11},
        {"*#", 5, true, 12},
        {"3a", 0, true, 0},
    };
    Run([&] {
        const uint8_t own = OS_GetLocalNodeId();
        for (const Case& c : cases) {
            TRKAPP_SetCallPhase(c.list_state);
            uint8_t m[TRKAPP_DIAL_REQUEST_SIZE] = {};
            reinterpret_cast<OS_Message*>(m)->length = sizeof m;
            reinterpret_cast<OS_Message*>(m)->number = TRKAPP_MSG_DIAL_REQUEST;
            m[8] = own;
            m[9] = 6;
            std::memcpy(m + 12, c.text, std::strlen(c.text));
            Sent();
            TRKAPP_HandleDialRequest(reinterpret_cast<OS_Message*>(m));
            const std::vector<Bytes> sent = Sent();
            uint32_t replies = 0;
            for (const Bytes& b : sent) {
                if (reinterpret_cast<const OS_Message*>(b.data())->number != PERS_MSG_HANDLER_REPLY) continue;
                ++replies;
                EXPECT_EQ(b[8], own);
                EXPECT_EQ(b[9], 6);
                EXPECT_EQ(b[12], 255);
                EXPECT_EQ(be::Get32(b.data() + 16), c.outcome) << c.text;
            }
            EXPECT_EQ(replies, c.reply ? 1u : 0u) << c.text << " " << c.list_state;
        }

        // A text that fills bytes 12..47 ends there; A, B and C follow.
        TRKAPP_SetStarterOutcomeForTest(11);
        uint8_t m[TRKAPP_DIAL_REQUEST_SIZE] = {};
        reinterpret_cast<OS_Message*>(m)->length = sizeof m;
        reinterpret_cast<OS_Message*>(m)->number = TRKAPP_MSG_DIAL_REQUEST;
        std::memset(m + 12, '3', 36);
        be::Put16(m + 48, 0x3131);
        be::Put16(m + 50, 2);
        be::Put16(m + 52, 3);
        TRKAPP_HandleDialRequest(reinterpret_cast<OS_Message*>(m));
        const TRKAPP_CallRequest* r = TRKAPP_GetWorkingRequest();
        EXPECT_EQ(std::string(r->dialled), std::string(36, '3'));
        EXPECT_EQ(r->valueA, 0x3131);
        EXPECT_EQ(r->valueB, 2);
        EXPECT_EQ(r->valueC, 3);
        Sent();
    });
}

// A preview announces; a preview of a system switch switches once 1500 ms
// pass without a further preview, and not at all for the current selection.
TEST_F(DialFront, PreviewSwitchesAfterTheLastPreview) {
    Run([] {
        ASSERT_EQ(DB_GetSelection(), 0);
        TRKAPP_ListCall seen{};
        EXPECT_EQ(Dial("33620900", 1, TRKAPP_ORIGIN_PREVIEW), TRKAPP_DIAL_DONE);
        ASSERT_EQ(TRKAPP_PreviewCallsForTest(&seen), 1u);
        EXPECT_EQ(seen.function, 4u);
        EXPECT_EQ(seen.a, 1u) << "a group call announces its address";
        EXPECT_EQ(seen.address.high, 40);
        EXPECT_EQ(seen.address.low, 1);
        EXPECT_EQ(TRKAPP_StarterCallsForTest(nullptr, nullptr), 0u);

        EXPECT_EQ(Dial("*701#", 1, TRKAPP_ORIGIN_PREVIEW), TRKAPP_DIAL_DONE);
        EXPECT_FALSE(TRKAPP_PreviewForTest(nullptr, nullptr)) << "the current selection: no timer";
        TRKAPP_PreviewCallsForTest(&seen);
        EXPECT_EQ(seen.a, 0u);

        EXPECT_EQ(Dial("*702#", 1, TRKAPP_ORIGIN_PREVIEW), TRKAPP_DIAL_DONE);
        uint32_t mode = 0;
        uint16_t index = 0;
        EXPECT_TRUE(TRKAPP_PreviewForTest(&mode, &index));
        EXPECT_EQ(mode, 2u);
        EXPECT_EQ(index, 1);
        OS_SleepMs(1000);
        Sent();
        EXPECT_EQ(Dial("*702#", 1, TRKAPP_ORIGIN_PREVIEW), TRKAPP_DIAL_DONE);
        OS_SleepMs(1000);
        Sent();
        EXPECT_TRUE(Switches().empty()) << "restarted by the second preview";
        OS_SleepMs(600);
        Sent();
        ASSERT_EQ(Switches().size(), 1u);
        EXPECT_EQ(Switches()[0], 5u);
        EXPECT_FALSE(TRKAPP_PreviewForTest(nullptr, nullptr));

        // A preview that switches nothing drops a pending switch.
        EXPECT_EQ(Dial(DB_GetSelection() == 0 ? "*702#" : "*701#", 1, TRKAPP_ORIGIN_PREVIEW), TRKAPP_DIAL_DONE);
        EXPECT_TRUE(TRKAPP_PreviewForTest(nullptr, nullptr));
        EXPECT_EQ(Dial("33620200", 1, TRKAPP_ORIGIN_PREVIEW), TRKAPP_DIAL_DONE);
        OS_SleepMs(2000);
        Sent();
        EXPECT_EQ(Switches().size(), 1u);
    });
}

// Local functions and system switches the front end carries out itself.
TEST_F(DialFront, LocalFunctionsAndSwitches) {
    Run([] {
        TRKAPP_ListCall seen{};
        struct Case {
            const char* text;
            uint32_t list_result;
            TRKAPP_DialOutcome outcome;
            uint32_t flag;
        };
        const Case cases[] = {{"*53#", 0, 11, 1}, {"#53#", 0, 11, 0}, {"*53#", 1, 12, 1}};
        for (const Case& c : cases) {
            TRKAPP_SetListResultForTest(c.list_result);
            EXPECT_EQ(Dial(c.text, 1), c.outcome) << c.text;
            TRKAPP_ListCallsForTest(&seen);
            EXPECT_EQ(seen.function, TRKAPP_LIST_FN_CLEAR);
            EXPECT_EQ(seen.a, c.flag);
            EXPECT_EQ(seen.b, 1u) << "not from a list selection";
        }
        TRKAPP_SetListResultForTest(0);
        EXPECT_EQ(TRKAPP_Dial("*53#", 1, TRKAPP_ORIGIN_LIST, 0, 0, 0, 0, 0, 0, 0), TRKAPP_DIAL_DONE);
        TRKAPP_ListCallsForTest(&seen);
        EXPECT_EQ(seen.b, 0u);

        EXPECT_EQ(Dial("*702#", 1), TRKAPP_DIAL_DONE);
        ASSERT_EQ(Switches().size(), 1u);
        EXPECT_EQ(Switches()[0], 5u);
    });
}

// Local functions by class: handed back, run on the trunked lists, or on
// the DMR service setting when it is available.
TEST_F(DialFront, LocalFunctionsByClass) {
    struct Case {
        const char* text;
        TRKAPP_DialOutcome outcome;
        int32_t list_function;  // -1: none
        uint32_t a;             // the list function's flag
        uint32_t cp_posts;      // service-setting posts to the "CP task"
    };
    const Case cases[] = {
        {"*48#", 3, -1, 0, 0},        // local function 10
        {"#48#", 4, -1, 0, 0},        // 11
        {"*49#", 5, -1, 0, 0},        // 12
        {"#49#", 6, -1, 0, 0},        // 13
        {"*53*20900", 11, TRKAPP_LIST_FN_GROUP_CALL, 1, 0},  // 18
        {"#53*20900", 11, TRKAPP_LIST_FN_GROUP_CALL, 0, 0},  // 19
        {"*66*20200", 11, TRKAPP_LIST_FN_INDIVIDUAL_A, 0, 0},  // 20
        {"*67*20200", 11, TRKAPP_LIST_FN_INDIVIDUAL_B, 0, 0},  // 21
        {"*46#", 11, -1, 0, 1},       // 28 toggles
        {"*461#", 11, -1, 0, 1},      // 30
        {"*462#", 11, -1, 0, 1},      // 29
    };
    Run([&] {
        TRKAPP_DialOpsAnswers ops{};
        ops.selection_ids[0] = true;
        TRKAPP_SetDialOpsForTest(&ops);
        TRKAPP_ModeResetForTest();
        OS_Queue* cp = OS_GetTaskQueue(OS_TASK_CP);
        for (const Case& c : cases) {
            TRKAPP_ListCall seen{};
            const uint32_t lists = TRKAPP_ListCallsForTest(nullptr);
            const uint16_t queued = cp->queued;
            EXPECT_EQ(Dial(c.text, 1), c.outcome) << c.text;
            EXPECT_EQ(TRKAPP_ListCallsForTest(&seen), lists + (c.list_function >= 0 ? 1u : 0u)) << c.text;
            if (c.list_function >= 0) {
                EXPECT_EQ(seen.function, static_cast<uint32_t>(c.list_function)) << c.text;
                EXPECT_EQ(seen.address.high, 40) << c.text;
                EXPECT_EQ(seen.address.low, 1) << c.text;  // member 200 or group 900 of fleet 20
                EXPECT_EQ(seen.a, c.a) << c.text;
            }
            EXPECT_EQ(cp->queued - queued, c.cp_posts) << c.text;
        }
        // Without the service setting (the provider withdraws it with
        // restriction bit 1): 29, nothing posted.
        TRKAPP_OptionsRecord restricted{};
        restricted.restrictions = 0x2;
        TRKAPP_BindRecordForTest(&restricted);
        for (const char* text : {"*46#", "*461#", "*462#"}) {
            const uint16_t queued = cp->queued;
            EXPECT_EQ(Dial(text, 1), TRKAPP_DIAL_NO_SERVICE_SETTING) << text;
            EXPECT_EQ(cp->queued, queued);
        }
        TRKAPP_ResetBindingForTest();
        TRKAPP_SetListResultForTest(1);
        EXPECT_EQ(Dial("*66*20200", 1), TRKAPP_DIAL_REFUSED);
    });
}

// A system-switch number of plan 0x01 switches by the 0x0187 row.
TEST_F(DialFront, SwitchByNumber) {
    Use("0x017300[0] = 0\n0x017301[0] = 1\n"
        "0x018700[0] = 101\n0x018701[0] = 1\n0x018702[0] = 7\n0x018703[0] = 0\n"
        "0x018700[1] = 102\n0x018701[1] = 0\n0x018702[1] = 8\n0x018703[1] = 0\n");
    Run([] {
        EXPECT_EQ(Dial("101", 1), TRKAPP_DIAL_DONE);
        ASSERT_EQ(Switches().size(), 1u);
        EXPECT_EQ(Switches()[0], 3u);
        EXPECT_EQ(Dial("102", 1), TRKAPP_DIAL_DONE);
        ASSERT_EQ(Switches().size(), 2u);
        EXPECT_EQ(Switches()[1], 4u);
        EXPECT_EQ(TRKAPP_GetWorkingRequest()->switchIndex, 8);
    });
}

TEST_F(DialFront, DialledAddressCheck) {
    struct Case {
        const char* text;
        uint8_t result;
        uint16_t prefix, ident, flags;
    };
    const Case cases[] = {
        {"*9*1*33620900#", 1, 40, 1, 0x28},  // prefixes skipped for the test, the whole text parsed
        {"*8*1*33620200#", 1, 40, 1, 0x02},  // call option 1
        {"33620200", 1, 40, 1, 0},
        {"*7*33620200#", 3, 0, 0, 0},  // an unknown prefix stays: a "*"
        {"33620200#1", 3, 0, 0, 0},    // a "#" not at the end
        {"0123456", 2, 0, 0, 0},       // a public-network number
        {"3a", 0, 0, 0, 0},
    };
    Run([&] {
        for (const Case& c : cases) {
            uint16_t prefix = 9, ident = 9, flags = 9, base = 9;
            uint8_t kind = 9;
            EXPECT_EQ(TRKAPP_ParseDialledAddress(c.text, &prefix, &ident, &flags, &base, &kind), c.result) << c.text;
            EXPECT_EQ(prefix, c.prefix) << c.text;
            EXPECT_EQ(ident, c.ident) << c.text;
            EXPECT_EQ(flags, c.flags) << c.text;
            const TRKAPP_CallRequest* r = TRKAPP_GetWorkingRequest();
            EXPECT_EQ(r->type + r->addressKind + r->flags + r->address.trunked.value, 0u) << "cleared: " << c.text;
        }
    });
}

// A fleet-numbered member (plan 0x01) hands the check its fleet base and
// how many digits the member was dialled with (the directory stores both
// to show the number again as dialled).
TEST_F(DialFront, DialledAddressCarriesTheFleetForm) {
    struct Case {
        const char* overlay;
        const char* text;
        uint16_t ident, base;
        uint8_t kind;
    };
    const Case cases[] = {
        {"0x017304[0] = 0\n", "25", 105, 100, 1},  // two-digit members on
        {"0x017304[0] = 1\n", "205", 105, 100, 0},  // three-digit members
    };
    for (const Case& c : cases) {
        Use((std::string("0x017300[0] = 0\n0x017301[0] = 40\n0x017302[0] = 100\n0x017303[0] = 110\n"
                         "0x017803[0] = 1\n0x017804[0] = 8100\n") +
             c.overlay)
                .c_str());
        Run([&] {
            uint16_t prefix = 9, ident = 9, flags = 9, base = 9;
            uint8_t kind = 9;
            EXPECT_EQ(TRKAPP_ParseDialledAddress(c.text, &prefix, &ident, &flags, &base, &kind), 1) << c.text;
            EXPECT_EQ(prefix, 40) << c.text;
            EXPECT_EQ(ident, c.ident) << c.text;
            EXPECT_EQ(base, c.base) << c.text;
            EXPECT_EQ(kind, c.kind) << c.text;
        });
    }
}

TEST_F(DialFront, ListActionRequest) {
    Run([] {
        Sent();
        TRKAPP_PostListAction(7, 0x1234, 0x0506);
        const std::vector<Bytes> sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        const Bytes& b = sent[0];
        ASSERT_EQ(b.size(), TRKAPP_LIST_ACTION_SIZE);
        EXPECT_EQ(reinterpret_cast<const OS_Message*>(b.data())->number, TRKAPP_MSG_LIST_ACTION);
        const uint8_t n = OS_GetLocalNodeId();
        EXPECT_EQ(Bytes(b.begin() + 8, b.end()),
                  (Bytes{n, 0, n, OS_GetLocalSubAddress(), 0, 0, 0, 7, 0, 0, 0, 2, 0, 0, 0x12, 0x34, 0x05, 0x06,
                         0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1}));
    });
}

// A trusted text, or one that is a dial list entry, announces the entry's
// position unless word 2 is 6.
TEST_F(DialFront, DialTextAnnouncesListEntries) {
    Run([] {
        // The echo of each dial text goes to the terminal as a trace line.
        TRKAPP_OptionsRecord echo{};
        echo.netOptionOther = 1;
        TRKAPP_InstallOptions(&echo);
        TRKAPP_TerminalResetForTest();
        TRKAPP_SetStarterOutcomeForTest(11);
        // "DISPATCH" is the configured dial list's entry at position 1.
        struct Case {
            uint8_t trusted;
            const char* text;
            uint32_t word2;
            uint32_t announced;
        };
        const Case cases[] = {{0, "33620200", 0, 0},
                              {0, "DISPATCH", 0, 1},
                              {1, "DISPATCH", 0, 1},
                              {1, "DISPATCH", 6, 0},
                              {1, "33620200", 0, 0}};
        for (const Case& c : cases) {
            Sent();
            EXPECT_EQ(TRKAPP_DialText(c.text, c.trusted, 1, 0, 0, 0, 0, 0, 0, 0, c.word2), TRKAPP_DIAL_DONE);
            // The announcement: request 0x1C47 of kind 3 + the from-list flag
            // with the entry's text.
            std::vector<Bytes> announced;
            for (const Bytes& m : Sent()) {
                if (reinterpret_cast<const OS_Message*>(m.data())->number == PERS_MSG_1C47) announced.push_back(m);
            }
            ASSERT_EQ(announced.size(), c.announced) << int(c.trusted) << c.text;
            if (c.announced != 0) {
                EXPECT_EQ(be::Get32(announced[0].data() + 12), 4u);
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(announced[0].data() + 22), announced[0][21]),
                          "DISPATCH");
            }
        }
        EXPECT_EQ(DebugLines(), std::size(cases));
        TRKAPP_ResetOptionsForTest();
    });
}

}  // namespace

}  // namespace trkapp_dial_front_test
