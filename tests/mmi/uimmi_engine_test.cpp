// The MMI engine on the kernel stand-in: state changes, the power-down
// hand-shake in both orders, the engine tick, the restart, the key-23
// owner, the radio attachment and operating-mode reports, standby and the
// signal filter's sub-address rule. The attachment values, radio view
// records and screen manager are the real modules; the neighbours not built
// yet are recording stand-ins; the tests take what the engine posts from the
// task queues.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_statusbar.h"
#include "gui/gui_widgets.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/standin_unspecified_steps.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_audio.h"
#include "mmi/uimmi_ctrlhead.h"
#include "mmi/uimmi_groupsvc.h"
#include "callproc/core/cp_client_requests.h"
#include "callproc/audio/cp_audio_levels.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view.h"
#include "mmi/uimmi_display.h"
#include "mmi_screens/screens/uiscr_engine_links.h"
#include "system/os_identity.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_handlers.h"
#include "mmi/uimmi_indications.h"
#include "net/portmgr.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "tests/drivers/pers_pump.h"
#include "tests/mmi/ui_default_db.h"
#include "tests/mmi/uimmi_display_support.h"

namespace uimmi_engine_test {

namespace {

// Virtual time only: the tests take the "PERS task" queue themselves.
void RunFor(unsigned ms) {
    for (unsigned t = 0; t < ms; t += 10) cyg_thread_delay(1);
}
using Bytes = std::vector<uint8_t>;

// Entries into each state since the reset.
unsigned g_entered[UIMMI_ENGINE_STATE_COUNT] = {};
void CountEntry(uint32_t state) {
    if (state < UIMMI_ENGINE_STATE_COUNT) ++g_entered[state];
}

// Indication requests switched on and off since the reset.
unsigned g_ind_on = 0;
unsigned g_ind_off = 0;
void CountIndication(const char*, uint8_t on, uint32_t, uint32_t) { ++(on != 0 ? g_ind_on : g_ind_off); }

void ResetEngine() {
    for (unsigned& n : g_entered) n = 0;
    g_ind_on = g_ind_off = 0;
    UIMMI_IndicationsResetForTest();
    UIMMI_SetIndicationObserverForTest(&CountIndication);
    UIMMI_SetStateObserverForTest(&CountEntry);
    UIMMI_EngineResetForTest();
    UIMMI_AttachResetForTest();
    UIMMI_RecordsResetForTest();
    GUI_ScreenManagerResetForTest();
    GUI_StatusBarResetForTest();
    UIMMI_HandlersResetForTest();
    UIMMI_FilterResetForTest();
    UIMMI_LinkResetForTest();
    GUI_PopupResetForTest();
    UIMMI_IndReqResetForTest();
    UIMMI_AttachResetForTest();
    UIMMI_RecordsResetForTest();
    GUI_ScreenManagerResetForTest();
    GUI_StatusBarResetForTest();
}

// The local radio's node: slot 1 of the record table.
constexpr uint8_t kLocalNode = 8;

drvtest::Result OnEngine(std::function<void()> body) {
    return displaytest::OnDisplay([&body] {
        displaytest::OpenQueue(OS_TASK_UILOW);
        displaytest::OpenQueue(OS_TASK_BUSY_BEE);  // the screens' deferred frame push
        displaytest::OpenQueue(OS_TASK_HAL);       // the control head's level and mode events
        ResetEngine();
        body();
    });
}

// Runs the engine's queue through its handler; returns the numbers seen.
std::vector<uint16_t> PumpEngine() {
    std::vector<uint16_t> seen;
    drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&seen](OS_Message* m) {
        seen.push_back(m->number);
        UIMMI_EngineHandleMessage(m);
    });
    return seen;
}

std::vector<uint16_t> Numbers(uint32_t task) {
    std::vector<uint16_t> out;
    drvtest::TakeMessages(task, [&out](OS_Message* m) { out.push_back(m->number); });
    return out;
}

unsigned CountOf(const std::vector<uint16_t>& v, uint16_t n) {
    unsigned c = 0;
    for (uint16_t x : v) c += x == n ? 1 : 0;
    return c;
}

Bytes Group1C(uint16_t number, uint16_t length, uint8_t source_node = 1) {
    Bytes m(length, 0);
    const OS_Message head{length, number, OS_MSG_KIND_QUEUED};
    std::memcpy(m.data(), &head, sizeof head);
    m[10] = source_node;
    return m;
}

