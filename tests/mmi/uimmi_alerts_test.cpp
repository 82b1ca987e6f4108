// Alert and feature states: the escalating alert with its delay option, the
// timed state resuming its remaining time and staying off after expiry, the
// alert notice rows, the feature's result and state handling, the remote UI
// actions and the confirmation's held request.
#include <gtest/gtest.h>

#include <cyg/kernel/kapi.h>

#include <string>
#include <vector>

#include "gui/gui_statusbar.h"
#include "gui/gui_popup.h"
#include "mmi/standin_opts_links.h"
#include "mmi/uimmi_alerts.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_keytiming.h"
#include "mmi/uimmi_view.h"
#include "system/be_bytes.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/mmi/indreq_support.h"
#include "tests/mmi/ui_db_support.h"
#include "tests/mmi/uimmi_switch_support.h"

namespace uimmi_alerts_test {

namespace {

using namespace switchtest;

void OnAlerts(std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    OnView(0, [] {
        UIMMI_AlertsResetForTest();
        UIMMI_IndReqResetForTest();
        UIMMI_IndicationsResetForTest();  // the LED requests live in the test's heap
        STANDIN_OptsResetAnswers();
        STANDIN_Reset();
        b();
        UIMMI_AlertsResetForTest();
        UIMMI_IndReqResetForTest();
        UIMMI_IndicationsResetForTest();  // the LED requests live in the test's heap
        STANDIN_OptsResetAnswers();
    });
}

// Virtual time in kernel ticks; the tests take the engine's queue.
void RunFor(unsigned ms) {
    for (unsigned t = 0; t < ms; t += 10) cyg_thread_delay(1);
}

struct Event {
    uint16_t number;
    uint8_t arg;
    bool operator==(const Event&) const = default;
};

// The engine events queued since the last call (the indication requests'
// call-messages are run on the way).
std::vector<Event> EngineEvents() {
    std::vector<Event> out;
    drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&out](OS_Message* m) {
        // the status bar's refresh requests are not the alerts' events
        if (m->number == GUI_MSG_STATUS_REFRESH) return;
        out.push_back(Event{m->number, reinterpret_cast<const uint8_t*>(m)[8]});
    });
    return out;
}

bool Has(const std::vector<Event>& events, uint16_t number) {
    for (const Event& e : events) {
        if (e.number == number) return true;
    }
    return false;
}

