// Message composition and sending: the destination entry's limits, the send
// requests 0x1D54 and 0x1D2D as the "PERS task" receives them, the
// confirmation pop-up by the record's mode, the results 0x1C48 and their
// pop-ups, the resend from the failure pop-up, and the editor's refusal
// when the dial-string composer refuses the text.
#include "mmi/display/uimmi_messages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "golden.h"
#include "gui/gui_open.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_texteditor.h"
#include "mmi/uimmi_requests.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"

#include "gui/gui_popup.h"
#include "mmi/uimmi_dial.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_view.h"
#include "system/be_bytes.h"
#include "system/syserr.h"
#include "tests/mmi/uimmi_display_support.h"

namespace uimmi_messages_test {

namespace {

using displaytest::Bytes;

// Runs a test body on the display side through OnDisplay, with the message state reset first. The
// lambda handed to OnDisplay captures nothing, so the body is parked in a function-local static
// that the lambda can name without a capture. That leaves room for one body at a time: a nested
// call would replace the function object that is still running.
void OnMessages(std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    const auto r = displaytest::OnDisplay([] {
        // Two tests call this helper once per case in a loop, so the resets stand here and not in
        // the tests; a kept send or a counted pop-up request from one case must not reach the
        // next.
        UIMMI_MessagesResetForTest();
        UIMMI_IndReqResetForTest();
        UIMMI_DialResetForTest();
        UIMMI_RecordModeSetForTest(0);
        GUI_PopupRequestResetForTest();
        b();
        // Bodies may switch to mode 2. A failed ASSERT returns from the body alone, so this
        // restore still runs after it.
        UIMMI_RecordModeSetForTest(0);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code;
}

// Filters the messages sent to the PERS task by number. The tests rely on SentToPers handing a
// message over once: a second call sees just what was sent after the first. Messages with other
// numbers are dropped by the same call, so asking for one number loses the rest.
std::vector<Bytes> Sent(uint16_t number) {
    std::vector<Bytes> out;
    for (Bytes& m : displaytest::SentToPers()) {
        if (displaytest::Number(m) == number) out.push_back(m);
    }
    return out;
}

// Calls an editor callback directly, with no window, as if the user had accepted the text. The out
// byte is discarded because the tests judge by the return value: 0 when the entry is taken, 1 when
// it is refused and the editor stays.
uint32_t Accept(uint32_t (*callback)(Pw_Window*, const char*, uint8_t, uint8_t, uint8_t, uint32_t, uint8_t*),
                const char* text) {
    uint8_t out = 0;
    return callback(nullptr, text, 0, 0, 0, 1, &out);
}

// A 0x1C48 result for the sending pop-up.
Bytes Result(uint32_t result, uint32_t reason) {
    // The buffer starts zeroed, so bytes not written below read as 0. Header fields go through the
    // struct, while the payload words are stored most significant byte first: result 5 with reason
    // 4 gives 00 00 00 05 at offset 16 and 00 00 00 04 at offset 20.
    Bytes m(28 + UIMMI_SEND_RESULT_BYTES, 0);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = static_cast<uint16_t>(m.size());
    h->number = UIMMI_MSG_SEND_RESULT;
    be::Put32(m.data() + 12, 1);
    be::Put32(m.data() + 16, result);
    be::Put32(m.data() + 20, reason);
    return m;
}

// Checks both sides of the limit: 16776415 is the highest number accepted and 16776416 the first
// refused.
TEST(Messages, NumericDestinationLimit) {
    OnMessages([] {
        UIMMI_SetStatusText("Back at six");
        EXPECT_EQ(Accept(UIMMI_OnAddressEntryEvent, "16776415"), 0u);
        auto sent = Sent(UIMMI_MSG_TEXT_SEND);
        ASSERT_EQ(sent.size(), 1u);
        const Bytes& m = sent[0];
        ASSERT_EQ(m.size(), UIMMI_TEXT_SEND_BYTES);
        EXPECT_EQ(be::Get32(m.data() + 16), 2u) << "destination kind: the number";
        EXPECT_EQ(be::Get32(m.data() + 20), 16776415u);
        // "Back at six" has 11 characters. The text is then read from offset 28 up to its zero
        // byte, so the comparison also fails if the terminator is missing or misplaced.
        EXPECT_EQ(be::Get16(m.data() + 24), 11u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data() + 28)), "Back at six");
        EXPECT_EQ(m[8], OS_GetLocalNodeId());

        // Forgets earlier requests, so that the pop-up examined below must come from the refused
        // number.
        GUI_PopupRequestResetForTest();
        EXPECT_EQ(Accept(UIMMI_OnAddressEntryEvent, "16776416"), 1u) << "refused: the editor stays";
        EXPECT_TRUE(Sent(UIMMI_MSG_TEXT_SEND).empty());
        ASSERT_NE(GUI_LastPopupRequestForTest(), nullptr);
        EXPECT_EQ(GUI_LastPopupRequestForTest()->text_id, 331u);
    });
}

// The request goes out in both modes tried; the mode decides just whether the pop-up is requested
// as well.
TEST(Messages, ConfirmationPopupOnlyInRecordMode0) {
    for (uint32_t mode : {0u, 2u}) {
        OnMessages([mode] {
            UIMMI_RecordModeSetForTest(mode);
            UIMMI_SetStatusText("Hello");
            UIMMI_SendTextMessage(0x0102, 1, 0);
            auto sent = Sent(UIMMI_MSG_TEXT_SEND);
            ASSERT_EQ(sent.size(), 1u) << mode;
            // The two bytes differ, so a swapped byte order would read as 0x0201 and fail.
            EXPECT_EQ(be::Get16(sent[0].data() + 12), 0x0102);
            EXPECT_EQ(be::Get32(sent[0].data() + 16), 1u);
            EXPECT_EQ(UIMMI_MessagesKeptKind(), UIMMI_SEND_TEXT);
            if (mode == 0) {
                ASSERT_EQ(GUI_PopupRequestCountForTest(), 1u);
                EXPECT_EQ(GUI_LastPopupRequestForTest()->text_id, 90u);
                EXPECT_STREQ(GUI_LastPopupRequestForTest()->texts[0], UIMMI_MessagesKeptLabel());
                EXPECT_EQ(GUI_LastPopupRequestForTest()->callback, UIMMI_OnSendConfirmKey);
            } else {
                EXPECT_EQ(GUI_PopupRequestCountForTest(), 0u) << "sent without the confirmation";
            }
        });
    }
}

TEST(Messages, StatusSendImageAndWrongArguments) {
    OnMessages([] {
        UIMMI_RecordModeSetForTest(2);
        UIMMI_SetStatusText("Ready");
        // The arguments share no byte value, which makes a mixed-up field visible. They do not
        // land in call order: the first goes to offset 20, the second to 12 and the third to 16.
        UIMMI_SendStatusMessage(0x0203, 0x0405, 0x06070809);
        auto sent = Sent(UIMMI_MSG_STATUS_SEND);
        ASSERT_EQ(sent.size(), 1u);
        const Bytes& m = sent[0];
        ASSERT_EQ(m.size(), UIMMI_STATUS_SEND_BYTES);
        EXPECT_EQ(be::Get16(m.data() + 12), 0x0405);
        EXPECT_EQ(be::Get32(m.data() + 16), 0x06070809u);
        EXPECT_EQ(be::Get16(m.data() + 20), 0x0203);
        EXPECT_EQ(be::Get16(m.data() + 22), 5u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data() + 24)), "Ready");

        // Drops the send kept by the status message above; otherwise the resend request below
        // would find something to repeat.
        UIMMI_MessagesResetForTest();
        SYSERR_ResetForTest();
        // A missing request is reported as 794 with the send kind as its detail, and nothing is
        // sent.
        UIMMI_StartMessageSend(UIMMI_SEND_TEXT, nullptr, "x");
        EXPECT_EQ(drvtest::ReportsOf(794, UIMMI_SEND_TEXT), 1u);
        UIMMI_StartMessageSend(UIMMI_SEND_AGAIN, nullptr, nullptr);
        EXPECT_EQ(drvtest::ReportsOf(785, 0), 1u) << "no kept send";
        EXPECT_TRUE(displaytest::SentToPers().empty());
    });
}

