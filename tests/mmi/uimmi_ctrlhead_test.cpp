// The control head: level steps with their writes and reports, the level
// request to the "HAL task" and its one completion, the one-time mode byte,
// ownership of call processing's shared output on key 23, the mode on/off
// decisions of the request-set note, and the panel value query.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "callproc/cp_shared_output.h"
#include "drivers/hal_tasks.h"
#include "drivers/panel_ind.h"
#include "drivers/hal_display.h"
#include "gui/gui_popup.h"
#include "mmi/uimmi_ctrlhead.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_groupsvc.h"
#include "mmi/uimmi_handlers.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "tests/mmi/ui_default_db.h"
#include "tests/mmi/ui_db_support.h"
#include "tests/mmi/uimmi_switch_support.h"

namespace uimmi_ctrlhead_test {

namespace {

using namespace switchtest;

uint8_t g_lux = 0;
bool LightReader(uint8_t* level) {
    *level = g_lux;
    return true;
}

// A board with the local radio shown (added before database 2 is loaded:
// the record's creation reads texts), the control head at power-on and
// database 2 holding the level fields.
void OnHead(uint32_t minimum, std::function<void()> body) {
    static std::function<void()> b;
    static uint32_t min;
    b = std::move(body);
    min = minimum;
    OnView(0, [] {
        perstest::InitQueue(OS_TASK_UILOW);
        UIMMI_CtrlHeadResetForTest();
        CP_SharedOutputResetForTest();
        AddRecord(kSlotNode8, true);
        {
            const uidbtest::UiDatabase ui(
                {{0x22201, {8, min}}, {0x22205, {16, 2}}, {0x22203, {8, 0}}, {0x22204, {16, 0}}});
            b();
        }
        perstest::Take(OS_TASK_HAL);
        perstest::Take(OS_TASK_CP);
        UIMMI_RecordsResetForTest();
    });
}

void PutLevel(uint8_t v) {
    ASSERT_TRUE(NV_Begin());
    NV_WriteItem(UIMMI_ITEM_CONTROL_HEAD_LEVEL, &v, 1);
    NV_Commit(nullptr);
}
uint8_t StoredLevel() {
    uint8_t v = 0;
    NV_ReadItem(UIMMI_ITEM_CONTROL_HEAD_LEVEL, &v, 1);
    return v;
}

std::vector<uint16_t> HalNumbers() {
    std::vector<uint16_t> v;
    for (const Bytes& m : perstest::Take(OS_TASK_HAL)) v.push_back(perstest::Number(m));
    return v;
}

TEST(ControlHead, LevelStepsClampReportAndPersist) {
    struct Case {
        uint8_t start;
        uint8_t minimum;
        uint32_t up;
        uint8_t expected;
        bool reported;
    } const cases[] = {
        {240, 0, 1, 255, true},
        {255, 0, 1, 255, false},
        {30, 20, 0, 20, true},
        {100, 0, 0, 80, true},
        {20, 20, 0, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.start) << (c.up ? " up" : " down"));
        OnHead(c.minimum, [&c] {
            PutLevel(c.start);
            UIMMI_InitControlHeadLevel();
            SentToPers();
            EXPECT_EQ(UIMMI_StepControlHeadLevel(c.up), c.expected);
            EXPECT_EQ(StoredLevel(), c.expected);
            const auto reports = perstest::Numbered(SentToPers(), 0x1CBF);
            ASSERT_EQ(reports.size(), c.reported ? 1u : 0u);
            if (c.reported) {
                EXPECT_EQ(reports[0].size(), 20u);
                EXPECT_EQ(be::Get32(&reports[0][12]), 0u);
                EXPECT_EQ(reports[0][16], kNode8) << "the shown node";
                EXPECT_EQ(reports[0][17], c.expected);
            }
        });
    }
}

// The stored level is raised to the minimum; the request carries the
// minimum and the step value (2 x 12.5 = 25). The backlight's first level
// callback completes it (one 0x1D12); a later light change sends nothing.
TEST(ControlHead, LevelRequestSetsTheBacklightBaseAndCompletesOnce) {
    OnHead(40, [] {
        PutLevel(10);
        IND_ResetForTest();
        IND_SetLightReaderForTest(&LightReader);
        g_lux = 0;
        UIMMI_InitControlHeadLevel();
        EXPECT_EQ(UIMMI_GetControlHeadLevel(), 40u);
        EXPECT_EQ(UIMMI_GetControlHeadStepValue(), 25u);
        const auto hal = perstest::Take(OS_TASK_HAL);
        ASSERT_EQ(hal.size(), 1u);
        ASSERT_EQ(perstest::Number(hal[0]), HAL_MSG_BACKLIGHT);
        HAL_BacklightRequest r;
        std::memcpy(&r, hal[0].data(), sizeof r);
        EXPECT_EQ(r.base, 40u);
        EXPECT_EQ(r.option, 25u);
        SentToPers();
        HAL_HalHandleMessage(reinterpret_cast<OS_Message*>(&r));
        const auto done = perstest::Numbered(SentToPers(), 0x1D12);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0][12], 40u) << "the requested value";
        EXPECT_EQ(be::Get32(&done[0][16]), 0u) << "mode 0: set by the request";

        g_lux = 200;
        IND_LightCheck();
        EXPECT_TRUE(perstest::Numbered(SentToPers(), 0x1D12).empty());
        IND_SetLightReaderForTest(nullptr);
    });
}

