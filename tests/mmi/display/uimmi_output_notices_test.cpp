// Output notices (pop-up type and lines, the generated name), the drawn-text
// capture under its engine names (what is recorded, the count of 20) and
// the repeated alerts (the unset setting becomes 1 and nothing is kept; a
// setting above 1 keeps, re-delivers and repeats the alert).
#include "mmi/display/uimmi_output_notices.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PicoWindows-1.3/src/pw_window.h"
#include "gui/gui_popup.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_remote.h"
#include "mmi/uimmi_text.h"
#include "mmi/uimmi_theme.h"
#include "mmi_screens/uitext_lookup.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "tests/drivers/driver_support.h"
#include "tests/mmi/ui_default_db.h"

namespace uimmi_output_notices_test {

namespace {

using Bytes = std::vector<uint8_t>;

const uidbtest::Replacements kTexts = {
    {"0x025A00[930] = \"Other\"",
     "0x025A00[930] = \"Other\"\n0x025A00[464] = \"Set\"\n0x025A00[465] = \"Clear\""},
};

std::vector<uint32_t> g_ind_on;
void KeepIndication(const char*, uint8_t on, uint32_t id, uint32_t) {
    if (on != 0) g_ind_on.push_back(id);
}

void OnEngine(std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    uidbtest::DefaultUi ui(kTexts);
    const drvtest::Result r = drvtest::OnBoard([] {
        for (uint32_t task : {OS_TASK_UIMMI_ENGINE, OS_TASK_PERS}) {
            const OS_TaskRecord* row = OS_GetTaskRecord(task);
            OS_QueueInit(OS_GetTaskQueue(task), row->pool.get(), row->pool_units, 0, 0, 0);
        }
        UIMMI_OutputNoticesResetForTest();
        UIMMI_RemoteResetForTest();
        GUI_PopupRequestResetForTest();
        g_ind_on.clear();
        UIMMI_SetIndicationObserverForTest(KeepIndication);
        b();
        UIMMI_SetIndicationObserverForTest(nullptr);
        UIMMI_OutputNoticesResetForTest();
        UIMMI_EngineResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

std::vector<std::string> LastPopup() {
    const GUI_PopupRequestFields* f = GUI_LastPopupRequestForTest();
    return {std::to_string(f->node), f->texts[0], f->texts[1], f->texts[2]};
}

TEST(OutputNotices, PopUpsByStateAndForm) {
    OnEngine([] {
        struct Case {
            uint32_t index, on, active, short_form;
            const char* name;
            std::vector<std::string> want;
        };
        const Case cases[] = {
            {2, 1, 1, 0, "", {"149", "Function output", "Fn3 Output", "On"}},
            {0, 1, 0, 0, "Pump", {"149", "Function output", "Pump", "Off"}},
            {5, 0, 1, 0, nullptr, {"149", "", "Fn6 Output", "On"}},
            {1, 1, 1, 1, "Lamp", {"83", "Lamp", "On", ""}},
            {1, 1, 0, 1, "Lamp", {"149", "", "Lamp", "Off"}},
        };
        for (const Case& c : cases) {
            UIMMI_ShowOutputNotice(c.index, c.on, c.active, c.short_form, c.name);
            EXPECT_EQ(LastPopup(), c.want) << c.index << c.on << c.active << c.short_form;
        }
        UIMMI_ShowOutputStateNotice(3, 1, "");
        EXPECT_EQ(LastPopup(), (std::vector<std::string>{"82", "", "Fn4 Output", "Set"}));
        UIMMI_ShowOutputStateNotice(3, 0, "Gate");
        EXPECT_EQ(LastPopup(), (std::vector<std::string>{"82", "", "Gate", "Clear"}));
        UIMMI_ShowOwnOutputNotice(0);
        EXPECT_EQ(LastPopup(), (std::vector<std::string>{"149", "Function output", "Output", "Off"}));
    });
}

// A graphics context of a window of the 128 x 60 panel's theme without
// drawing operations (the drawing itself is refused; the capture runs).
struct Gc {
    Pw_Display display{};
    Pw_Window window{};
    Pw_GC gc{};
    explicit Gc(uint32_t style) {
        display.width = 128;
        display.height = 60;
        display.theme = UIMMI_BuildTheme(128, 60, 1.0f);
        window.display = &display;
        window.width = 128;
        window.height = 60;
        gc.window = &window;
        GUI_SetGcFontForStyle(&gc, style);
    }
};

TEST(TextCapture, RecordsUpToTwentyTexts) {
    OnEngine([] {
        Gc text(2);
        Gc symbols(10);
        UIMMI_StartTextCapture();
        EXPECT_EQ(UIMMI_IsTextCaptureOn(), 1);
        UIMMI_CaptureDrawnText(&text.gc, 0, 10, " ");
        EXPECT_EQ(UIMMI_GetCapturedTextCount(), 0u) << "a single blank is not recorded";
        UIMMI_CaptureDrawnText(&symbols.gc, 0, 10, "/");
        EXPECT_EQ(UIMMI_GetCapturedTextCount(), 0u) << "'/' of a symbol font is not recorded";
        UIMMI_CaptureDrawnText(&text.gc, 0, 10, "A");
        EXPECT_EQ(UIMMI_GetCapturedTextCount(), 1u) << "a single letter is";
        for (int i = 0; i < 18; ++i) UIMMI_CaptureDrawnText(&text.gc, 0, 10, "abc");
        EXPECT_EQ(UIMMI_IsTextCaptureFull(), 0);
        UIMMI_CaptureDrawnText(&text.gc, 0, 10, "twentieth");
        EXPECT_EQ(UIMMI_GetCapturedTextCount(), 20u);
        EXPECT_EQ(UIMMI_IsTextCaptureFull(), 1);
        UIMMI_CaptureDrawnText(&text.gc, 0, 10, "21st");
        EXPECT_EQ(UIMMI_GetCapturedTextCount(), 20u) << "the twenty-first is not recorded";
        drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
        UIMMI_StopTextCapture();
        EXPECT_EQ(UIMMI_IsTextCaptureOn(), 0);
    });
}

Bytes Alert(uint32_t type) {
    Bytes m(UIMMI_ALERT_COPY_BYTES, 0);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = static_cast<uint16_t>(m.size());
    h->number = 0x1C42;
    h->kind = OS_MSG_KIND_HEAP_BUILT;
    be::Put32(&m[12], type);
    m[100] = 0x5A;
    return m;
}

TEST(RepeatedAlerts, UnsetSettingBecomesOneAndKeepsNothing) {
    OnEngine([] {
        EXPECT_EQ(UIMMI_GetAlertRepeatSetting(), -1);
        const Bytes a = Alert(2);
        UIMMI_StoreAlertForRepeat(reinterpret_cast<const OS_Message*>(a.data()));
        EXPECT_EQ(UIMMI_GetAlertRepeatSetting(), 1);
        EXPECT_EQ(UIMMI_GetStoredAlertType(), 0u) << "nothing stored";
        EXPECT_EQ(UIMMI_IsAlertRepeatOff(), 1);
        UIMMI_ScheduleRedelivery(1);
        for (int i = 0; i < 300; ++i) cyg_thread_delay(1);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_UIMMI_ENGINE), 0u) << "re-delivery stays idle";
        for (uint32_t type : {2u, 8u, 20u, 21u, 5u}) EXPECT_EQ(UIMMI_GetAlertDuration(type), 10000u) << type;
    });
}

TEST(RepeatedAlerts, SettingAboveOneRepeats) {
    OnEngine([] {
        UIMMI_SetAlertRepeatSettingForTest(3);
        const Bytes other = Alert(5);
        UIMMI_StoreAlertForRepeat(reinterpret_cast<const OS_Message*>(other.data()));
        EXPECT_EQ(UIMMI_GetStoredAlertType(), 0u) << "types 2 and 8 only";
        const Bytes a = Alert(8);
        UIMMI_StoreAlertForRepeat(reinterpret_cast<const OS_Message*>(a.data()));
        EXPECT_EQ(UIMMI_GetStoredAlertType(), 21u);
        EXPECT_EQ(UIMMI_GetStoredAlert()[100], 0x5A);
        EXPECT_EQ(UIMMI_GetAlertDuration(21), 30000u);

        UIMMI_StartRepeatTimer();
        for (int i = 0; i < 1010; ++i) cyg_thread_delay(1);
        drvtest::RunCalls(OS_TASK_UIMMI_ENGINE);
        EXPECT_EQ(UIMMI_GetAlertRepeatsLeft(), 2);
        EXPECT_EQ(g_ind_on, std::vector<uint32_t>{80});
        for (int i = 0; i < 1010; ++i) cyg_thread_delay(1);
        drvtest::RunCalls(OS_TASK_UIMMI_ENGINE);
        EXPECT_EQ(UIMMI_GetAlertRepeatsLeft(), 1);
        for (int i = 0; i < 1010; ++i) cyg_thread_delay(1);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_UIMMI_ENGINE), 0u) << "no repeat with one left";

        UIMMI_EndAlertRepeat();
        EXPECT_EQ(UIMMI_GetStoredAlertType(), 0u);
    });
}

// A pending alert is re-delivered 2100 ms after a "now" request; a later
// request without "now" restarts a timer with less than 250 ms left for
// 250 ms.
TEST(RepeatedAlerts, RedeliveryAfter2100Ms) {
    OnEngine([] {
        UIMMI_SetAlertRepeatSettingForTest(2);
        const Bytes a = Alert(2);
        UIMMI_StoreAlertForRepeat(reinterpret_cast<const OS_Message*>(a.data()));
        ASSERT_EQ(UIMMI_GetStoredAlertType(), 20u);
        UIMMI_ScheduleRedelivery(1);
        for (int i = 0; i < 200; ++i) cyg_thread_delay(1);
        UIMMI_ScheduleRedelivery(0);  // 100 ms left: 250 ms from now
        for (int i = 0; i < 20; ++i) cyg_thread_delay(1);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_UIMMI_ENGINE), 0u) << "not at the first expiry";
        for (int i = 0; i < 10; ++i) cyg_thread_delay(1);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_UIMMI_ENGINE), 1u) << "re-delivered once";
        UIMMI_EndAlertRepeat();
        UIMMI_ScheduleRedelivery(1);
        for (int i = 0; i < 300; ++i) cyg_thread_delay(1);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_UIMMI_ENGINE), 0u) << "nothing pending after the end";
    });
}

}  // namespace

}  // namespace uimmi_output_notices_test