TEST(Messages, ResultsShowTheirPopups) {
    struct Case {
        uint32_t result, reason;
        uint32_t text;  // pop-up text, 0 none
        bool retry;     // with the failure callback
        uint32_t report;
    };
    // For result 5 the reason picks the outcome: 1, 4 and 6 offer a retry, 8 and 10 show a pop-up
    // without one, 0 is reported as 654 and 11 passes silently. Result 0 is reported as 616.
    const Case cases[] = {
        {3, 0, 158, false, 0},  {4, 0, 874, false, 0},  {5, 1, 870, true, 0},  {5, 4, 132, true, 0},
        {5, 6, 870, true, 0},   {5, 8, 883, false, 0},  {5, 10, 688, false, 0}, {5, 0, 0, false, 654},
        {0, 0, 0, false, 616},  {5, 11, 0, false, 0},
    };
    for (const Case& c : cases) {
        OnMessages([&c] {
            const Bytes m = Result(c.result, c.reason);
            // The event counts as handled, with return value 1, even where no pop-up follows.
            EXPECT_EQ(UIMMI_OnSendResultEvent(nullptr, reinterpret_cast<const OS_Message*>(m.data())), 1u);
            if (c.text == 0) {
                EXPECT_EQ(GUI_PopupRequestCountForTest(), 0u) << c.result << "/" << c.reason;
            } else {
                ASSERT_EQ(GUI_PopupRequestCountForTest(), 1u) << c.result << "/" << c.reason;
                EXPECT_EQ(GUI_LastPopupRequestForTest()->text_id, c.text) << c.result << "/" << c.reason;
                // Compares two booleans, so a failure callback on a pop-up that should not offer a
                // retry fails as well as a missing one.
                EXPECT_EQ(GUI_LastPopupRequestForTest()->callback == UIMMI_OnSendFailureKey, c.retry)
                    << c.result << "/" << c.reason;
            }
            if (c.report != 0) {
                EXPECT_EQ(drvtest::ReportsOf(c.report, 0), 1u);
            }
        });
    }
}