TEST(ControlHead, ModeByteIsKeptFromTheFirstMessage) {
    OnHead(0, [] {
        UIMMI_OnModeByte(7);
        UIMMI_OnModeByte(9);
        EXPECT_EQ(UIMMI_GetModeByte(), 7u);
        EXPECT_EQ(UIMMI_ModeByteReceived(), 1u);
        UIMMI_ClearModeByte();
        UIMMI_OnModeByte(9);
        EXPECT_EQ(UIMMI_GetModeByte(), 9u);
    });
}

// Request-set notes switch the mode only once the mode byte came and this
// node owns the interface.
TEST(ControlHead, RequestSetNoteSwitchesTheModeOfTheOwner) {
    struct Case {
        bool byte;
        bool owner;
        bool on;
        bool request;
        std::vector<uint16_t> hal;
    } const cases[] = {
        {true, true, true, true, {UIMMI_HAL_MODE_ON}},
        {true, true, true, false, {UIMMI_HAL_MODE_OFF}},
        {true, true, false, false, {UIMMI_HAL_MODE_OFF}},
        {true, true, false, true, {}},
        {false, true, true, true, {}},
        {true, false, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.byte << c.owner << c.on << c.request);
        OnHead(0, [&c] {
            if (c.byte) UIMMI_OnModeByte(1);
            UIMMI_SetLocalOwner(c.owner ? 1 : 0);
            HalNumbers();
            UIMMI_OnRequestSetChange(c.on, c.request);
            EXPECT_EQ(HalNumbers(), c.hal);
        });
    }
}

// Key 23 from the own node: local owner and mode off. From another node: the
// shared output is asked for that node, and released with the key.
TEST(ControlHead, Key23OwnershipOfTheSharedOutput) {
    OnHead(0, [] {
        UIMMI_SetOwnerNode(kNode8, 1);
        EXPECT_EQ(UIMMI_IsLocalOwner(), 1u);
        EXPECT_EQ(HalNumbers(), std::vector<uint16_t>{UIMMI_HAL_MODE_OFF});
        perstest::Take(OS_TASK_CP);
        EXPECT_EQ(CP_GetSharedOutputOwner(), CP_SHARED_OUTPUT_NONE);

        UIMMI_SetOwnerNode(kNode9, 1);
        EXPECT_EQ(UIMMI_IsLocalOwner(), 0u);
        perstest::Take(OS_TASK_CP);
        EXPECT_EQ(CP_GetSharedOutputOwner(), kNode9);
        EXPECT_EQ(CP_IsSharedOutputClient(UIMMI_OwnershipResult), 1u);
        SentToPers();  // the result (0) runs in the "PERS task", nothing follows

        UIMMI_SetOwnerNode(UIMMI_NODE_NONE, 0);
        perstest::Take(OS_TASK_CP);
        EXPECT_EQ(CP_GetSharedOutputOwner(), CP_SHARED_OUTPUT_NONE);
    });
}

