// Indication requests: fixed sets of indications switched on and off, with
// the notice pop-ups, status-bar icons and key-function indications of the
// features they stand for. Runs in the caller's task; the repeat timers'
// expiries come back to the "UIMMI_ENGINE task" as call-messages.
#include "mmi/uimmi_indreq.h"

#include "gui/gui_screen_manager.h"
#include "gui/gui_widgets.h"
#include "gui/gui_popup.h"
#include "mmi/standin_opts_links.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_dualview.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_msg_fields.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_triggers.h"
#include "mmi/uimmi_view.h"
#include "storage/db_image.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "mmi/uimmi_dial.h"

namespace {

constexpr uint32_t kUiDb = 2;
constexpr uint32_t kOptPendingNotice = 0x2260E;
// Raised by UIMMI_IndicationOff91 when database 2 is not loaded. UIMMI_NotifyText71Data meets the
// same condition without an error and takes its option as not set.
constexpr uint32_t kFatalNoUiDatabase = 1315;
constexpr uint32_t kErrUpdateWord = 3210;  // an update record's on/off word other than 0 and 1
constexpr uint32_t kRepeat56Ms = 3000;
constexpr uint32_t kRepeat58Ms = 2000;
constexpr uint32_t kTimed58Ms = 3500;
constexpr uint32_t kPopupNotice = 149;
constexpr uint32_t kNoticeMs = 2100;
constexpr uint32_t kIconAll = 7;  // a feature whose icon has no slot of its own: all slots re-evaluated
// Longest dial text UIMMI_DialFromRequest accepts. A longer one is refused with indication 6, not
// shortened.
constexpr uint32_t kDialTextMax = 137;
constexpr uint32_t kRecordTextMax = 128;
constexpr uint32_t kOptNoticeData = 0x25301;

// What these functions remember between calls. All-zero members and null timers are the start
// state, which is why the test reset can assign a fresh State, but only after it has deleted the
// timers.
struct State {
    // Armed by UIMMI_IndicationOnTimed56Repeat and by sub-kind 2 in UIMMI_Notify56Record.
    // UIMMI_IndicationOff91 uses it up to decide on the follow-up notice, and UIMMI_Notify60 drops
    // it.
    uint8_t pendingNotice = 0;
    // 1 from UIMMI_State56 until one of the other state functions runs. While it is 1,
    // UIMMI_Notify56Record withdraws indication 56 instead of giving its notice.
    uint8_t state56 = 0;
    // Records that UIMMI_Set54IfAllowed last ended with 54 on, so that UIMMI_Recheck54 can choose
    // between repeating the request and showing text 290.
    uint8_t remember54 = 0;
    uint8_t feature43 = 0;
    uint8_t flag194 = 0;
    // Both timers are created on first use. This one runs periodically and is ended by deleting
    // it; repeat58 is started again on each pass and is merely stopped, so its handle can be used
    // again.
    OS_Timer* repeat56 = nullptr;
    OS_Timer* repeat58 = nullptr;
};
State g;

// Counts of on-requests by id for the tests, and an observer of every request.
uint32_t g_onCount[UIMMI_INDICATION_COUNT + 1] = {};
UIMMI_IndReqObserver* g_observer = nullptr;

// Goes through the counting entry below rather than straight to UIMMI_SetIndication, so the tests
// also see the requests made inside this file.
void Set(uint8_t on, uint32_t id, uint32_t quiet) { UIMMI_RequestIndication(on, id, quiet); }
// quiet 0 lets the configured function run along with the LED; quiet 1 asks for the indication
// without its function.
void On(uint32_t id, uint32_t quiet = 0) { Set(1, id, quiet); }
void Off(uint32_t id, uint32_t quiet = 0) { Set(0, id, quiet); }
void Exclusive(uint8_t on, uint32_t id, uint32_t quiet) { UIMMI_RequestExclusiveIndication(on, id, quiet); }
void Text(uint32_t text) { GUI_PopupText(text); }
void Icon(uint32_t slot) { GUI_RequestStatusBarRefresh(slot); }
// The function number is separate from the indication id: feature 37, for example, drives function
// 1 and feature 49 drives function 5.
void Typed(bool on, uint32_t function, uint8_t node) {
    if (on) {
        UIMMI_SetTypedIndicationOn(function, node);
    } else {
        UIMMI_SetTypedIndicationOff(function, node);
    }
}
void Slot(bool on, uint32_t code) {
    if (on) {
        UIMMI_SetSlotIndicationOn(code);
    } else {
        UIMMI_SetSlotIndicationOff(code);
    }
}
// Prefers the node being shown. If there is none, the node id comes from the current record.
uint8_t CurrentNode() {
    uint8_t node = 0;
    if (!UIMMI_GetShownNode(&node)) node = UIMMI_GetRecordNodeId(UIMMI_GetCurrentRecordIndex());
    return node;
}

bool PhaseIs013() {
    const uint32_t p = UIMMI_GetPhase();
    return p == 0 || p == 1 || p == 3;
}

// Moves work from a timer expiry into the engine task. The payload has to be filled between
// allocation and sending; its zero word is a placeholder that the two repeat calls ignore.
void PostToEngine(OS_CallFunction* fn) {
    void* p = OS_AllocCallMsg(OS_TASK_UIMMI_ENGINE, fn, sizeof(uint32_t));
    *static_cast<uint32_t*>(p) = 0;
    OS_SendCallMsg(OS_TASK_UIMMI_ENGINE);
}

void Repeat56Call(void*) { On(56); }
void Repeat56Expired(void) { PostToEngine(Repeat56Call); }
// Re-enters the same function that started the timer, so each pass decides for itself whether
// there will be another.
void Repeat58Call(void*) { UIMMI_Notify58Repeat(); }
void Repeat58Expired(void) { PostToEngine(Repeat58Call); }

// In most updates this word is 0 for on and 1 for off, the reverse of the on argument of the
// request functions. UIMMI_Feature176Update has its own set of values: 3, 1 and 4.
uint32_t UpdateWord(const OS_Message* msg) { return msgf::Word(msg, 16); }
void BadUpdateWord(const OS_Message* msg) { SYSERR_Report(kErrUpdateWord, SYSERR_HERE(), msg->number, UpdateWord(msg)); }

// The common shape of the plain feature pairs: indication, texts, key function.
void PlainOn(uint32_t id, uint32_t text, uint32_t function, uint32_t notify, uint32_t quiet, uint8_t node) {
    On(id, quiet);
    // Only the value 1 shows the text. Callers pass 2 for silence, and the indication and key
    // function still go out.
    if (notify == 1) Text(text);
    Typed(true, function, node);
}
void PlainOff(uint32_t id, uint32_t text, uint32_t function, uint32_t notify, uint32_t quiet, uint8_t node) {
    Off(id, quiet);
    if (notify == 1) Text(text);
    Typed(false, function, node);
}

}  // namespace