TEST(Messages, FailurePopupKey1Resends) {
    OnMessages([] {
        UIMMI_RecordModeSetForTest(2);
        UIMMI_SetStatusText("Again");
        UIMMI_SendTextMessage(7, 0, 0);
        // Taking the first request out of the queue here means the one found after the key press
        // can only be the resend.
        const auto first = Sent(UIMMI_MSG_TEXT_SEND);
        ASSERT_EQ(first.size(), 1u);
        uint8_t out = 0;
        UIMMI_OnSendFailureKey(nullptr, GUI_POPUP_EV_KEY14, &out);
        EXPECT_EQ(out, 1);
        const auto again = Sent(UIMMI_MSG_TEXT_SEND);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0], first[0]) << "the kept request goes out again";
        // Cleared so that the 0xFF below must have been written by this second key.
        out = 0;
        EXPECT_EQ(UIMMI_OnSendFailureKey(nullptr, GUI_POPUP_EV_KEY13, &out), 1u);
        EXPECT_EQ(out, 0xFF);
    });
}

TEST(Messages, EditorStaysWhenTheDialComposerRefuses) {
    OnMessages([] {
        // 100 digits of an earlier entry leave no room for "*2*", the text
        // and "*" (137 characters in all).
        ASSERT_TRUE(UIMMI_BeginDialEntry(1));
        const std::string digits(100, '1');
        ASSERT_TRUE(UIMMI_ComposeDialString(digits.c_str(), static_cast<uint8_t>(digits.size())));
        // Starting the second entry does not discard the digits composed before. The 40 characters
        // would then make 100 + 3 + 40 + 1 = 144, above 137.
        ASSERT_TRUE(UIMMI_BeginDialEntry(5));
        const std::string text(40, 'a');
        EXPECT_EQ(Accept(UIMMI_OnMessageEditorEvent, text.c_str()), 1u);
        char kept[64];
        UIMMI_CopyStatusText(kept, sizeof kept);
        EXPECT_EQ(std::string(kept), text) << "the editor text became the status text";
        EXPECT_TRUE(Sent(UIMMI_MSG_TEXT_SEND).empty());
    });
}

// ---- on the started GUI with the default configuration's texts

class MessagesOnGui : public dbtest::DbFixture {
protected:
    // The base fixture is set up before the database image is loaded. A failed ASSERT here keeps
    // the test body from running, so the screens are not opened without their texts.
    void SetUp() override {
        dbtest::DbFixture::SetUp();
        std::ifstream f(std::string(RADIO_TESTS_DIR) + "/../../tools/codeplug/default.cfg");
        std::stringstream text;
        text << f.rdbuf();
        codeplug::Config config;
        std::vector<std::string> errors;
        ASSERT_TRUE(codeplug::ParseConfig(text.str(), codeplug::BuiltInSchema(), config, errors))
            << (errors.empty() ? "" : errors[0]);
        ASSERT_TRUE(Load(2, codeplug::ConfigDatabaseImage(config, 2)));
    }
};

// The pop-up requests posted to the engine task, handed to the screens.
void DeliverPopupRequests() {
    // The requests are copied first and delivered after the queue has been walked, so whatever a
    // delivery posts cannot disturb the walk.
    std::vector<Bytes> requests;
    drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&requests](OS_Message* m) {
        const auto* b = reinterpret_cast<const uint8_t*>(m);
        if (m->number == 0x8023) requests.emplace_back(b, b + m->length);
    });
    for (const Bytes& r : requests) GUI_DeliverSignal(r.data());
}