std::vector<uint32_t> g_x;
std::vector<uint32_t> g_y;
void ClientX(uint32_t code) { g_x.push_back(code); }
void ClientY(uint32_t code) { g_y.push_back(code); }

TEST(SharedOutput, OneHolderAtATime) {
    g_x.clear();
    g_y.clear();
    OnHead(0, [] {
        CP_RequestSharedOutput(3, ClientX);
        CP_RequestSharedOutput(5, ClientY);
        perstest::Take(OS_TASK_CP);
        CP_ReleaseSharedOutput(ClientY);
        perstest::Take(OS_TASK_CP);
        EXPECT_EQ(CP_GetSharedOutputOwner(), 3u);
        EXPECT_EQ(CP_IsSharedOutputClient(ClientX), 1u);
        EXPECT_EQ(CP_IsSharedOutputClient(ClientY), 0u);
        CP_RequestSharedOutput(3, ClientY);  // the same node: taken over
        CP_ReleaseSharedOutput(ClientY);
        perstest::Take(OS_TASK_CP);
        EXPECT_EQ(CP_GetSharedOutputOwner(), CP_SHARED_OUTPUT_NONE);
    });
    EXPECT_EQ(g_x, std::vector<uint32_t>{CP_SHARED_OUTPUT_HELD});
    EXPECT_EQ(g_y, (std::vector<uint32_t>{CP_SHARED_OUTPUT_BUSY, CP_SHARED_OUTPUT_NOT_HOLDER, CP_SHARED_OUTPUT_HELD}));
}

// Kind 0 answers the panel value to the query's destination bytes; kind 1
// switches the mode off; other kinds nothing.
TEST(ControlHead, PanelValueQuery) {
    OnHead(0, [] {
        Bytes q = perstest::Request(0x1CF2, 4, 2, perstest::Words({0}, {0}));
        UIMMI_OnPanelQuery(AsMsg(q));
        const auto a = perstest::Numbered(SentToPers(), 0x1CF3);
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0].size(), 20u);
        EXPECT_EQ(a[0][8], 4u);
        EXPECT_EQ(a[0][9], 2u);
        EXPECT_EQ(a[0][11], 0u);
        EXPECT_EQ(be::Get32(&a[0][12]), 0u);
        EXPECT_EQ(a[0][16], HAL_GetPanelState());

        HalNumbers();
        Bytes m = perstest::Request(0x1CF2, 4, 2, perstest::Words({1}, {1}));
        UIMMI_OnPanelQuery(AsMsg(m));
        EXPECT_EQ(HalNumbers(), std::vector<uint16_t>{UIMMI_HAL_MODE_OFF});
        Bytes o = perstest::Request(0x1CF2, 4, 2, perstest::Words({2}, {1}));
        UIMMI_OnPanelQuery(AsMsg(o));
        EXPECT_TRUE(HalNumbers().empty());
        EXPECT_TRUE(SentToPers().empty());
    });
}