extern "C" {

// Common entry for plain requests: counts, tells the observer, then forwards. The observer
// therefore sees a request before it has any effect.
void UIMMI_RequestIndication(uint8_t on, uint32_t id, uint32_t quiet) {
    // The array has 204 entries, so id 203 is still a valid index. Higher ids are not counted but
    // are still observed and forwarded.
    if (on != 0 && id <= UIMMI_INDICATION_COUNT) ++g_onCount[id];
    if (g_observer != nullptr) g_observer(on, id, quiet);
    UIMMI_SetIndication(on, id, quiet);
}

// Shares the counters with the plain entry, so the count of an id such as 122 is the sum of its
// plain and exclusive on-requests.
void UIMMI_RequestExclusiveIndication(uint8_t on, uint32_t id, uint32_t quiet) {
    if (on != 0 && id <= UIMMI_INDICATION_COUNT) ++g_onCount[id];
    if (g_observer != nullptr) g_observer(on, id, quiet);
    UIMMI_SetExclusiveIndication(on, id, quiet);
}

// ---------------------------------------------------------------- single indications

void UIMMI_IndicationOn5(void) { On(5); }
void UIMMI_IndicationOn6(void) { On(6); }
void UIMMI_IndicationOn195(void) { On(195); }
void UIMMI_IndicationOnId(uint32_t id) { On(id); }
void UIMMI_IndicationOffId(uint32_t id) { Off(id); }
void UIMMI_IndicationOn4(uint32_t quiet) { On(4, quiet); }
void UIMMI_IndicationOff4(uint32_t quiet) { Off(4, quiet); }
void UIMMI_IndicationOn7(void) { On(7); }
void UIMMI_IndicationOn9(void) { On(9); }
void UIMMI_IndicationOn62(void) { On(62); }
void UIMMI_IndicationOn76(void) { On(76); }
void UIMMI_IndicationOn80(void) { On(80); }
void UIMMI_IndicationOn81(void) { On(81); }
void UIMMI_IndicationOn82(void) { On(82); }
void UIMMI_IndicationOn102(void) { On(102); }
void UIMMI_IndicationOn103(void) { On(103); }
void UIMMI_IndicationOn111(void) { On(111); }
void UIMMI_IndicationOn117(void) { On(117); }
void UIMMI_IndicationOn121(void) { On(121); }
void UIMMI_IndicationOn133(void) { On(133); }
void UIMMI_IndicationOn183(void) { On(183); }

void UIMMI_IndicationOff7On8(void) {
    Off(7);
    On(8);
}

// A zero word at offset 16 means there is nothing to indicate. Otherwise phases 0, 1 and 3 give
// 111 and every other phase gives 6.
void UIMMI_Indicate111Or6(const OS_Message* msg) {
    if (msg == nullptr || msgf::Word(msg, 16) == 0) return;
    if (PhaseIs013()) {
        On(111);
    } else {
        UIMMI_IndicationOn6();
    }
}

void UIMMI_IndicationOn89(void) {
    Icon(4);
    On(89);
}
void UIMMI_IndicationOff89(void) {
    Icon(4);
    Off(89);
}
void UIMMI_IndicationOff62And82(void) {
    Off(82);
    Off(62);
}

void UIMMI_IndicationOn14(void) {
    // The LED requests are cleared directly while 14 travels as a message, so 14 is applied after
    // the clear and is not wiped by it. The clear belongs to the engine task, so this function has
    // to be called there.
    UIMMI_ClearLedRequests();
    UIMMI_StopIllumination();
    On(14);
}
void UIMMI_IndicationOff14(void) { Off(14); }

void UIMMI_IndicationOn91(uint32_t quiet) { On(91, quiet); }

void UIMMI_IndicationOff91(uint32_t quiet) {
    Off(91, quiet);
    // The flag is taken and cleared before the option is looked at, so one arming leads to at most
    // one notice, even when the option turns out to be 0.
    const bool pending = g.pendingNotice != 0;
    g.pendingNotice = 0;
    if (!pending) return;
    // The option can only be read from a loaded database, so this check has to stay ahead of
    // DB_ReadParam.
    if (!DB_IsLoaded(kUiDb)) SYSERR_Fatal(kFatalNoUiDatabase, kOptPendingNotice, SYSERR_HERE());
    if (DB_ReadParam(nullptr, kOptPendingNotice, 0, 0, 1, 0, 0) != 0) {
        // Quiet: 57 is requested without its function, and text 25 accompanies it.
        On(57, 1);
        Text(25);
    }
}

void UIMMI_IndicationOnRange104(uint8_t n) {
    // n 0..3 selects 104..107, so n = 2 switches on 106. Larger values are ignored.
    if (n <= 3) On(104u + n);
}

void UIMMI_IndicationOnRange45(const OS_Message* msg) {
    if (msg == nullptr) return;
    const uint16_t n = msgf::Half(msg, 12);
    // The halfword at offset 12 selects 45..48, so 3 gives 48. Larger values are ignored.
    if (n <= 3) On(45u + n);
}

// Switches 56 on at once and again every 3000 ms through the engine task, until
// UIMMI_IndicationStopRepeat56 is called. It also arms the notice that UIMMI_IndicationOff91 gives
// later.
void UIMMI_IndicationOnTimed56Repeat(void) {
    g.pendingNotice = 1;
    On(56);
    if (g.repeat56 == nullptr) g.repeat56 = OS_TimerCreateCall(Repeat56Expired);
    OS_TimerStartPeriodic(g.repeat56, kRepeat56Ms);
}

// Ends only the repetition. Indication 56 is not switched off and the pending notice stays armed.
// Without a timer this does nothing.
void UIMMI_IndicationStopRepeat56(void) {
    if (g.repeat56 != nullptr) OS_TimerDelete(&g.repeat56);
}

// ---------------------------------------------------------------- indications with a notice

void UIMMI_PopupTextWithIndication6(uint32_t text) {
    UIMMI_IndicationOn6();
    Text(text);
}
void UIMMI_NotifyText78Unless2(uint32_t x) {
    if (x == 2) return;
    UIMMI_PopupTextWithIndication6(78);
}
void UIMMI_Notify6Text120(void) { UIMMI_PopupTextWithIndication6(120); }
void UIMMI_Notify6Text124(void) { UIMMI_PopupTextWithIndication6(124); }
void UIMMI_Notify6Text209(void) { UIMMI_PopupTextWithIndication6(209); }
void UIMMI_Notify6Text425(void) {
    Text(425);
    UIMMI_IndicationOn6();
}
void UIMMI_NotifyText143(void) { Text(143); }
void UIMMI_NotifyText163(const OS_Message*) { Text(163); }
void UIMMI_NotifyText889(void) { Text(889); }
void UIMMI_NotifyText301Or302(uint32_t flag) { Text(flag != 0 ? 301 : 302); }

void UIMMI_Notify77Text76(void) { On(77), Text(76); }
void UIMMI_Notify92Text80(void) { On(92), Text(80); }
void UIMMI_Notify93Text81(void) { On(93), Text(81); }
void UIMMI_Notify93Text82(void) { On(93), Text(82); }
void UIMMI_Notify94Text83(void) { On(94), Text(83); }
void UIMMI_Notify95Text81(void) { On(95), Text(81); }
void UIMMI_Notify96Text85(void) { On(96), Text(85); }

void UIMMI_Notify56Text(uint32_t text) {
    On(56);
    Text(text);
}
void UIMMI_Notify56Text131(void) { UIMMI_Notify56Text(131); }
void UIMMI_Notify56Text134(void) { UIMMI_Notify56Text(134); }
void UIMMI_Notify0Text109(void) { On(0), Text(109); }
void UIMMI_Notify0Text136(void) { On(0), Text(136); }
void UIMMI_Notify2Text108(void) {
    Off(0);
    On(2);
    Text(108);
}

void UIMMI_Notify10Popup955(void) {
    On(10);
    GUI_ShowPopup(128, 1, 0, 955, nullptr, nullptr, nullptr, 0, 0, nullptr);
}

void UIMMI_Notify10Text(uint32_t x) {
    On(10);
    // x = 2 keeps the indication but drops the text.
    if (x == 2) return;
    Text(UIMMI_IsFeatureEntryActive() != 0 ? 671 : 57);
}

// A zero flag suppresses both the text and the indication.
void UIMMI_Notify53Text252(uint32_t flag) {
    if (flag == 0) return;
    Text(252);
    On(53);
}
void UIMMI_Notify53Text336(uint32_t flag) {
    if (flag == 0) return;
    Text(336);
    On(53);
}

// A single notice with its own 3500 ms pop-up; it does not touch the repeat timer of
// UIMMI_Notify58Repeat.
void UIMMI_Notify58Timed(void) {
    On(58);
    GUI_PopupTimed(675, kTimed58Ms);
}

// Called once to begin and then by its own timer expiry, 2000 ms after each pass. It asks about
// the LED queue, which is engine-task state, so it has to run in that task.
void UIMMI_Notify58Repeat(void) {
    if (g.repeat58 == nullptr) g.repeat58 = OS_TimerCreateCall(Repeat58Expired);
    // If the LED request for 58 is still queued, the pass ends before the timer is started, so no
    // further pass follows from it.
    if (UIMMI_IsLedRequestQueued(58)) return;
    OS_TimerStart(g.repeat58, kRepeat58Ms);
    On(58);
    Text(56);
}

void UIMMI_Cancel58(void) {
    // While this test holds, nothing is cancelled: 58, 60 and the timer all stay as they are.
    if (UIMMI_AnyHoldOnFree()) return;
    Icon(2);
    Off(60);
    Off(58);
    // Stopped, not deleted, so the next UIMMI_Notify58Repeat finds the timer and only has to start
    // it.
    if (g.repeat58 != nullptr) OS_TimerStop(g.repeat58);
}

void UIMMI_Notify60(uint32_t x) {
    if (x != 0) {
        Icon(2);
        On(60);
    }
    // Done for x = 0 as well, so after any call here UIMMI_IndicationOff91 gives no follow-up
    // notice unless the flag is armed again.
    g.pendingNotice = 0;
}

// Chooses the text for a refusal kind. Kind 3 returns before the indication, so it shows nothing
// at all. Kinds without a case of their own, such as 0, 8 or 9, get text 381.
void UIMMI_Notify102Refusal(uint32_t kind) {
    uint32_t text;
    switch (kind) {
    case 3: return;
    case 1:
    case 5: text = 140; break;
    case 2:
    case 4:
    case 7: text = 178; break;
    case 6: text = 131; break;
    case 10: text = 22; break;
    default: text = 381; break;
    }
    On(102);
    Text(text);
}

// Reacts only when the word at offset 16 is 6. The mapping runs crosswise: value 2 gives 79 and
// value 3 gives 78; other values give nothing.
void UIMMI_Notify78Or79(const OS_Message* msg) {
    if (msg == nullptr || msgf::Word(msg, 16) != 6) return;
    const uint32_t value = msgf::Word(msg, 12);
    if (value == 2) On(79);
    if (value == 3) On(78);
}

void UIMMI_NotifyRecordText(const OS_Message* msg) {
    if (msg == nullptr) return;
    // Two texts, each ended by the message or its NUL: 13..63 and from 65.
    char text[kRecordTextMax + 1] = {};
    // The bytes at 12 and 64 tell whether the text behind them is present. The first text wins
    // when both are; with neither, no pop-up appears.
    if (msgf::Byte(msg, 12) != 0) {
        // 51 is the length of the field 13..63. The limit keeps the copy from running into the
        // marker byte at 64.
        msgf::Text(msg, 13, text, sizeof text, 51);
    } else if (msgf::Byte(msg, 64) != 0) {
        msgf::Text(msg, 65, text, sizeof text);
    } else {
        return;
    }
    GUI_ShowPopup(kPopupNotice, 0, 0, 0, text, nullptr, nullptr, kNoticeMs, 0, nullptr);
}

void UIMMI_NotifyText71Data(const char* text) {
    // The pop-up needs a text, a zero result from the focus test and an option that is not set. An
    // unloaded database counts as not set, and testing it first keeps DB_ReadParam from being
    // called then. The icon refresh below happens either way.
    if (text != nullptr && GUI_IsClass4FocusIdle() == 0 && !(DB_IsLoaded(kUiDb) && DB_ReadParam(nullptr, kOptNoticeData, 0, 0, 1, 0, 0) != 0)) {
        GUI_ShowPopup(kPopupNotice, 1, 0, 71, text, nullptr, nullptr, kNoticeMs, 0, nullptr);
    }
    Icon(9);
}

// Shows the unit name of the current record with text 738. Without a record, or with a missing or
// empty name, text 261 stands in. Indication 133 is given in both cases.
void UIMMI_NotifyNameText738(void) {
    On(133);
    const UIMMI_RadioRecord* r = UIMMI_GetCurrentRecord();
    const char* name = r != nullptr ? UIMMI_GetUnitName(UIMMI_GetCurrentRecordIndex()) : nullptr;
    if (name != nullptr && name[0] != '\0') {
        GUI_ShowPopup(kPopupNotice, 1, 0, 738, name, nullptr, nullptr, kNoticeMs, 0, nullptr);
    } else {
        Text(261);
    }
}

void UIMMI_Notify56Record(const OS_Message* msg) {
    if (msg == nullptr || msgf::Byte(msg, 20) == 0) return;
    const uint32_t subKind = msgf::Word(msg, 16);
    // In the state set by UIMMI_State56 the record only takes 56 off, quietly, with no text and no
    // redraw. state56 itself stays 1.
    if (g.state56 != 0) {
        Off(56, 1);
        return;
    }
    switch (subKind) {
    case 4:
        GUI_ScheduleRedraw(0);
        Text(688);
        break;
    case 5:
        GUI_ScheduleRedraw(131);
        Text(20);
        break;
    default: Text(131); break;
    }
    On(56);
    // Sub-kind 2 gets the default text 131 and in addition arms the follow-up notice of
    // UIMMI_IndicationOff91.
    if (subKind == 2) g.pendingNotice = 1;
}

void UIMMI_Notify182Text268(void) {
    On(182);
    Text(268);
}

void UIMMI_Indicate34AndSlot4(void) {
    On(34, 1);
    Slot(true, 4);
}
void UIMMI_Indication34On(void) {
    On(34);
    Text(3);
}
void UIMMI_Indication34Off(void) {
    Off(34);
    Text(4);
}

void UIMMI_SetStatusIcon4(uint32_t flag) {
    if (flag != 0) {
        GUI_SetStatusIcon4V();
    } else {
        GUI_ClearStatusIcon4V();
    }
}

// The five values are passed on unchanged; flag only selects which of the two operations receives
// them.
void UIMMI_ForwardStatusIcon(uint32_t flag, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
    if (flag != 0) {
        GUI_StatusIconOperationA(a, b, c, d, e);
    } else {
        GUI_StatusIconOperationB(a, b, c, d, e);
    }
}

// Turns a request into a dial entry: length byte at offset 21, text from 22. Every failure, from a
// null message to a string that cannot be composed, falls through to indication 6; success gives
// 133.
void UIMMI_DialFromRequest(const OS_Message* msg) {
    // More than 22 bytes means that the length byte and at least one character exist. It also
    // keeps the subtraction below from wrapping.
    if (msg != nullptr && msg->length > 22) {
        const uint8_t length = msgf::Byte(msg, 21);
        const uint32_t room = msg->length - 22u;
        // The stated length must fit what really arrived. A message of 30 bytes has room for 8
        // characters, so a length byte of 9 is refused.
        if (length != 0 && length <= room && length <= kDialTextMax) {
            const char* text = reinterpret_cast<const char*>(msgf::Bytes(msg) + 22);
            // The reset comes before the new entry is begun, so when beginning or composing fails,
            // the reset has already taken place.
            UIMMI_ResetDialEntries();
            if (UIMMI_BeginDialEntry(2) && UIMMI_ComposeDialString(text, length)) {
                UIMMI_FinishDialEntry();
                GUI_ScheduleRedraw(1);
                On(133);
                return;
            }
        }
    }
    UIMMI_IndicationOn6();
}

// ---------------------------------------------------------------- three-state mode 54 / 55 / 56

void UIMMI_State54(void) {
    // Each state function takes the other two indications off before switching on its own, so that
    // 54, 55 and 56 do not stand together.
    Off(55);
    Off(56);
    On(54);
    Text(55);
    g.state56 = 0;
}
void UIMMI_State55(void) {
    Off(54);
    Off(56);
    On(55);
    Text(139);
    g.state56 = 0;
}
void UIMMI_State56(uint32_t quiet) {
    Off(54);
    Off(55);
    // quiet applies to the on-request of 56 alone; the two off-requests above are ordinary ones.
    On(56, quiet);
    Text(135);
    g.state56 = 1;
}
// Leaves all three states without showing a text.
void UIMMI_StateNone(void) {
    Off(55);
    Off(54);
    Off(56);
    g.state56 = 0;
}
uint8_t UIMMI_IsState56(void) { return g.state56; }

// A set flag that the record does not allow is handled like a cleared one: 54 goes off and is
// forgotten, with no text.
void UIMMI_Set54IfAllowed(uint32_t flag) {
    if (flag != 0 && UIMMI_RecordAllows54() != 0) {
        On(54);
        Text(289);
        g.remember54 = 1;
    } else {
        Off(54);
        g.remember54 = 0;
    }
}

void UIMMI_Recheck54(uint32_t a) {
    // Returns without touching 54 or the remembered flag, so a later call can still restore 54
    // once the record allows it.
    if (a == 0 || UIMMI_RecordAllows54() == 0) return;
    if (g.remember54 != 0) {
        UIMMI_Set54IfAllowed(1);
    } else {
        Text(290);
    }
}

// ---------------------------------------------------------------- feature pairs

void UIMMI_Feature37On(uint32_t notify, uint32_t quiet, uint32_t flag, uint8_t node) {
    Icon(kIconAll);
    // flag holds back only the indication. The icon refresh and the key function follow in every
    // case, and the text depends on notify alone.
    if (flag != 0) On(37, quiet);
    if (notify == 1) Text(48);
    Typed(true, 1, node);
}
void UIMMI_Feature37Off(uint32_t notify, uint32_t quiet, uint32_t flag, uint8_t node) {
    Icon(kIconAll);
    if (flag != 0) Off(37, quiet);
    if (notify == 1) Text(49);
    Typed(false, 1, node);
}
// msg must not be null. Bit 0 of byte 20 sets notify and quiet together: when set, notify is 2 and
// quiet 0, so no text but the function runs; when clear, notify is 1 and quiet 1, so text but no
// function.
void UIMMI_Feature37Update(const OS_Message* msg) {
    const uint32_t bit = (msgf::Byte(msg, 20) & 1u) != 0 ? 0u : 1u;
    const uint32_t notify = 2u - bit;
    const uint32_t flag = msgf::Byte(msg, 21);
    const uint8_t node = msgf::Byte(msg, 10);
    switch (UpdateWord(msg)) {
    case 0:
        // Only switching on is subject to the record test; switching off goes through
        // unconditionally.
        if (UIMMI_RecordTest37(msg) == 0) UIMMI_Feature37On(notify, bit, flag, node);
        break;
    case 1: UIMMI_Feature37Off(notify, bit, flag, node); break;
    default: BadUpdateWord(msg); break;
    }
}

void UIMMI_Feature34Update(const OS_Message* msg) {
    const uint32_t word = UpdateWord(msg);
    // Checked first, so a bad word is reported and nothing is changed.
    if (word > 1) {
        BadUpdateWord(msg);
        return;
    }
    const bool on = word == 0;
    const bool shown = msgf::Byte(msg, 21) != 0;
    const uint8_t node = msgf::Byte(msg, 10);
    // The value 15 in byte 20 leaves indication 37 alone although the text still appears. Key
    // function 34 follows the word even when byte 21 is 0.
    if (shown && msgf::Byte(msg, 20) != 15) Set(on ? 1 : 0, 37, 0);
    if (shown) Text(on ? 292 : 293);
    Typed(on, 34, node);
}

void UIMMI_Feature43On(uint32_t notify, uint32_t quiet, uint8_t node) {
    Icon(2);
    g.feature43 = 1;
    // Indication and text are given only in engine state 6. The icon refresh and key function 2 do
    // not depend on the state.
    if (UIMMI_GetEngineState() == 6) {
        On(43, quiet);
        if (notify == 1) Text(60);
    }
    Typed(true, 2, node);
}
void UIMMI_Feature43Off(uint32_t notify, uint32_t quiet, uint8_t node) {
    Icon(2);
    g.feature43 = 0;
    Off(43, quiet);
    if (notify == 1) Text(61);
    Typed(false, 2, node);
    // Comes after 43 has been withdrawn: if the hold test succeeds, 60 is requested in its place.
    if (UIMMI_AnyHoldOnFree()) On(60);
}

void UIMMI_Feature49On(uint32_t notify, uint32_t quiet, uint8_t node) { PlainOn(49, 101, 5, notify, quiet, node); }
void UIMMI_Feature49Off(uint32_t notify, uint32_t quiet, uint8_t node) { PlainOff(49, 102, 5, notify, quiet, node); }
// Variant of feature 49 without a text: it uses key function 36 instead of 5, and a non-zero flag
// leaves the indication as it is.
void UIMMI_Feature49QuietOn(uint8_t node, uint32_t flag) {
    if (flag == 0) On(49, 1);
    Typed(true, 36, node);
}
void UIMMI_Feature49QuietOff(uint8_t node, uint32_t flag) {
    if (flag == 0) Off(49, 1);
    Typed(false, 36, node);
}

void UIMMI_Feature51On(uint32_t notify, uint32_t quiet, uint32_t flag, uint8_t node) {
    Icon(14);
    if (notify == 1 && flag != 0) {
        On(51, quiet);
        Text(250);
        Typed(true, 6, node);
    }
}
void UIMMI_Feature51Off(uint32_t notify, uint32_t quiet, uint32_t flag, uint8_t node) {
    Icon(14);
    if (notify == 1 && flag != 0) {
        Off(51, quiet);
        Text(251);
    }
    // Outside the condition, so function 6 is stopped even when the indication and the text are
    // held back.
    Typed(false, 6, node);
}

void UIMMI_Feature83On(uint32_t notify, uint32_t quiet, uint8_t node) {
    Icon(kIconAll);
    On(83, quiet);
    // Both directions of feature 83 also withdraw 86, quietly, so its function is not asked to
    // stop.
    Off(86, 1);
    if (notify == 1) Text(471);
    Typed(true, 3, node);
}
void UIMMI_Feature83Off(uint32_t notify, uint32_t quiet, uint8_t node) {
    Icon(kIconAll);
    Off(83, quiet);
    Off(86, 1);
    if (notify == 1) Text(472);
    Typed(false, 3, node);
}
void UIMMI_Feature83Update(const OS_Message* msg) {
    // While either view test is non-zero, notify becomes 2 and the texts 471 and 472 are left out.
    const uint32_t notify = (UIMMI_IsCallViewTest() != 0 || UIMMI_IsViewTest() != 0) ? 2u : 1u;
    const uint8_t node = msgf::Byte(msg, 10);
    const uint8_t b20 = msgf::Byte(msg, 20);
    switch (UpdateWord(msg)) {
    case 0:
        // Byte 20 = 1 is the reduced form: 83 goes on quietly, without a text and without
        // withdrawing 86.
        if (b20 == 1) {
            Icon(kIconAll);
            On(83, 1);
            Typed(true, 3, node);
        } else {
            UIMMI_Feature83On(notify, 0, node);
        }
        break;
    case 1:
        // Byte 20 refines the off case. 2 switches off quietly and adds 75; 3 leaves 83 and its
        // function alone, restarts the backlight timer and gives 75; 0 is the ordinary off; other
        // values do nothing.
        if (b20 == 2) {
            UIMMI_Feature83Off(notify, 1, node);
            On(75);
        } else if (b20 == 3) {
            UIMMI_RestartBacklightTimerByOption();
            On(75);
        } else if (b20 == 0) {
            UIMMI_Feature83Off(notify, 0, node);
        }
        break;
    default: BadUpdateWord(msg); break;
    }
}

void UIMMI_Feature86Update(const OS_Message* msg) {
    const uint32_t word = UpdateWord(msg);
    if (word > 1) {
        BadUpdateWord(msg);
        return;
    }
    const uint8_t node = msgf::Byte(msg, 10);
    if (word == 0) {
        PlainOn(86, 121, 11, 1, 0, node);
    } else {
        PlainOff(86, 122, 11, 1, 0, node);
    }
    Icon(kIconAll);
}

void UIMMI_Feature97On(uint32_t quiet, uint8_t node) {
    On(97, quiet);
    Typed(true, 7, node);
    Icon(kIconAll);
}
// Takes no quiet argument: 97 is withdrawn quietly in every case, and a non-zero flag adds
// indication 99.
void UIMMI_Feature97Off(uint8_t node, uint32_t flag) {
    Off(97, 1);
    if (flag != 0) On(99);
    Typed(false, 7, node);
    Icon(kIconAll);
}

void UIMMI_Feature119On(uint32_t notify, uint32_t quiet, uint8_t node) { PlainOn(119, 148, 19, notify, quiet, node); }
void UIMMI_Feature119Off(uint32_t notify, uint32_t quiet, uint8_t node) { PlainOff(119, 149, 19, notify, quiet, node); }
void UIMMI_Feature122On(uint32_t notify, uint32_t quiet, uint8_t node) { PlainOn(122, 171, 23, notify, quiet, node); }
void UIMMI_Feature122Off(uint32_t notify, uint32_t quiet, uint8_t node) { PlainOff(122, 172, 23, notify, quiet, node); }
void UIMMI_Feature122Update(const OS_Message* msg) {
    // Only messages with 3 at offset 12 concern this feature. An on/off word other than 0 and 1 is
    // ignored here without an error report.
    if (msg == nullptr || msgf::Word(msg, 12) != 3) return;
    const uint8_t node = msgf::Byte(msg, 10);
    if (UpdateWord(msg) == 0) {
        UIMMI_Feature122On(1, 0, node);
    } else if (UpdateWord(msg) == 1) {
        UIMMI_Feature122Off(1, 0, node);
    }
}

// The node parameter is unnamed because no key function is sent; it keeps the same signature as
// UIMMI_Feature122On.
void UIMMI_Exclusive122On(uint32_t notify, uint32_t quiet, uint8_t) {
    Exclusive(1, 122, quiet);
    if (notify == 1) Text(39);
}
void UIMMI_Exclusive122Off(uint32_t notify, uint32_t quiet, uint8_t) {
    Exclusive(0, 122, quiet);
    if (notify == 1) Text(40);
}

void UIMMI_Feature122Toggle(uint32_t on) {
    UIMMI_StoreToggle122(on != 0 ? 1 : 0);
    if (on != 0) {
        Exclusive(1, 122, 0);
        Text(220);
    } else {
        Off(122);
        Text(221);
    }
    Icon(kIconAll);
    Icon(kIconAll);
}

void UIMMI_Feature25Update(const OS_Message* msg) {
    const uint32_t word = UpdateWord(msg);
    if (word > 1) {
        BadUpdateWord(msg);
        return;
    }
    const bool on = word == 0;
    UISCR_SetFeature25State(on ? 1 : 0);
    // Byte 21 gates only indication 122 and the text. The stored state and key function 25 follow
    // the word regardless.
    if (msgf::Byte(msg, 21) != 0) {
        Exclusive(on ? 1 : 0, 122, 0);
        Text(on ? 11 : 12);
    }
    // The node is the shown or current one, not the one in the message as in most of the other
    // updates.
    Typed(on, 25, CurrentNode());
}

void UIMMI_Feature12Set(void) {
    On(109);
    Typed(true, 12, CurrentNode());
}
// Clearing also switches an indication on: 110 with a non-zero flag, otherwise 112. Only the key
// function is really switched off.
void UIMMI_Feature12Clear(uint8_t flag) {
    On(flag != 0 ? 110 : 112);
    Typed(false, 12, CurrentNode());
}
void UIMMI_Feature12Refused(void) {
    On(112);
    Text(47);
    Typed(false, 12, CurrentNode());
}

void UIMMI_Feature124On(uint32_t notify, uint32_t quiet, uint8_t node) {
    Typed(true, 15, node);
    // Without notify 1 neither 124 nor the text appears, although function 15 has been started.
    // The off side withdraws 124 whatever notify says.
    if (notify == 1) {
        On(124, quiet);
        Text(51);
    }
    Icon(kIconAll);
}
void UIMMI_Feature124Off(uint32_t notify, uint32_t quiet, uint8_t node) {
    Off(124, quiet);
    if (notify == 1) Text(52);
    Typed(false, 15, node);
    Icon(kIconAll);
}

void UIMMI_Feature172On(void) {
    On(172);
    Text(257);
}
void UIMMI_Feature172Off(void) {
    Off(172);
    Text(258);
}

void UIMMI_Feature174On(uint32_t notify, uint32_t quiet) {
    // Decides on indication and text only; slot 13 and the icon refresh follow regardless.
    if (notify == 1) {
        On(174, quiet);
        Text(255);
    }
    Slot(true, 13);
    Icon(14);
}
void UIMMI_Feature174Off(void) {
    Off(174);
    Text(256);
    Slot(false, 13);
    Icon(14);
}

void UIMMI_Feature176On(uint32_t notify, uint32_t quiet, uint8_t node) {
    if (notify == 1) {
        On(176, quiet);
        On(133);
        Text(259);
    }
    Typed(true, 38, node);
    GUI_PulseCallIconRefresh();
    // The count is raised to 1 only when the dual-view test gives 0; the off side writes 0 without
    // asking.
    if (UIMMI_IsDualViewTest() == 0) UIMMI_WriteViewCount(1);
}
void UIMMI_Feature176Off(uint32_t notify, uint32_t quiet, uint8_t node) {
    // notify 2 marks an update that is not to be shown, so 176 is left as it is while function 38
    // still stops.
    if (notify != 2) Off(176, quiet);
    Typed(false, 38, node);
    GUI_PulseCallIconRefresh();
    UIMMI_WriteViewCount(0);
}
void UIMMI_Feature176Update(const OS_Message* msg) {
    const bool shown = msgf::Byte(msg, 21) != 0;
    // Without dual view nothing is switched. Indication 6 reports this, but only when byte 21 asks
    // for a visible result.
    if (UIMMI_IsDualViewAvailable() == 0) {
        if (shown) UIMMI_IndicationOn6();
        return;
    }
    const uint32_t notify = shown ? 1u : 2u;
    const uint32_t quiet = shown ? 0u : 1u;
    const uint8_t node = msgf::Byte(msg, 10);
    // 3 switches on, 1 switches off and 4 only gives indication 6 if shown. Other words are
    // ignored without an error report.
    switch (UpdateWord(msg)) {
    case 3:
        UIMMI_DualViewOn();
        UIMMI_Feature176On(notify, quiet, node);
        break;
    case 1:
        UIMMI_Feature176Off(notify, quiet, node);
        UIMMI_DualViewRefresh();
        break;
    case 4:
        if (shown) UIMMI_IndicationOn6();
        break;
    default: break;
    }
}

void UIMMI_Feature178On(uint8_t node) {
    On(178);
    Typed(true, 30, node);
}
void UIMMI_Feature178Off(uint8_t node) {
    Off(178);
    Typed(false, 30, node);
}

// n 0..3 selects 126..129, so n = 2 is 128. A zero flag adds 117 here and 118 in
// UIMMI_ClearKeyLed; both are on-requests. A larger n does nothing.
void UIMMI_SetKeyLed(uint32_t n, uint32_t flag) {
    if (n > 3) return;
    On(126 + n);
    if (flag == 0) On(117);
}
void UIMMI_ClearKeyLed(uint32_t n, uint32_t flag) {
    if (n > 3) return;
    Off(126 + n);
    if (flag == 0) On(118);
}

// Gives 133 in place of 11 when the lock check is skipped. The late start triggers run before the
// state triggers are asked, and slot 28 is switched on only if that answer is non-zero.
void UIMMI_Indicate11(void) {
    On(UIMMI_IsLockCheckSkipped() ? 133 : 11);
    UIMMI_RunLateStartTriggers();
    if (UIMMI_StateTriggersOn() != 0) Slot(true, 28);
}

// Brings the stored flag, indication 194 and the key item refresh bit to the same value. Any
// non-zero input is reduced to 1 first.
void UIMMI_SetFlag194(uint32_t on) {
    UIMMI_StoreFlag194(on != 0 ? 1 : 0);
    Set(on != 0 ? 1 : 0, 194, 0);
    UIMMI_SetKeyItemRefreshBit(2, on != 0 ? 1 : 0);
}

// ---------------------------------------------------------------- tests

uint8_t UIMMI_IsNoticePendingFlagSet(void) { return g.pendingNotice; }
uint32_t UIMMI_IndicationOnCountForTest(uint32_t id) { return id <= UIMMI_INDICATION_COUNT ? g_onCount[id] : 0; }
void UIMMI_IndReqSetObserverForTest(UIMMI_IndReqObserver* observer) { g_observer = observer; }

void UIMMI_IndReqResetForTest(void) {
    // The timers have to go before g is overwritten: assigning State{} nulls the handles, after
    // which a running timer could no longer be reached. The observer is not part of State and
    // stays set.
    if (g.repeat56 != nullptr) OS_TimerDelete(&g.repeat56);
    if (g.repeat58 != nullptr) OS_TimerDelete(&g.repeat58);
    g = State{};
    for (uint32_t& c : g_onCount) c = 0;
}

}  // extern "C"
