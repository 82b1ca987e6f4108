// The radio view's record texts and steps as the displays read them: texts
// that the application side's reports leave in the record, the positions,
// the notices of the refusal and result steps, status-bar item 12, the
// active alert and the idle screen's call permission.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gui/gui_screen_manager.h"
#include "gui/gui_statusbar.h"
#include "mmi/uimmi_alerts.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_record_texts.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view.h"
#include "mmi/uimmi_view_steps.h"
#include "mmi/uimmi_view_update.h"
#include "mmi_screens/uiscr_call_allowed.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tests/drivers/driver_support.h"
#include "tests/mmi/ui_default_db.h"
#include "tests/mmi/uimmi_display_support.h"

namespace uimmi_record_texts_test {

namespace {

using displaytest::Bytes;

constexpr uint8_t kSlot = 2;
constexpr uint8_t kNode = 7;  // the node of slot 2

// A board with one conventional radio unit shown as record 0 (kind).
void OnRecord(const std::function<void()>& body, uint32_t kind = 0) {
    static const std::function<void()>* b;
    static uint32_t k;
    b = &body;
    k = kind;
    const auto r = displaytest::OnDisplay([] {
        UIMMI_RecordsResetForTest();
        UIMMI_ViewResetForTest();
        UIMMI_ViewStepsResetForTest();
        UIMMI_AlertsResetForTest();
        UIMMI_CallViewResetForTest();
        UIMMI_SetSystemType(k);
        UIMMI_AddRadioRecord(kSlot, k, 1);
        UIMMI_SelectRecord(0);
        (void)displaytest::SentToPers();
        (*b)();
        UIMMI_RecordsResetForTest();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

Bytes Message(uint16_t number, uint16_t length) {
    Bytes m(length, 0);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = length;
    h->number = number;
    h->kind = OS_MSG_KIND_HEAP_BUILT;
    m[8] = OS_GetLocalNodeId();
    m[10] = kNode;
    return m;
}

void PutText(Bytes& m, uint32_t at, const char* text) { std::memcpy(&m[at], text, std::strlen(text)); }

void Update(const Bytes& m) { UIMMI_UpdateRadioRecord(displaytest::AsMsg(m)); }

std::string Identity(bool (*get)(uint8_t, char*, uint32_t*)) {
    char b[UIMMI_IDENTITY_TEXT_BYTES] = "junk";
    uint32_t out = 99;
    const bool has = get(0, b, &out);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(has, b[0] != '\0');
    return b;
}

std::string Detail(bool (*get)(uint8_t, char*)) {
    char b[UIMMI_IDENTITY_TEXT_BYTES] = "junk";
    get(0, b);
    return b;
}

// The channel report (0x1C18) names the channel, the status report
// (0x1C46) the zone and the status text, 0x1C82 the stored number: the
// texts the main display shows come from the record.
TEST(RecordTexts, TheReportsFillTheTextsTheDisplaysRead) {
    OnRecord([] {
        Bytes c18 = Message(0x1C18, 180);
        PutText(c18, 25, "Channel 7");
        be::Put16(&c18[170], 0x4005);  // channel code A5
        Update(c18);
        Bytes c46 = Message(0x1C46, 144);
        PutText(c46, 35, "Ready");
        PutText(c46, 68, "North zone");
        Update(c46);
        UIMMI_RadioData& d = *UIMMI_GetRadioRecord(0)->data;
        std::strcpy(d.c82Text, "5551234");
        UIMMI_SetUnitName(0, "Unit A");
        UIMMI_SetIdentity(0, 0x0102, "Dispatch");

        EXPECT_EQ(Identity(UIMMI_GetRecordIdentityText1), "Dispatch");
        EXPECT_EQ(Identity(UIMMI_GetRecordIdentityText3), "Channel 7");
        EXPECT_EQ(Detail(UIMMI_GetRecordIdentityDetail2), "Unit A");
        EXPECT_EQ(Detail(UIMMI_GetRecordIdentityDetail3), "North zone");
        char b[40];
        EXPECT_EQ(UIMMI_GetRecordNumber(0, b, sizeof b), 1u);
        EXPECT_STREQ(b, "5551234");
        EXPECT_EQ(UIMMI_GetRecordNumber(0, b, 4), 1u);
        EXPECT_STREQ(b, "555") << "bounded by the caller's size";
        UIMMI_GetRecordStatusText(0, b, sizeof b);
        EXPECT_STREQ(b, "Ready");
        UIMMI_FormatRecordChannelText(0, b, sizeof b, 0);
        EXPECT_STREQ(b, "A5");
        UIMMI_FormatRecordChannelText(0, b, sizeof b, 0x8123);
        EXPECT_STREQ(b, "B291") << "a given code wins";
        EXPECT_FALSE(UIMMI_GetRecordDisplayText(0, b, sizeof b, nullptr)) << "no selection";
        UIMMI_SetSelection(0, 1, "Group 1", 12);
        EXPECT_TRUE(UIMMI_GetRecordDisplayText(0, b, sizeof b, nullptr));
        EXPECT_STREQ(b, "Group 1");
        EXPECT_EQ(UIMMI_GetOtherRecordIndex(), 1u);
    });
}

TEST(RecordTexts, ChannelCodes) {
    struct Case {
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {{0, "0"}, {4095, "4095"}, {0x4000, "A0"}, {0x4FFF, "A4095"},
                          {0x8010, "B16"}, {0x5001, "X1"}, {0x9FFF, "X4095"}};
    for (const Case& c : cases) {
        char b[8];
        EXPECT_EQ(UIMMI_FormatChannelCode(c.code, b, sizeof b), std::strlen(c.text)) << c.code;
        EXPECT_STREQ(b, c.text) << c.code;
    }
}

// Without any record, or for a record without a data block, the texts
// are empty and nothing stops.
TEST(RecordTexts, NoRecordOrAnotherModeGivesEmptyTexts) {
    OnRecord([] {
        char b[UIMMI_IDENTITY_TEXT_BYTES] = "junk";
        EXPECT_FALSE(UIMMI_GetRecordIdentityText1(1, b, nullptr)) << "no record 1";
        EXPECT_STREQ(b, "");
        EXPECT_EQ(UIMMI_GetRecordNumber(1, b, sizeof b), 0u);
        EXPECT_STREQ(UIMMI_GetRecordPositionName(1, 0), "");
        EXPECT_EQ(UIMMI_GetRecordFlagWord(1), 0u);
        UIMMI_GetRadioRecord(0)->mode = 3;  // a unit without a data block
        UIMMI_GetRadioRecord(0)->data = nullptr;
        EXPECT_FALSE(UIMMI_GetRecordIdentityText3(0, b, nullptr));
        EXPECT_STREQ(b, "");
    });
}

// The positions are the record's list entries (0x1D5F): names, labels,
// kinds, the current position and its flag; position 6 is UI text 930.
TEST(RecordTexts, PositionsAreTheRecordsListEntries) {
    OnRecord([] {
        UIMMI_RadioData& d = *UIMMI_GetRadioRecord(0)->data;
        std::strcpy(d.listEntries[2].text, "Depot");
        std::strcpy(d.listEntries[2].shownText, "DEP");
        d.entryKind[2] = 5;
        d.activeEntry = 2;
        d.d5fKind6 = 1;
        EXPECT_STREQ(UIMMI_GetRecordPositionName(0, 2), "Depot");
        EXPECT_STREQ(UIMMI_GetRecordPositionLabel(0, 2), "DEP");
        EXPECT_STREQ(UIMMI_GetRecordPositionName(0, 4), "");
        EXPECT_STRNE(UIMMI_GetRecordPositionName(0, 6), "");
        EXPECT_EQ(UIMMI_GetRecordPositionKind(0, 2), 5u);
        EXPECT_EQ(UIMMI_GetRecordCurrentPosition(0), 2u);
        EXPECT_EQ(UIMMI_HasRecordExtraPosition(0), 1u);
        EXPECT_EQ(UIMMI_IsRecordPositionFlagSet(0), 0u);
        d.entryFlagA[2] = 1;
        EXPECT_EQ(UIMMI_IsRecordPositionFlagSet(0), 1u);
    });
}

TEST(ViewSteps, RefusalNoticeTexts) {
    struct Case {
        uint32_t reason, text;
    };
    const Case cases[] = {{1, 140}, {5, 140}, {2, 178}, {4, 178}, {7, 178}, {6, 131},
                          {10, 22}, {3, 0},   {0, 381}, {8, 381}, {99, 381}};
    for (const Case& c : cases) EXPECT_EQ(UIMMI_RefusalNoticeText(c.reason), c.text) << c.reason;
}

// Status-bar item 12 is shown and removed again; removing an absent item
// changes nothing.
TEST(ViewSteps, StatusBarItem12ShowsAndGoes) {
    uidbtest::DefaultUi ui;
    OnRecord([] {
        drvtest::ResetDisplayState();
        displaytest::OpenQueue(OS_TASK_BUSY_BEE);  // the frame pushes are deferred there
        GUI_ScreenManagerResetForTest();
        ASSERT_EQ(GUI_Init(6), 1);  // the idle screen with its status bar
        UIMMI_SetStatusBarItem12(0);
        EXPECT_EQ(GUI_StatusIconExists(12), 0);
        UIMMI_SetStatusBarItem12(1);
        EXPECT_NE(GUI_StatusIconExists(12), 0);
        UIMMI_SetStatusBarItem12(0);
        EXPECT_EQ(GUI_StatusIconExists(12), 0);
        GUI_Shutdown(0);
        GUI_StatusBarResetForTest();
        GUI_ScreenManagerResetForTest();
    });
}

// The active alert is the raised alert notice while marked; the prompt's
// alert is it once the mark is gone; the cleared notice gives neither.
TEST(ViewSteps, ActiveAndPromptAlertFollowTheAlertNotices) {
    OnRecord([] {
        uint32_t value = 7;
        EXPECT_EQ(UIMMI_GetActiveAlert(&value), 0u);
        EXPECT_EQ(value, 0u);
        UIMMI_HandleAlertCode(10, 1);
        EXPECT_EQ(UIMMI_GetActiveAlert(&value), 839u);
        EXPECT_EQ(value, 191u) << "the alert's indication";
        EXPECT_EQ(UIMMI_GetPromptAlertText(), 0u) << "muted while marked";
        UIMMI_ClearActiveAlert();
        EXPECT_EQ(UIMMI_GetActiveAlert(nullptr), 0u);
        EXPECT_EQ(UIMMI_GetPromptAlertText(), 839u);
        UIMMI_HandleAlertCode(11, 1);
        EXPECT_EQ(UIMMI_GetPromptAlertText(), 0u);
    });
}

// Applying the shown record's call record gives the call view its state
// word; a hidden or absent record changes nothing.
TEST(ViewSteps, ApplyingTheRecordsCallRecordSetsTheCallState) {
    OnRecord([] {
        struct Case {
            uint32_t state;
            uint8_t five_or_six;
        };
        for (const Case& c : {Case{5, 1}, Case{6, 1}, Case{4, 0}, Case{7, 0}}) {
            API_CallRecord rec{};
            be::Put32(rec.raw + 16, c.state);
            std::memcpy(UIMMI_GetRadioRecord(0)->data->callRecord.raw, rec.raw, sizeof rec.raw);
            UIMMI_ApplyRecordCall(0);
            EXPECT_EQ(UIMMI_GetCallWord16(), c.state);
            EXPECT_EQ(UIMMI_IsCallState5or6(), c.five_or_six) << c.state;
        }
        UIMMI_ApplyRecordCall(1);
        EXPECT_EQ(UIMMI_GetCallWord16(), 7u);
    });
}

TEST(ViewSteps, CallAllowedUnlessEitherConditionHolds) {
    EXPECT_EQ(UISCR_IsCallAllowed(0, 0), 1u);
    EXPECT_EQ(UISCR_IsCallAllowed(1, 0), 0u);
    EXPECT_EQ(UISCR_IsCallAllowed(0, 1), 0u);
    EXPECT_EQ(UISCR_IsCallAllowed(1, 1), 0u);
}

}  // namespace

}  // namespace uimmi_record_texts_test