void Deliver(Bytes& m) { UIMMI_EngineHandleMessage(reinterpret_cast<OS_Message*>(m.data())); }

void DeliverEvent(uint16_t number) {
    Bytes m(12, 0);
    const OS_Message head{12, number, OS_MSG_KIND_QUEUED};
    std::memcpy(m.data(), &head, sizeof head);
    Deliver(m);
}

TEST(EngineState, SettingTheCurrentStateRunsNeitherExitNorEnter) {
    const auto r = OnEngine([] {
        // Leaving state 0 applies the stored toggles, whose indications
        // count too: only what the second call adds matters.
        UIMMI_EngineSetState(UIMMI_ENGINE_MODE1, 0);
        const unsigned on = g_ind_on;
        const unsigned off = g_ind_off;
        EXPECT_GT(on, 0u) << "the enter";
        UIMMI_EngineSetState(UIMMI_ENGINE_MODE1, 0);
        EXPECT_EQ(g_ind_on, on) << "no second enter";
        EXPECT_EQ(g_ind_off, off) << "no exit";
        EXPECT_EQ(UIMMI_GetEngineState(), UIMMI_ENGINE_MODE1);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(EngineState, AStateAboveThirteenIsAFatalStop) {
    const auto r = OnEngine([] { UIMMI_EngineSetState(14, 0); });
    EXPECT_TRUE(r.fatal);
}

// The remote-panel state registers its port-change callback with the port
// manager: every later binding or unbinding posts one 0x1C09 to the "PERS
// task"; before the state is entered a binding posts none.
TEST(EngineState, RemotePanelReportsEachPortChangeToThePersTask) {
    const auto r = OnEngine([] {
        PORTMGR_ResetForTest();
        PORTMGR_BindService(3, 18, nullptr);
        PORTMGR_UnbindService(3);
        EXPECT_EQ(CountOf(Numbers(OS_TASK_PERS), 0x1C09), 0u) << "no callback before state 13";
        UIMMI_EngineSetState(UIMMI_ENGINE_REMOTE_PANEL, 0);
        Numbers(OS_TASK_PERS);
        PORTMGR_BindService(3, 18, nullptr);
        EXPECT_EQ(CountOf(Numbers(OS_TASK_PERS), 0x1C09), 1u) << "binding";
        PORTMGR_UnbindService(3);
        EXPECT_EQ(CountOf(Numbers(OS_TASK_PERS), 0x1C09), 1u) << "unbinding";
        PORTMGR_ResetForTest();
    });
    EXPECT_FALSE(r.fatal);
}

// The hand-shake ends with exactly one 0x801D whichever of the UILOW
// acknowledgement and the 350 ms timer comes first.
TEST(PowerDown, OneEndEventInEitherOrder) {
    for (const bool ack_first : {true, false}) {
        std::vector<uint16_t> engine;
        std::vector<uint16_t> uilow;
        uint32_t state = 0;
        const uidbtest::DefaultUi db(uidbtest::Replacements{{"0x02261B = 1", "0x02261B = 0"}});  // state 6 reads database 2
        const auto r = OnEngine([&] {
            UIMMI_SetSystemType(0);  // conventional: state 6 starts no knob functions
            UIMMI_EngineSetState(UIMMI_ENGINE_OPERATIONAL, 0);
            UIMMI_EngineSetState(UIMMI_ENGINE_POWERING_DOWN, 0);
            uilow = Numbers(OS_TASK_UILOW);
            if (ack_first) {
                DeliverEvent(UIMMI_MSG_UILOW_ACK);
                RunFor(200);
                auto early = PumpEngine();
                EXPECT_EQ(CountOf(early, UIMMI_MSG_POWERDOWN_DONE), 0u) << "before the timer";
                RunFor(200);
            } else {
                RunFor(400);
                DeliverEvent(UIMMI_MSG_UILOW_ACK);
            }
            engine = PumpEngine();
            RunFor(400);
            auto later = PumpEngine();
            engine.insert(engine.end(), later.begin(), later.end());
            state = UIMMI_GetEngineState();
            auto after = Numbers(OS_TASK_UILOW);
            uilow.insert(uilow.end(), after.begin(), after.end());
        });
        EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
        EXPECT_EQ(CountOf(engine, UIMMI_MSG_POWERDOWN_DONE), 1u) << ack_first;
        EXPECT_EQ(state, UIMMI_ENGINE_OFF) << ack_first;
        EXPECT_EQ(CountOf(uilow, UIMMI_MSG_UILOW_POWERDOWN), 1u) << ack_first;
        EXPECT_EQ(CountOf(uilow, UIMMI_MSG_POWER_OFF_NOTE), 1u) << ack_first;
    }
}

TEST(PowerDown, PowerOffInStateOneSkipsItsExit) {
    const auto r = OnEngine([] {
        UIMMI_EngineSetState(UIMMI_ENGINE_POWERING_DOWN, 0);
        g_ind_on = g_ind_off = 0;  // the exit of state 0 applied the stored toggles
        Bytes off = Group1C(0x1C01, 12);
        Deliver(off);
        EXPECT_EQ(UIMMI_GetEngineState(), UIMMI_ENGINE_OFF);
        EXPECT_EQ(g_ind_off, 0u);  // the exit switches indication 14 off
    });
    EXPECT_FALSE(r.fatal);
}

TEST(EngineTick, TenRequestsWithinAnIntervalPostTwoTicks) {
    std::vector<uint16_t> seen;
    const auto r = OnEngine([&] {
        for (int i = 0; i < 10; ++i) {
            UIMMI_StartEngineTick();
            RunFor(5);
        }
        RunFor(200);
        seen = Numbers(OS_TASK_UIMMI_ENGINE);
    });
    EXPECT_FALSE(r.fatal);
    EXPECT_EQ(CountOf(seen, UIMMI_MSG_ENGINE_TICK), 2u);
}

// Reports of one number among the recent ones.
unsigned ReportsOf(uint32_t code) {
    unsigned n = 0;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        if (SYSERR_RecentAt(i)->code == code) ++n;
    }
    return n;
}

TEST(Restart, EnteredTwiceActsOnce) {
    std::vector<uint16_t> uilow;
    unsigned refused_calls = 0;
    const auto r = OnEngine([&] {
        const unsigned before = ReportsOf(134);
        UIMMI_StartIllumination();
        UIMMI_EngineSetState(UIMMI_ENGINE_RESTARTING, 0);
        PumpEngine();
        EXPECT_EQ(UIMMI_IsIlluminationActive(), 0u) << "the first entry freezes the illumination";
        UIMMI_StartIllumination();
        UIMMI_EngineSetState(UIMMI_ENGINE_ATTACHED, 0);
        UIMMI_EngineSetState(UIMMI_ENGINE_RESTARTING, 0);
        PumpEngine();
        uilow = Numbers(OS_TASK_UILOW);
        EXPECT_NE(UIMMI_IsIlluminationActive(), 0u) << "the second entry does nothing";
        refused_calls = ReportsOf(134) - before;
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
    EXPECT_EQ(refused_calls, 0u) << "an empty call-message";
    EXPECT_EQ(CountOf(uilow, UIMMI_MSG_POWER_OFF_NOTE), 1u);
}

TEST(InputSignal, KeyTwentyThreePressSelectsItsNodeOtherKindsSelectNone) {
    struct Case {
        uint32_t key;
        uint32_t kind;
        uint8_t source;
        uint8_t selected;
    };
    const Case cases[] = {
        {23, 0, 3, 3}, {23, 1, 3, 12}, {23, 3, 4, 12}, {5, 0, 3, 12},
    };
    for (const Case& c : cases) {
        uint8_t selected = 0;
        const auto r = OnEngine([&] {
            Bytes s(UIMMI_INPUT_SIGNAL_SIZE, 0);
            const OS_Message head{static_cast<uint16_t>(UIMMI_INPUT_SIGNAL_SIZE), UIMMI_MSG_INPUT_SIGNAL, 0};
            std::memcpy(s.data(), &head, sizeof head);
            be::Put32(s.data() + UIMMI_INPUT_KEY_AT, c.key);
            be::Put32(s.data() + UIMMI_INPUT_KIND_AT, c.kind);
            s[UIMMI_INPUT_SOURCE_AT] = c.source;
            s[UIMMI_INPUT_MARK_AT] = 1;
            Deliver(s);
            selected = UIMMI_GetSelectedNode();
            EXPECT_EQ(UIMMI_IsKeySeen(c.key), 1u);
        });
        EXPECT_FALSE(r.fatal);
        EXPECT_EQ(selected, c.selected) << c.key << "/" << c.kind;
    }
}

// The first attachment picks the start state by radio kind.
TEST(Attachment, StartStateByRadioKind) {
    // The system type maps the radio kind: 0 (conventional) -> 1, 1 -> 0.
    struct Case {
        uint32_t kind;
        uint32_t state;
        bool reported;
        uint32_t system_type;
    };
    const Case cases[] = {{0, 2, false, 1}, {1, 2, false, 0}, {2, 2, false, 2},
                          {5, 0, false, 5}, {3, 0, false, 3}, {7, 2, true, 7}};
    for (const Case& c : cases) {
        std::vector<uint16_t> pers;
        uint32_t state = 99;
        bool reported = false;
        uint32_t system_type = 99;
        bool not_conventional = false;
        const auto r = OnEngine([&] {
            Bytes a = Group1C(UIMMI_MSG_RADIO_ATTACHMENT, UIMMI_RADIO_ATTACHMENT_SIZE, OS_GetLocalNodeId());
            be::Put32(a.data() + 12, c.kind);
            Deliver(a);
            state = UIMMI_GetEngineState();
            reported = drvtest::Reported(1768);
            system_type = UIMMI_GetSystemType();
            not_conventional = UIMMI_IsNotConventional();
            pers = Numbers(OS_TASK_PERS);
        });
        EXPECT_FALSE(r.fatal);
        EXPECT_EQ(state, c.state) << c.kind;
        EXPECT_EQ(system_type, c.system_type) << c.kind;
        EXPECT_EQ(not_conventional, c.system_type != 1) << c.kind;
        EXPECT_EQ(reported, c.reported) << c.kind;
        EXPECT_EQ(CountOf(pers, UIMMI_MSG_RADIO_STATUS_REQ), 1u) << c.kind;
        EXPECT_EQ(CountOf(pers, UIMMI_MSG_BOARD_IDENTITY), 1u) << c.kind;
    }
}

TEST(Attachment, ASecondReportKeepsTheValuesButRefreshesRecordAndIdentity) {
    std::vector<uint16_t> pers;
    const auto r = OnEngine([&] {
        for (uint32_t kind : {0u, 1u}) {
            Bytes a = Group1C(UIMMI_MSG_RADIO_ATTACHMENT, UIMMI_RADIO_ATTACHMENT_SIZE, OS_GetLocalNodeId());
            be::Put32(a.data() + 12, kind);
            be::Put32(a.data() + 16, kind + 1);  // display variant
            Deliver(a);
        }
        EXPECT_EQ(UIMMI_GetSystemType(), 1u) << "the first report's kind 0";
        EXPECT_EQ(UIMMI_GetDisplayVariant(), 1u);
        EXPECT_EQ(UIMMI_GetRadioRecordCount(), 1u);
        EXPECT_EQ(UIMMI_AreIndicationsAllowed(), 1u);
        EXPECT_FALSE(drvtest::Reported(1779)) << "the record exists";
        pers = Numbers(OS_TASK_PERS);
    });
    EXPECT_FALSE(r.fatal);
    EXPECT_EQ(CountOf(pers, UIMMI_MSG_BOARD_IDENTITY), 2u);
    EXPECT_EQ(CountOf(pers, UIMMI_MSG_RADIO_STATUS_REQ), 1u);
}

TEST(OperatingMode, ModeOneTwiceEntersStateEightOnceAndReachesTheScreensTwice) {
    const auto r = OnEngine([] {
        for (int i = 0; i < 2; ++i) {
            Bytes m = Group1C(UIMMI_MSG_OPERATING_MODE, UIMMI_OPERATING_MODE_SIZE);
            be::Put32(m.data() + 12, 1);
            Deliver(m);
        }
        EXPECT_EQ(UIMMI_GetEngineState(), UIMMI_ENGINE_MODE1);
        EXPECT_EQ(g_entered[UIMMI_ENGINE_MODE1], 1u);
        EXPECT_EQ(GUI_IsUp(), 1u);
        EXPECT_EQ(UIMMI_IsStartupNoticePending(), 1u);
        EXPECT_EQ(UIMMI_GetStartupNoticeSource(), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(OperatingMode, ModeZeroAfterModeThreeChangesNoState) {
    const auto r = OnEngine([] {
        for (uint32_t mode : {3u, 0u}) {
            Bytes m = Group1C(UIMMI_MSG_OPERATING_MODE, UIMMI_OPERATING_MODE_SIZE);
            be::Put32(m.data() + 12, mode);
            be::Put32(m.data() + 24, 9);
            Deliver(m);
        }
        EXPECT_EQ(UIMMI_GetEngineState(), UIMMI_ENGINE_MODE3);
        EXPECT_TRUE(UIMMI_IsModeValue9()) << "the mode value is applied all the same";
    });
    EXPECT_FALSE(r.fatal);
}

TEST(Standby, RepeatedValueIsIgnoredOnOffReportsTwice) {
    std::vector<Bytes> sent;
    const auto r = OnEngine([&] {
        for (uint32_t v : {1u, 1u, 0u}) {
            Bytes m = Group1C(0x1C0C, 16);
            be::Put32(m.data() + 12, v);
            Deliver(m);
        }
        sent = displaytest::SentToPers();
    });
    EXPECT_FALSE(r.fatal);
    std::vector<uint8_t> values;
    for (const Bytes& m : sent) {
        if (displaytest::Number(m) == UIMMI_MSG_STANDBY_REPORT) values.push_back(m[12]);
    }
    EXPECT_EQ(values, (std::vector<uint8_t>{1, 0}));
}

TEST(Filter, SubAddressSixPassesOnlyTheViewMessagesBeforeAnyRecordUpdate) {
    struct Case {
        uint16_t number;
        bool updated;
    };
    const Case cases[] = {{0x1C84, false}, {0x1C7F, true}, {0x1D5F, true}};
    for (const Case& c : cases) {
        const auto r = OnEngine([&] {
            UIMMI_AddRadioRecord(1, 0, 1);  // the local radio, node 8
            UIMMI_SelectRecord(0);
            Bytes m = Group1C(c.number, 112, kLocalNode);
            m[9] = 6;
            be::Put32(&m[12], 6);     // 0x1D5F: kind 6
            be::Put32(&m[16], 3);     // 0x1C84: activity state 3 (5 at creation)
            m[104] = 0x55;            // 0x1C7F: party byte A
            UIMMI_FilterSignal(reinterpret_cast<OS_Message*>(m.data()));
            const UIMMI_RadioData* d = UIMMI_GetRadioRecord(0)->data;
            const bool updated = d->activityState != 5 || d->partyByteA != 0 || d->d5fKind6 != 0;
            EXPECT_EQ(updated, c.updated) << std::hex << c.number;
        });
        EXPECT_FALSE(r.fatal);
    }
}

TEST(Filter, AnUnknownNodeIsNeverDispatched) {
    for (uint16_t number : {uint16_t{0x1C01}, uint16_t{0x1C6A}, uint16_t{0x1C84}}) {
        const auto r = OnEngine([&] {
            Bytes m = Group1C(number, 16);
            EXPECT_EQ(UIMMI_FilterSignal(reinterpret_cast<OS_Message*>(m.data())), 0u);
            EXPECT_EQ(UIMMI_LinkCount("UIMMI_DispatchSignal"), 0u);
        });
        EXPECT_FALSE(r.fatal);
    }
}

TEST(Shutdown, KindsByTarget) {
    struct Case {
        uint32_t kind;
        uint32_t state;
        unsigned reboot_pending;
        bool reported;
    };
    const Case cases[] = {{0, 1, 0, false}, {3, 1, 0, false}, {1, 10, 0, false},
                          {2, 10, 0, false}, {4, 10, 1, false}, {5, 6, 0, true}};
    for (const Case& c : cases) {
        std::vector<uint16_t> pers;
        const auto r = OnEngine([&] {
            UIMMI_SetEngineStateForTest(UIMMI_ENGINE_OPERATIONAL);
            Bytes m = Group1C(UIMMI_MSG_SHUTDOWN_REQUEST, 16);
            be::Put32(m.data() + 12, c.kind);
            UIMMI_HandleShutdownRequest(reinterpret_cast<OS_Message*>(m.data()));
            EXPECT_EQ(UIMMI_GetEngineState(), c.state) << c.kind;
            EXPECT_EQ(UIMMI_LinkCount("UIMMI_MarkRebootPending"), c.reboot_pending) << c.kind;
            EXPECT_EQ(drvtest::Reported(110), c.reported) << c.kind;
            pers = Numbers(OS_TASK_PERS);
        });
        EXPECT_FALSE(r.fatal);
        // a radio-initiated power-down does not ask the radio to power down
        EXPECT_EQ(CountOf(pers, 0x1C66), 0u) << c.kind;
    }
}

// The "CP task" side of the client request sets, cleared and enabled, with
// the audio supply ready for the applies that follow.
void OpenClientSets() {
    displaytest::OpenQueue(OS_TASK_CP);
    CP_ClientRequestsResetForTest();
    CP_InitAudioSupply();
    CP_InitClientRequestSets();
    UIMMI_AudioResetForTest();
    UIMMI_CtrlHeadResetForTest();
}

// A client request set message: node, word 12, bytes 16 and 17.
Bytes ClientSetMessage(uint16_t number, uint8_t node, uint32_t word, uint8_t b16, uint8_t b17) {
    Bytes m = Group1C(number, 20, node);
    be::Put32(m.data() + 12, word);
    m[16] = b16;
    m[17] = b17;
    return m;
}

// 0x1CCD changes the client request set only in the power-down and remote
// panel states; the change is made in the "CP task".
TEST(Handlers, ClientRequestSetOnlyInStatesOneAndThirteen) {
    for (uint32_t state : {0u, 1u, 2u, 4u, 5u, 6u, 8u, 13u}) {
        uint16_t before = 0xFFFF;
        uint16_t after = 0xFFFF;
        const auto r = OnEngine([&] {
            OpenClientSets();
            UIMMI_SetEngineStateForTest(state);
            Bytes m = ClientSetMessage(0x1CCD, 5, 4, 1, 0);
            Deliver(m);
            before = CP_GetClientRequestSet(0)->requested;
            drvtest::RunCalls(OS_TASK_CP);
            after = CP_GetClientRequestSet(0)->requested;
        });
        EXPECT_FALSE(r.fatal);
        EXPECT_EQ(before, 0u) << state;  // nothing changes outside the "CP task"
        EXPECT_EQ(after, (state == 1 || state == 13) ? 0x10u : 0u) << state;
    }
}

// The client request set messages of the remote panel, in order: each
// step's effect on the requester's set once the "CP task" has run, and what
// the engine was told of the requests.
TEST(GroupService, ClientRequestSetStepsRunInTheCpTask) {
    struct Step {
        uint16_t number;
        uint32_t word;
        uint8_t b16;
        uint8_t b17;
        uint16_t requested;
        uint16_t pending;
        uint8_t flagA;
        uint8_t flagB;
        uint32_t notes;
        bool otherThan2;
    };
    const Step steps[] = {
        {0x1CCD, 4, 1, 1, 0x10, 0x10, 0, 0, 1, true},   // output 4 on, waits for its confirmation
        {0x1CC2, 1, 1, 0, 0x10, 0x10, 0, 1, 1, true},   // flag B set
        {0x1CC2, 7, 0, 0, 0x10, 0x10, 0, 1, 1, true},   // no such flag: nothing
        {0x1CC2, 1, 0, 0, 0x10, 0x10, 0, 0, 1, true},   // flag B cleared
        {0x1CCD, 4, 0, 0, 0x00, 0x00, 0, 0, 2, false},  // output 4 off clears its wait
        {0x1CCD, 2, 1, 0, 0x04, 0x00, 0, 0, 3, false},  // output 2 alone is not "other than 2"
        {0x1CC2, 0, 1, 0, 0x04, 0x00, 1, 0, 3, false},  // flag A set
        {0x1CCD, 9, 1, 1, 0x04, 0x00, 1, 0, 4, false},  // no such output: no bit
    };
    std::vector<CP_ClientRequestSet> seen;
    std::vector<UIMMI_AudioNote> notes;
    const auto r = OnEngine([&] {
        OpenClientSets();
        UIMMI_SetEngineStateForTest(13);
        for (const Step& s : steps) {
            Bytes m = ClientSetMessage(s.number, 6, s.word, s.b16, s.b17);
            Deliver(m);
            drvtest::RunCalls(OS_TASK_CP);
            seen.push_back(*CP_GetClientRequestSet(0));
            notes.push_back(*UIMMI_GetAudioNote());
        }
        // another node's messages go to its own set
        Bytes other = ClientSetMessage(0x1CC2, 9, 0, 1, 0);
        Deliver(other);
        drvtest::RunCalls(OS_TASK_CP);
        seen.push_back(*CP_GetClientRequestSet(1));
    });
    EXPECT_FALSE(r.fatal);
    ASSERT_EQ(seen.size(), std::size(steps) + 1);
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        EXPECT_EQ(seen[i].used, 1u) << i;
        EXPECT_EQ(seen[i].key, 6u) << i;
        EXPECT_EQ(seen[i].requested, s.requested) << i;
        EXPECT_EQ(seen[i].pending, s.pending) << i;
        EXPECT_EQ(seen[i].flagA, s.flagA) << i;
        EXPECT_EQ(seen[i].flagB, s.flagB) << i;
        EXPECT_EQ(notes[i].count, s.notes) << i;
        EXPECT_EQ(notes[i].anyOtherThan2, s.otherThan2) << i;
    }
    EXPECT_EQ(seen.back().key, 9u);
    EXPECT_EQ(seen.back().flagA, 1u);
    EXPECT_EQ(seen.back().requested, 0u);
}

// At the engine's start the sets are cleared and enabled, in the "CP task".
TEST(GroupService, StartClearsAndEnablesTheSets) {
    uint8_t used_before = 0, used_after = 1;
    uint16_t ignored = 0xFFFF, taken = 0;
    const auto r = OnEngine([&] {
        OpenClientSets();
        CP_SetClientFlagA(1, 5);
        UIMMI_GroupService(0x1CC2, nullptr);
        used_before = CP_GetClientRequestSet(0)->used;
        drvtest::RunCalls(OS_TASK_CP);
        used_after = CP_GetClientRequestSet(0)->used;
        // not enabled: a request changes nothing until the start's clear runs
        CP_ClientRequestsResetForTest();
        CP_SetClientRequest(5, 4, 1, 0);
        ignored = CP_GetClientRequestSet(0)->requested;
        UIMMI_GroupService(0x1CC2, nullptr);
        drvtest::RunCalls(OS_TASK_CP);
        CP_SetClientRequest(5, 4, 1, 0);
        taken = CP_GetClientRequestSet(0)->requested;
    });
    EXPECT_FALSE(r.fatal);
    EXPECT_EQ(used_before, 1u);
    EXPECT_EQ(used_after, 0u);
    EXPECT_EQ(ignored, 0u);
    EXPECT_EQ(taken, 0x10u);
}

TEST(Restart, RequestEntersStateTenAfterTwoHundredMilliseconds) {
    std::vector<uint16_t> pers;
    unsigned refused_calls = 0;
    const auto r = OnEngine([&] {
        const unsigned before = ReportsOf(134);
        UIMMI_SetEngineStateForTest(UIMMI_ENGINE_OPERATIONAL);
        DeliverEvent(UIMMI_MSG_RESTART_REQUEST);
        RunFor(150);
        PumpEngine();
        EXPECT_EQ(UIMMI_GetEngineState(), UIMMI_ENGINE_OPERATIONAL);
        RunFor(100);
        PumpEngine();
        EXPECT_EQ(UIMMI_GetEngineState(), UIMMI_ENGINE_RESTARTING);
        pers = Numbers(OS_TASK_PERS);
        refused_calls = ReportsOf(134) - before;
    });
    EXPECT_FALSE(r.fatal);
    EXPECT_EQ(refused_calls, 0u) << "an empty call-message";
    EXPECT_EQ(CountOf(pers, UIMMI_MSG_SHUTDOWN_REQUEST), 1u);
}

TEST(ErrorDisplay, ShowsTheCrashCodeOnceWithoutRebooting) {
    const auto r = OnEngine([] {
        UIMMI_EnterErrorDisplay(0x03060009);
        UIMMI_EnterErrorDisplay(0x0306000E);
        EXPECT_EQ(UIMMI_GetEngineState(), UIMMI_ENGINE_ERROR_DISPLAY);
        EXPECT_EQ(UIMMI_GetCrashInfo(), 0x03060009u);
        EXPECT_EQ(GUI_IsUp(), 1u);
        EXPECT_EQ(GUI_GetFocusWidgetClass(), 7u) << "the error notice is a pop-up with the focus";
        EXPECT_EQ(g_entered[UIMMI_ENGINE_ERROR_DISPLAY], 1u);
        EXPECT_EQ(UIMMI_LinkCount("UIMMI_ResetControlHead"), 0u);  // no exit of state 0
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

namespace {

// ---- engine phase by link state

Bytes LinkState(uint32_t k) {
    Bytes m = Group1C(0x1C5E, 24, OS_GetLocalNodeId());
    be::Put32(m.data() + 12, k);
    return m;
}

unsigned g_deferred_runs = 0;
void CountDeferredRun(void) { ++g_deferred_runs; }

// The engine's small links: the two request forwarders send their requests,
// the display-description hook is the key module's handler, and a deferred
// call runs only once the engine task takes its call-message.
TEST(EngineLinks, ForwardersHookAndDeferredCall) {
    const auto r = OnEngine([] {
        Numbers(OS_TASK_PERS);
        UIMMI_ForwardRequest1C1A();
        UIMMI_ForwardRequest1C2C();
        const std::vector<uint16_t> sent = Numbers(OS_TASK_PERS);
        EXPECT_EQ(CountOf(sent, 0x1C1A), 1u);
        EXPECT_EQ(CountOf(sent, 0x1C2C), 1u);
        UIMMI_InstallDisplayHook();
        EXPECT_EQ(GUI_GetDisplayDescriptionHook(), &UIMMI_ApplyDisplayDescription);
        g_deferred_runs = 0;
        UISCR_DeferCall(CountDeferredRun);
        EXPECT_EQ(g_deferred_runs, 0u);
        displaytest::RunEngineCalls();
        EXPECT_EQ(g_deferred_runs, 1u);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// Link state 2 after phase 0 leaves the phase and goes on (the restart
// after phase 1 is a whole-radio scenario: the board restarts).
TEST(LinkState, TwoAfterPhaseZeroLeavesThePhaseWithoutARestart) {
    const auto r = OnEngine([] {
        Bytes zero = LinkState(0);
        UIMMI_HandleLinkState(reinterpret_cast<OS_Message*>(zero.data()));
        EXPECT_EQ(UIMMI_GetPhase(), 0u);
        Bytes two = LinkState(2);
        UIMMI_HandleLinkState(reinterpret_cast<OS_Message*>(two.data()));
        EXPECT_EQ(UIMMI_GetPhase(), 2u);
        EXPECT_EQ(UIMMI_AreIndicationsAllowed(), 1u);
        EXPECT_EQ(UIMMI_LinkCount("UIMMI_EngineRestartHook"), 0u);
    });
    EXPECT_FALSE(r.fatal);
    EXPECT_EQ(r.end, plat::RunEnd::kStopped);
}

// Link state 4: the source node's record takes it; with every record down
// the phase is left at once; with one of two still up the unit's view is
// asked for and the check waits 500 ms.
TEST(LinkState, FourWithOneOfTwoRecordsDownWaitsForTheCheck) {
    for (const bool all_down : {false, true}) {
        unsigned asked = 0, refused_early = 0, refused_late = 0;
        const auto r = OnEngine([&] {
            UIMMI_AddRadioRecord(1, 0, 1);  // the local radio, node 8
            UIMMI_AddRadioRecord(2, 0, 1);
            ASSERT_EQ(UIMMI_GetRadioRecordCount(), 2u);
            // The local record takes state 4 from the message itself.
            UIMMI_SetLinkState(1, all_down ? 4 : 2);
            Numbers(OS_TASK_PERS);  // the new records' own view requests
            Bytes four = LinkState(4);
            UIMMI_HandleLinkState(reinterpret_cast<OS_Message*>(four.data()));
            // Views asked for at once: phase 2, entered at once when every
            // record is down, asks for each record's; else the unit's own.
            asked = CountOf(Numbers(OS_TASK_PERS), 0x1C7E);
            refused_early = UIMMI_IndicationOnCountForTest(112);
            RunFor(450);
            PumpEngine();
            EXPECT_EQ(UIMMI_IndicationOnCountForTest(112), refused_early) << "not before 500 ms";
            RunFor(100);
            PumpEngine();
            refused_late = UIMMI_IndicationOnCountForTest(112);
            EXPECT_EQ(UIMMI_GetPhase(), 2u);
        });
        EXPECT_FALSE(r.fatal);
        EXPECT_EQ(refused_early, all_down ? 1u : 0u) << all_down;
        EXPECT_EQ(refused_late, 1u) << all_down;
        EXPECT_EQ(asked, all_down ? 2u : 1u) << all_down;
    }
}

}  // namespace

}  // namespace uimmi_engine_test
