// The GUI toolkit's small services to the engine and the screens: the
// screen flags gate their menu nodes, the information line's text, the
// information-list steps, the entry action and the engine's option requests
// as the messages the "PERS task" receives, and the font handle of a style.
#include "gui/gui_engine_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_screen_services.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/mmi/uimmi_display_support.h"

namespace gui_engine_services_test {

namespace {

using displaytest::Bytes;

// Each flag answers from its own byte (A..F = 0..5).
TEST(GuiEngineServices, ScreenFlagsAnswerTheirOwnByte) {
    using Flag = uint8_t (*)(void);
    const Flag flags[GUI_SCREEN_FLAG_COUNT] = {GUI_ScreenFlagA, GUI_ScreenFlagB, GUI_ScreenFlagC,
                                               GUI_ScreenFlagD, GUI_ScreenFlagE, GUI_ScreenFlagF};
    for (uint32_t set = 0; set < GUI_SCREEN_FLAG_COUNT; ++set) {
        GUI_EngineServicesReset();
        GUI_SetScreenFlag(set, 1);
        for (uint32_t i = 0; i < GUI_SCREEN_FLAG_COUNT; ++i) {
            EXPECT_EQ(flags[i](), i == set ? 1u : 0u) << "set " << set << " read " << i;
        }
    }
    GUI_SetScreenFlag(GUI_SCREEN_FLAG_COUNT, 1);  // out of range: ignored
    GUI_EngineServicesReset();
    for (const Flag f : flags) EXPECT_EQ(f(), 0u);
}

// The information text comes from the line shown: first text, a blank and
// the second when there is one; empty without a line; cut to the buffer.
TEST(GuiEngineServices, InformationTextFollowsTheLineShown) {
    GUI_EngineServicesReset();
    char text[64] = "x";
    GUI_GetInfoText(text, sizeof text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(GUI_GetInfoLineRecord(), nullptr);

    struct Case {
        const char* text1;
        const char* text2;
        uint32_t size;
        const char* want;
    };
    const Case cases[] = {
        {"Depot", "", 64, "Depot"},
        {"Depot", "Gate 2", 64, "Depot Gate 2"},
        {"Depot", "Gate 2", 8, "Depot G"},
    };
    for (const Case& c : cases) {
        GUI_InfoLineRecord line{};
        std::strcpy(line.text1, c.text1);
        std::strcpy(line.text2, c.text2);
        GUI_SetInfoLineRecord(&line);
        ASSERT_NE(GUI_GetInfoLineRecord(), nullptr);
        GUI_GetInfoText(text, c.size);
        EXPECT_STREQ(text, c.want);
    }
    GUI_SetInfoLineRecord(nullptr);
    GUI_GetInfoText(text, sizeof text);
    EXPECT_STREQ(text, "");
}

// The first step makes a list active; the same list steps on; another list
// while one is active gives indication 6 and changes nothing; the end of
// the list frees the place. Each accepted step asks the status bar to
// refresh (0x8038).
TEST(GuiEngineServices, InformationListStepsOneListAtATime) {
    const auto r = displaytest::OnDisplay([] {
        GUI_EngineServicesReset();
        UIMMI_IndReqResetForTest();
        int32_t position = 0;
        EXPECT_EQ(GUI_GetActiveInfoList(&position), GUI_INFO_LIST_NONE);
        GUI_StepInfoList(nullptr, 45, 1, 256);
        GUI_StepInfoList(nullptr, 45, 1, 256);
        EXPECT_EQ(GUI_GetActiveInfoList(&position), 45u);
        EXPECT_EQ(position, 2);
        GUI_StepInfoList(nullptr, 46, -1, 0);
        EXPECT_EQ(GUI_GetActiveInfoList(&position), 45u);
        EXPECT_EQ(position, 2);
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(6), 1u);
        std::vector<uint16_t> events;
        drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&events](OS_Message* m) { events.push_back(m->number); });
        EXPECT_EQ(events, (std::vector<uint16_t>{0x8038, 0x8038}));
        GUI_EndInfoList();
        GUI_StepInfoList(nullptr, 46, -1, 0);
        EXPECT_EQ(GUI_GetActiveInfoList(&position), 46u);
        EXPECT_EQ(position, -1);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The widget layer's entry action is request 0x1C49 with an empty text; the
// engine's option request and option query are the feature request 0x1C5B
// and query 0x1C59.
TEST(GuiEngineServices, RequestsReachThePersTask) {
    const auto r = displaytest::OnDisplay([] {
        GUI_RequestEntryAction(0x1234, 7, 16, 3);
        UIMMI_RequestPersOption(11, 3, 2);
        UIMMI_RequestOptionValue(19);
        const std::vector<Bytes> sent = displaytest::SentToPers();
        ASSERT_EQ(sent.size(), 3u);
        const Bytes& entry = sent[0];
        EXPECT_EQ(displaytest::Number(entry), 0x1C49u);
        EXPECT_EQ(be::Get32(&entry[12]), 3u);
        EXPECT_EQ(be::Get32(&entry[16]), 16u);
        EXPECT_EQ(be::Get32(&entry[24]), 7u);
        EXPECT_EQ(be::Get16(&entry[28]), 0x1234u);
        EXPECT_EQ(entry[32], 0u) << "empty text";
        const Bytes& option = sent[1];
        EXPECT_EQ(displaytest::Number(option), 0x1C5Bu);
        EXPECT_EQ(be::Get32(&option[12]), 11u);
        EXPECT_EQ(be::Get32(&option[16]), 3u);
        EXPECT_EQ(option[20], 2u);
        const Bytes& query = sent[2];
        EXPECT_EQ(displaytest::Number(query), 0x1C59u);
        EXPECT_EQ(be::Get32(&query[12]), 19u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// A style below 36 is its own font handle; 36 or more is reported (622) and
// gives the default style. The displayed record is at its first position
// until its position moves; the setup flag is bit 7 of the second option
// byte.
TEST(GuiEngineServices, FontHandlesPositionsAndTheSetupFlag) {
    const auto r = displaytest::OnDisplay([] {
        EXPECT_EQ(UIMMI_GetFontForStyle(0), 0u);
        EXPECT_EQ(UIMMI_GetFontForStyle(35), 35u);
        EXPECT_EQ(drvtest::ReportsOf(622, 36), 0u);
        EXPECT_EQ(UIMMI_GetFontForStyle(36), 0u);
        EXPECT_EQ(drvtest::ReportsOf(622, 36), 1u);

        UIMMI_ScreenServicesReset();
        EXPECT_TRUE(UIMMI_IsRecordAtFirstPosition(0));
        UIMMI_SetRecordPosition(0, 3);
        EXPECT_FALSE(UIMMI_IsRecordAtFirstPosition(0));
        EXPECT_TRUE(UIMMI_IsRecordAtFirstPosition(1));
        UIMMI_SetRecordPosition(0, 4);  // out of range: kept at 3
        EXPECT_EQ(UIMMI_GetRecordPosition(0), 3u);
        UIMMI_ScreenServicesReset();

        GUI_EngineServicesReset();
        GUI_StoreSetupOptions(0xFF, 0x7F);
        EXPECT_EQ(GUI_IsSetupFlagSet(), 0);
        GUI_StoreSetupOptions(0x00, 0x80);
        EXPECT_EQ(GUI_IsSetupFlagSet(), 1);
        GUI_EngineServicesReset();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace gui_engine_services_test