// 0x1CCB while no node holds key 23: kind 3 or a second word other than 1
// releases the output and switches the mode off.
TEST(ControlHead, OwnerAnnounceSwitchesTheModeOff) {
    struct Case {
        uint32_t a, b;
        bool off;
    } const cases[] = {{3, 1, true}, {0, 0, true}, {0, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << "," << c.b);
        OnHead(0, [&c] {
            UIMMI_SetOwnerNode(kNode9, 1);
            perstest::Take(OS_TASK_CP);
            SentToPers();
            HalNumbers();
            Bytes m = Msg(0x1CCB, 20, kNode8);
            Put32(m, 12, c.a);
            Put32(m, 16, c.b);
            UIMMI_OnOwnerAnnounce(AsMsg(m));
            perstest::Take(OS_TASK_CP);
            EXPECT_EQ(HalNumbers(), c.off ? std::vector<uint16_t>{UIMMI_HAL_MODE_OFF} : std::vector<uint16_t>{});
            EXPECT_EQ(CP_GetSharedOutputOwner(), c.off ? CP_SHARED_OUTPUT_NONE : kNode9);
        });
    }
}

// Option 82 is persisted with its notice unless quiet; a set item at start
// asks the "PERS task" for request 0x1C5B (18, 0, 0).
TEST(ControlHead, Option82IsPersistedAndLoaded) {
    OnHead(0, [] {
        const uidbtest::DefaultUi ui;  // the notice's texts
        STANDIN_Reset();
        GUI_PopupRequestResetForTest();
        UIMMI_SetOption82(1, 0, 0);
        UIMMI_SetOption82(1, 1, 0);
        EXPECT_EQ(GUI_PopupRequestCountForTest(), 1u) << "the quiet call shows none";
        uint8_t item = 0;
        ASSERT_TRUE(NV_ReadItem(UIMMI_ITEM_OPTION_82, &item, 1));
        EXPECT_EQ(item, 1u);
        SentToPers();
        UIMMI_CtrlHeadResetForTest();
        UIMMI_LoadOption82();
        EXPECT_EQ(UIMMI_GetOption82(), 1u);
        const auto r = perstest::Numbered(SentToPers(), 0x1C5B);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(be::Get32(&r[0][12]), 18u);
    });
}

// Every operating-mode report of mode 0 reports the level of the shown radio
// and loads a set option 82 (request 0x1C5B), not only the first.
TEST(ControlHead, OperatingModeReportsLevelAndLoadsOption82) {
    OnHead(0, [] {
        const uidbtest::DefaultUi ui;
        UIMMI_SetOption82(1, 1, 0);
        SentToPers();
        Bytes m = Msg(0x1C6B, 28, kNode8);
        for (int i = 0; i < 2; ++i) {
            UIMMI_CtrlHeadResetForTest();
            UIMMI_GroupService(0x1C6B, reinterpret_cast<const OS_Message*>(m.data()));
            const auto sent = SentToPers();
            EXPECT_EQ(perstest::Numbered(sent, 0x1CBF).size(), 1u) << i;
            EXPECT_EQ(perstest::Numbered(sent, 0x1C5B).size(), 1u) << i;
            EXPECT_EQ(UIMMI_GetOption82(), 1u) << i;
        }
    });
}

// As the panel of a radio on another node the engine takes 0x1C05: the
// level request with bytes 13 and 15, the operating mode of word 20, then
// the mode switched off.
TEST(ControlHead, RemotePanelLevelRequest) {
    OnHead(0, [] {
        Bytes m = Msg(0x1C05, 24, kNode9);
        m[13] = 60;
        m[15] = 25;
        Put32(m, 20, 2);
        UIMMI_EngineHandleRemotePanel(AsMsg(m));
        const auto hal = perstest::Take(OS_TASK_HAL);
        ASSERT_EQ(hal.size(), 3u);
        HAL_BacklightRequest r;
        std::memcpy(&r, hal[0].data(), sizeof r);
        EXPECT_EQ(r.header.number, HAL_MSG_BACKLIGHT);
        EXPECT_EQ(r.base, 60u);
        EXPECT_EQ(r.option, 25u);
        EXPECT_EQ(perstest::Number(hal[1]), UIMMI_HAL_OPERATING_MODE_0 + 2);
        EXPECT_EQ(perstest::Number(hal[2]), UIMMI_HAL_MODE_OFF);
    });
}

}  // namespace

}  // namespace uimmi_ctrlhead_test