TEST_F(MessagesOnGui, SendingPopup361FollowsTheResults) {
    OnMessages([] {
        GUI_ScreenManagerResetForTest();
        UIMMI_RequestsResetForTest();
        displaytest::OpenQueue(OS_TASK_BUSY_BEE);
        ASSERT_EQ(GUI_Init(6), 1);
        UIMMI_SetStatusText("Back at six");
        // The temporary vector dies at the end of this statement, so nothing later may depend on
        // the request pointer. Record mode 0 is in force, hence the confirmation is requested.
        UIMMI_StartMessageSend(UIMMI_SEND_TEXT, std::vector<uint8_t>(UIMMI_TEXT_SEND_BYTES, 0).data(), "Base 12");
        // Starting the send merely posts the pop-up request; without this delivery there would be
        // no pop-up to fetch below.
        DeliverPopupRequests();
        Pw_Window* popup = GUI_GetActiveWidget();
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(GUI_GetWidgetNodeId(popup), 361u) << "the confirmation became the sending pop-up";
        // Draws the pop-up into the frame before it is compared with the stored picture.
        GUI_ServiceDisplayUpdate(1);
        EXPECT_TRUE(golden::Matches(golden::FromBytes(HAL_GetFrameDescriptor()->frame), "send_popup_361"));
        // A result reaches the pop-up through the window system.
        GUI_PopupRequestResetForTest();
        const Bytes sent = Result(3, 0);
        GUI_DeliverSignal(sent.data());
        EXPECT_EQ(GUI_LastPopupTextForTest(), 158u);
        GUI_Shutdown(0);
    });
}

TEST_F(MessagesOnGui, MenuNodesOpenTheMessageEditor) {
    OnMessages([] {
        GUI_ScreenManagerResetForTest();
        UIMMI_RequestsResetForTest();
        displaytest::OpenQueue(OS_TASK_BUSY_BEE);
        ASSERT_EQ(GUI_Init(6), 1);
        // Saved before the loop because nodes 162 and 357 are expected to open with this text,
        // while 358 must stay empty despite it.
        UIMMI_SaveTemplateText("See you at 5");
        struct Case {
            uint32_t node;
            const char* text;  // the template (prefill 1) or empty
            uint32_t value;
        };
        const Case cases[] = {{162, "See you at 5", 2}, {357, "See you at 5", 5}, {358, "", 5}};
        for (const Case& c : cases) {
            GUI_OpenScreenDefault(nullptr, c.node, 0);
            Pw_Window* editor = GUI_GetActiveWidget();
            ASSERT_EQ(GUI_GetWidgetNodeId(editor), c.node);
            char text[64];
            GUI_GetEditorText(editor, text, sizeof text);
            EXPECT_STREQ(text, c.text) << c.node;
            EXPECT_EQ(GUI_EditorGetValue(editor), c.value) << c.node;
            // Closed before the next node is opened, so that one case's editor does not linger
            // under the next.
            GUI_CloseWindow(editor);
        }
        GUI_Shutdown(0);
    });
}

TEST_F(MessagesOnGui, AddressEntryTakesEightDigitsUnderReason64) {
    OnMessages([] {
        GUI_ScreenManagerResetForTest();
        UIMMI_RequestsResetForTest();
        displaytest::OpenQueue(OS_TASK_BUSY_BEE);
        ASSERT_EQ(GUI_Init(6), 1);
        UIMMI_OpenAddressEntry(0);
        Pw_Window* editor = GUI_GetActiveWidget();
        ASSERT_EQ(GUI_GetWidgetNodeId(editor), 189u);
        // The cast holds for a text editor's record, which is why the node is asserted first.
        const auto* r = reinterpret_cast<const GUI_TextEditorRecord*>(GUI_GetWindowRecord(editor));
        EXPECT_EQ(r->entry_mode, 0u) << "digits";
        EXPECT_EQ(r->capacity, UIMMI_ADDRESS_MAX + 1);
        // Masking with 64 tests bit 6 alone, so other reasons being set would not matter.
        EXPECT_EQ(UIMMI_GetReasonMask() & 64u, 64u);
        // Closed explicitly, ahead of GUI_Shutdown, to show that closing the editor itself clears
        // the reason.
        GUI_CloseWindow(editor);
        EXPECT_EQ(UIMMI_GetReasonMask() & 64u, 0u) << "cleared with the editor";
        GUI_Shutdown(0);
    });
}

}  // namespace

}  // namespace uimmi_messages_test