// Before escalation, state 1 switches 145 on quietly; once escalated (the
// delay passed) it is switched on with its function and the engine hears
// 0x800B (0). With a delay of 0 the alert never escalates.
TEST(UiAlerts, EscalationChangesHowState1Ends) {
    struct Case {
        const char* name;
        uint32_t delay;
        bool escalate;
        const char* indications;  // state 1 entered after the wait
        std::vector<Event> events;
    } const cases[] = {
        {"before escalation", 2, false, "+145q", {}},
        {"escalated", 2, true, "+145", {{UIMMI_EV_ALERT, 0}}},
        {"delay 0 never escalates", 0, true, "+145q", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnAlerts([&c] {
            const uidbtest::UiDatabase db({{0x26404, {32, c.delay}}});
            {
                indreqtest::Recording rec;
                UIMMI_SetAlertState(1);
                EXPECT_EQ(rec.Indications(), "-145q -146q +143q");
            }
            EngineEvents();
            if (c.escalate) {
                RunFor(2100);
                const std::vector<Event> timer = EngineEvents();
                EXPECT_EQ(Has(timer, UIMMI_EV_ALERT_TIMER), c.delay != 0);
                if (Has(timer, UIMMI_EV_ALERT_TIMER)) {
                    indreqtest::Recording rec;
                    UIMMI_AlertTimerStep();
                    EXPECT_EQ(rec.Indications(), "+143");
                    EXPECT_EQ(UIMMI_GetAlertPhase(), 2u);
                    EXPECT_EQ(EngineEvents(), (std::vector<Event>{{UIMMI_EV_ALERT, 1}}));
                }
            }
            indreqtest::Recording rec;
            UIMMI_SetAlertState(0);
            EXPECT_EQ(rec.Indications(), c.indications);
            EXPECT_EQ(EngineEvents(), c.events);
            EXPECT_EQ(UIMMI_GetAlertPhase(), 0u);
            UIMMI_SetAlertState(0);
            EXPECT_EQ(rec.Indications(), c.indications) << "already in state 1";
        });
    }
}

// The repeat phase signals every 8 s only while the view is idle; state 3
// after escalation switches 146 on with its function.
TEST(UiAlerts, RepeatPhaseAndState3) {
    OnAlerts([] {
        const uidbtest::UiDatabase db({{0x26404, {32, 1}}});
        UIMMI_SetAlertState(1);
        RunFor(1100);
        ASSERT_TRUE(Has(EngineEvents(), UIMMI_EV_ALERT_TIMER));
        UIMMI_AlertTimerStep();
        EngineEvents();
        RunFor(8100);
        ASSERT_TRUE(Has(EngineEvents(), UIMMI_EV_ALERT_TIMER)) << "the 8 s repeat";
        indreqtest::Recording rec;
        UIMMI_AlertTimerStep();  // the view is idle at power-on
        EXPECT_EQ(rec.Indications(), "+144");
        EXPECT_EQ(EngineEvents(), (std::vector<Event>{{UIMMI_EV_ALERT, 1}}));
        rec.Clear();
        UIMMI_SetAlertState(2);
        EXPECT_EQ(rec.Indications(), "-145q +146");
        EXPECT_EQ(EngineEvents(), (std::vector<Event>{{UIMMI_EV_ALERT, 0}}));
        EXPECT_EQ(UIMMI_GetAlertState(), 3u);
    });
}

// A timed state entered again while its timer runs resumes the remaining
// time; after it expired, mode 1 does nothing until enabled again.
TEST(UiAlerts, TimedStateResumesAndStaysOffAfterExpiry) {
    OnAlerts([] {
        const uidbtest::UiDatabase db({{0x22638, {32, 10}}});
        {
            indreqtest::Recording rec;
            UIMMI_SetTimedState(1);
            EXPECT_EQ(rec.Indications(), "-82 -169q -168q +169");
        }
        EXPECT_EQ(UIMMI_IsTimedStateActive(), 1u);
        RunFor(4000);
        UIMMI_SetTimedState(1);  // re-entered at 4 s: 6 s remain
        RunFor(5500);
        EngineEvents();
        EXPECT_EQ(UIMMI_IsTimedStateActive(), 1u) << "not yet at 9.5 s";
        RunFor(700);
        indreqtest::Recording rec;
        EngineEvents();  // the expiry's call-message
        EXPECT_EQ(UIMMI_IsTimedStateActive(), 0u) << "expired 6 s after re-entry";
        EXPECT_NE(rec.Indications().find("+169q"), std::string::npos) << "shown as expired";

        rec.Clear();
        UIMMI_SetTimedState(1);
        EXPECT_EQ(UIMMI_IsTimedStateActive(), 0u) << "disabled after expiry";
        EXPECT_EQ(rec.Indications().find("+169"), std::string::npos);
        UIMMI_EnableTimedState();
        UIMMI_SetTimedState(1);
        EXPECT_EQ(UIMMI_IsTimedStateActive(), 1u);
        STANDIN_OptsSetAnswer("UISCR_GetTimedStateMode", 3);
        rec.Clear();
        UIMMI_SetTimedState(2);
        EXPECT_EQ(rec.Indications(), "-82 -169q -168q +168q") << "screen mode 3 shows 168";
    });
}

// Codes 10 and 11 raise and clear row 0 whatever the other rows do; a
// deferred raise marks only the first row; the pop-up's answers.
TEST(UiAlerts, AlertNoticeRows) {
    OnAlerts([] {
        UIMMI_HandleAlertCode(7, 1);   // row 1 raised, marked
        UIMMI_HandleAlertCode(13, 1);  // row 2 raised, not marked (row 1 is)
        EXPECT_EQ(UIMMI_GetAlertNoticeText(), 0u) << "row 1 is marked";
        uint32_t ind = 0;
        EXPECT_EQ(UIMMI_GetMarkedAlert(&ind), 676u);
        EXPECT_EQ(ind, 189u);

        UIMMI_HandleAlertCode(10, 1);  // row 0 raised
        EXPECT_EQ(UIMMI_GetMarkedAlert(&ind), 839u) << "row 0 comes first";
        UIMMI_ClearAlertMarks();
        EXPECT_EQ(UIMMI_GetAlertNoticeText(), 839u);
        UIMMI_HandleAlertCode(11, 0);  // row 0 cleared
        EXPECT_EQ(UIMMI_GetAlertNoticeText(), 676u);
        UIMMI_HandleAlertCode(8, 0);
        UIMMI_HandleAlertCode(14, 0);
        EXPECT_EQ(UIMMI_GetAlertNoticeText(), 0u) << "nothing raised";

        indreqtest::Recording rec;
        const uint32_t requests = GUI_PopupRequestCountForTest();
        UIMMI_HandleAlertCode(10, 0);
        EXPECT_EQ(rec.Indications(), "+191");
        EXPECT_EQ(GUI_PopupRequestCountForTest() - requests, 1u);
        EXPECT_EQ(GUI_LastPopupRequestForTest()->callback, &UIMMI_AlertPopupResult);
        rec.Clear();
        uint8_t out = 9;
        EXPECT_EQ(UIMMI_AlertPopupResult(nullptr, 8, &out), 3u);
        EXPECT_EQ(rec.Indications(), "-191") << "the shown row's indication goes off";
        EXPECT_EQ(UIMMI_AlertPopupResult(nullptr, 2, &out), 6u);
        EXPECT_EQ(out, 1u);
        EXPECT_EQ(UIMMI_AlertPopupResult(nullptr, 12, &out), 3u);
        EXPECT_EQ(out, 0u);
        EXPECT_EQ(UIMMI_AlertPopupResult(nullptr, 5, nullptr), 0u);
    });
}

// The feature: results by availability, the state changes with their
// countdown and the toggle request.
TEST(UiAlerts, FeatureResultsStatesAndToggle) {
    OnAlerts([] {
        AddRecord(kSlotNode8, true);
        UIMMI_RadioData* d = DataOf(0);
        d->c63WordA = 2;  // available
        d->c63Byte = 1;
        Bytes r = Msg(0x1C60, 16, kNode8);
        {
            indreqtest::Recording rec;
            Put32(r, 12, 2);
            UIMMI_FeatureStateMessage(AsMsg(r));
            EXPECT_EQ(UIMMI_IsFeatureOn(), 1u);
            EXPECT_EQ(rec.Indications(), "+133");
            EXPECT_EQ(rec.LastText(), 305u);
            Put32(r, 12, 0);
            UIMMI_FeatureStateMessage(AsMsg(r));
            EXPECT_EQ(UIMMI_IsFeatureOn(), 0u);
            EXPECT_EQ(rec.Indications(), "+133 +132");
            EXPECT_EQ(rec.LastText(), 306u);
        }
        SentToPers();
        UIMMI_ToggleFeature();
        std::vector<Bytes> sent = SentToPers();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(perstest::Number(sent[0]), 0x1C5E);
        EXPECT_EQ(sent[0][12], 1u) << "asks for on";

        // States: 2 from 0 shows 130 and pop-up 307; 4 counts 3 values down.
        Bytes s = Msg(0x1C62, 16, kNode8);
        Bytes v = Msg(0x1C5F, 16, kNode8);
        STANDIN_Reset();
        const uint32_t popups = GUI_PopupRequestCountForTest();
        Put32(s, 12, 2);
        UIMMI_FeatureStateMessage(AsMsg(s));
        EXPECT_EQ(GUI_PopupRequestCountForTest() - popups, 1u);
        Put32(s, 12, 4);
        UIMMI_FeatureStateMessage(AsMsg(s));
        Bytes av = Msg(0x1C63, 16, kNode8);
        UIMMI_OnFeatureAvailability(AsMsg(av));
        Put32(r, 12, 1);
        UIMMI_FeatureStateMessage(AsMsg(r));
        EXPECT_EQ(UIMMI_IsModeConditionActive(), 0u) << "state 4 counting down";
        for (int i = 0; i < 3; ++i) {
            Put16(v, 12, static_cast<uint16_t>(100 + i));
            UIMMI_FeatureStateMessage(AsMsg(v));
        }
        EXPECT_EQ(GUI_PopupRequestCountForTest() - popups, 2u) << "pop-up 573 at the third value";
        EXPECT_EQ(GUI_LastPopupRequestForTest()->text_id, 573u);
        EXPECT_EQ(UIMMI_GetFeatureValue(), 102u);
        EXPECT_EQ(UIMMI_IsModeConditionActive(), 1u);
        const std::vector<Event> events = EngineEvents();
        EXPECT_TRUE(Has(events, UIMMI_EV_FEATURE_STATE));
    });
}

// Remote UI actions and confirmations.
TEST(UiAlerts, RemoteActionsAndConfirmation) {
    OnAlerts([] {
        AddRecord(kSlotNode8, true);
        UIMMI_SetPhase(2);
        STANDIN_Reset();
        UIMMI_KeyTimingResetForTest();
        Bytes a = Msg(0x1C9E, 20, kNode8);
        Put32(a, 12, 11);
        a[16] = 1;
        EXPECT_EQ(Dispatch(a), 1u) << "through the message switch";
        EXPECT_EQ(UIMMI_KeySlot(UIMMI_KeySlotOf(19)).key, 19u) << "virtual key 19 pressed";
        EXPECT_TRUE(UIMMI_IsKeyTiming(19));
        Put32(a, 12, 44);
        UIMMI_OnRemoteUiAction(AsMsg(a));
        EXPECT_FALSE(perstest::Reported(3223));
        Put32(a, 12, 99);
        UIMMI_OnRemoteUiAction(AsMsg(a));
        EXPECT_TRUE(perstest::Reported(3223));

        Bytes q = Msg(0x1D51, 32, kNode8);
        Put16(q, 12, 0x0102);
        Put32(q, 16, 94);
        q[20] = 7;
        Put32(q, 24, 0x11223344);
        Put32(q, 28, 0x55667788);
        UIMMI_IndReqResetForTest();
        UIMMI_IndicationsResetForTest();  // the LED requests live in the test's heap
        Dispatch(q);
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(5), 1u);
        SentToPers();
        UIMMI_SendConfirmation();
        std::vector<Bytes> sent = SentToPers();
        ASSERT_EQ(sent.size(), 1u);
        const Bytes& c = sent[0];
        ASSERT_EQ(c.size(), 32u);
        EXPECT_EQ(perstest::Number(c), 0x1D52);
        EXPECT_EQ(c[9], 4u);
        EXPECT_EQ(be::Get16(&c[12]), 0x0102u);
        EXPECT_EQ(be::Get32(&c[16]), 94u);
        EXPECT_EQ(c[20], 7u);
        EXPECT_EQ(be::Get32(&c[24]), 0x11223344u);
        EXPECT_EQ(be::Get32(&c[28]), 0x55667788u);

        // Another kind: refused and dropped; in phase 1 only indication 6.
        Put32(q, 16, 3);
        UIMMI_OnConfirmRequest(AsMsg(q));
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(195), 1u);
        UIMMI_SendConfirmation();
        EXPECT_TRUE(SentToPers().empty()) << "nothing held";
        UIMMI_SetPhase(1);
        UIMMI_OnConfirmRequest(AsMsg(q));
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(6), 1u);
        UIMMI_FilterResetForTest();
    });
}

}  // namespace

}  // namespace uimmi_alerts_test
