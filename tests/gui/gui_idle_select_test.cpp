// Idle-screen selection and status menus: step inputs against the bound
// code, the first step starting the selector and later ones moving it, the
// entry answer binding the selector, the selection timer's expiry in
// conventional operation, the option menu's items by the option flags and
// its selection characters, and the marks of menu 295's rows.
#include "gui/gui_idle_select.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mmi/display/uimmi_display_modes.h"
#include "mmi/display/uimmi_idle_notices.h"
#include "mmi/standin_idle_display_mode.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_indications.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/pers/pers_feature_support.h"

namespace gui_idle_select_test {

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<uint32_t> g_indications;
void Observe(const char*, uint8_t on, uint32_t id, uint32_t) {
    if (on != 0) g_indications.push_back(id);
}

void OnEngine(std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    const auto r = drvtest::OnBoard([] {
        perstest::InitQueue(OS_TASK_UIMMI_ENGINE);
        perstest::InitQueue(OS_TASK_PERS);
        GUI_IdleSelectResetForTest();
        SYSERR_ResetForTest();
        STANDIN_Reset();
        UIMMI_SetDisplayModeCode(0);
        UIMMI_StandinSetKnobsAllowed(true);
        g_indications.clear();
        UIMMI_SetIndicationObserverForTest(Observe);
        b();
        UIMMI_SetIndicationObserverForTest(nullptr);
        GUI_IdleSelectResetForTest();
        UIMMI_AttachResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

UISCR_MainRecord Idle() { return UISCR_MainRecord{{UISCR_SELECTOR_NONE}, UISCR_CODE_NONE, 0, 0, 7}; }

// A message image: number, length, big-endian fields placed by position.
Bytes Message(uint16_t number, uint16_t length, std::initializer_list<std::pair<uint32_t, uint8_t>> bytes,
              std::initializer_list<std::pair<uint32_t, uint32_t>> words = {}) {
    Bytes m(length, 0);
    *reinterpret_cast<OS_Message*>(m.data()) = OS_Message{length, number, OS_MSG_KIND_QUEUED};
    for (const auto& [at, v] : bytes) m[at] = v;
    for (const auto& [at, v] : words) be::Put32(&m[at], v);
    return m;
}

TEST(IdleSelect, StepsAgainstTheBoundCode) {
    OnEngine([] {
        UISCR_MainRecord r = Idle();
        GUI_IdleStep(&r, 14, 1, 1);  // the first step starts the selector
        EXPECT_EQ(r.selectionMode, 1u);
        EXPECT_EQ(r.selector.weight, 1u);
        EXPECT_EQ(r.boundCode, 14u);
        EXPECT_EQ(GUI_IdlePendingSteps(), 1);

        GUI_IdleStep(&r, 45, 1, 256);  // another input code: refused, nothing counted
        EXPECT_EQ(g_indications, (std::vector<uint32_t>{6}));
        EXPECT_EQ(GUI_IdlePendingSteps(), 1);

        // The entry answer for the bound code binds selector 3 and applies the step.
        const Bytes a = Message(0x1C51, 20, {{12, 1}, {13, 3}}, {{16, 14}});
        EXPECT_EQ(GUI_IdleScreenHandleMessage(0, &r, perstest::Msg(a)), 1);
        EXPECT_EQ(r.selectionMode, 2u);
        EXPECT_EQ(r.selector.id, 3u);
        EXPECT_EQ(r.selector.queued, 1u) << "one move waits for its confirmation";
        EXPECT_EQ(r.selector.moved, 1);
        EXPECT_EQ(r.selector.weight, 4u) << "code 14 moves with weight 4";
        EXPECT_EQ(GUI_IdlePendingSteps(), 0);

        // Steps while stepping move the selector at once; steps summing to 0 do nothing.
        GUI_IdleStep(&r, 14, -2, 1);
        EXPECT_EQ(r.selector.queued, 2u);
        EXPECT_EQ(r.selector.moved, -1);
        GUI_IdleStep(&r, 14, 0, 1);
        EXPECT_EQ(r.selector.queued, 2u);
        EXPECT_EQ(r.selector.moved, -1);
    });
}

TEST(IdleSelect, RefusedEntryAnswerCancelsAndTimerExpiryResets) {
    OnEngine([] {
        UISCR_MainRecord r = Idle();
        GUI_IdleStep(&r, 14, 1, 1);
        const Bytes refused = Message(0x1C51, 20, {{12, 0}, {13, 255}}, {{16, 14}});
        GUI_IdleScreenHandleMessage(0, &r, perstest::Msg(refused));
        EXPECT_EQ(g_indications, (std::vector<uint32_t>{6}));
        EXPECT_EQ(r.boundCode, UISCR_CODE_NONE);
        EXPECT_EQ(GUI_IdlePendingSteps(), 0);

        // A flagged answer (byte 9) is not for this screen.
        const Bytes flagged = Message(0x1C51, 20, {{9, 1}, {12, 1}, {13, 3}});
        EXPECT_EQ(GUI_IdleScreenHandleMessage(0, &r, perstest::Msg(flagged)), 0);

        // Conventional operation: the expiry resets the selector and the
        // display mode's pending step.
        UIMMI_SetSystemType(0);
        GUI_IdleStep(&r, 14, 1, 1);
        STANDIN_Reset();
        const Bytes expiry = Message(GUI_EV_SELECTION_TIMER, 12, {});
        EXPECT_EQ(GUI_IdleScreenHandleMessage(0, &r, perstest::Msg(expiry)), 1);
        EXPECT_EQ(r.selectionMode, 0u) << "the selector is reset";
        EXPECT_EQ(STANDIN_Count("UIMMI_DisplayModeResetPendingStep"), 1u);
        EXPECT_EQ(r.boundCode, UISCR_CODE_NONE);
        EXPECT_EQ(GUI_IdlePendingSteps(), 0);
    });
}

TEST(IdleSelect, OptionMenuItemsByFlags) {
    struct Case {
        uint8_t flags;
        std::vector<uint32_t> items;
    };
    const Case cases[] = {
        {0x02 | 0x04, {86, 92, 93}},
        {0x04, {87, 92, 93}},
        {0x08 | 0x10 | 0x20, {89, 90, 92, 93}},
        {0x10 | 0x40 | 0x80, {88, 91, 92, 93, 94}},
        {0x00, {92, 93}},
    };
    for (const Case& c : cases) {
        OnEngine([&c] {
            const Bytes m = Message(0x1D10, 36, {{12, 5}, {16, c.flags}});
            EXPECT_EQ(GUI_StatusMenuSignal(perstest::Msg(m)), 1);
            const UISCR_Menu* menu = GUI_GetOptionMenu();
            EXPECT_EQ(menu->id, 410u);
            std::vector<uint32_t> items;
            for (uint32_t i = 0; i < menu->body.item_count; ++i) items.push_back(menu->body.items[i].item_id);
            EXPECT_EQ(items, c.items) << int{c.flags};
        });
    }
}

TEST(IdleSelect, OptionCharactersAndRowMarks) {
    OnEngine([] {
        GUI_OptionMenuSelect(nullptr, 'X');
        GUI_OptionMenuSelect(nullptr, '_');
        EXPECT_EQ(g_indications, (std::vector<uint32_t>{5, 6}));
        EXPECT_TRUE(perstest::Reported(GUI_ERR_OPTION_ITEM));

        char row[40] = "Unit 1";
        GUI_StatusMenu295Row(0, 1, row, sizeof row);
        EXPECT_STREQ(row, "Unit 1\x12+");
        char full[40] = "0123456789012345678901234567890123";  // 34 characters
        GUI_StatusMenu295Row(0, 1, full, sizeof full);
        EXPECT_EQ(std::strlen(full), 35u) << "rows end at 35 characters";
    });
}

TEST(IdleSelect, AnswersForTheBoundSelector) {
    OnEngine([] {
        // A selection bound to code 57 on selector 4, stepping.
        UISCR_MainRecord r{{4}, 57, 2, 0, 7};
        // 0x1CD7 for another selector: not handled.
        const Bytes other = Message(0x1CD7, 16, {{12, 5}, {13, 9}});
        EXPECT_EQ(GUI_IdleScreenHandleMessage(0, &r, perstest::Msg(other)), 0);
        // Accepted: a user request of kind 31 with the byte, indication 5;
        // nothing left to apply: the selector is reset.
        const Bytes yes = Message(0x1CD7, 16, {{12, 4}, {13, 9}});
        EXPECT_EQ(GUI_IdleScreenHandleMessage(0, &r, perstest::Msg(yes)), 1);
        std::vector<Bytes> requests;
        for (Bytes& m : perstest::Take(OS_TASK_PERS)) {
            if (perstest::Number(m) == 0x1CD6) requests.push_back(m);
        }
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(be::Get32(&requests[0][12]), 31u) << "kind 31";
        EXPECT_EQ(requests[0][20], 9) << "the byte";
        EXPECT_EQ(r.selectionMode, 0u) << "the selector is reset";
        EXPECT_EQ(r.selector.id, UISCR_SELECTOR_NONE);

        // 0x1D1D with byte 56: the entry's names become the status names
        // shown (value A names the short one, value B the long one) and the
        // selection timer runs; without it indication 6 and the names stay.
        UIMMI_IdleNoticesResetForTest();
        UISCR_MainRecord e{{4}, 14, 2, 0, 7};
        const Bytes entry = Message(0x1D1D, 60, {{12, 4}, {21, 3}, {22, 'A'}, {39, 1}, {40, 'L'}, {41, 'g'}, {56, 1}});
        EXPECT_EQ(GUI_IdleScreenHandleMessage(0, &e, perstest::Msg(entry)), 1);
        EXPECT_STREQ(UIMMI_GetShortStatusName(), "A");
        EXPECT_STREQ(UIMMI_GetLongStatusName(), "Lg");
        EXPECT_EQ(GUI_IdleSelectionTimerRunning(), 1);
        const Bytes none = Message(0x1D1D, 60, {{12, 4}, {21, 1}, {22, 'B'}});
        GUI_IdleScreenHandleMessage(0, &e, perstest::Msg(none));
        EXPECT_EQ(g_indications, (std::vector<uint32_t>{5, 5, 6}));
        EXPECT_STREQ(UIMMI_GetShortStatusName(), "A");
        UIMMI_IdleNoticesResetForTest();
    });
}

}  // namespace

}  // namespace gui_idle_select_test
