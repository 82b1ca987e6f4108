// Display modes of the conventional idle screen and the MMI status record
// (see header). The dispatcher tests the radio's state in a fixed chain;
// the first condition whose slot is installed wins and its display mode
// code is stored. Message bytes are read at their positions (big-endian).
#include "mmi/display/uimmi_display_modes.h"

#include <cstring>
#include <initializer_list>

#include "gui/gui_popup.h"
#include "gui/gui_softkeys.h"
#include "gui/gui_statusbar.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_widgets.h"
#include "gui/gui_statusbar.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_dualview.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_screen_services.h"
#include "mmi/uimmi_view.h"
#include "mmi/api_call_record.h"
#include "mmi/display/uimmi_idle_notices.h"
#include "mmi_screens/uiscr_call_allowed.h"
#include "mmi/uimmi_view_steps.h"
#include "mmi/uimmi_record_texts.h"
#include "mmi_screens/screens/uiscr_call_alerts.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_dial.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_record_calls.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_view.h"
#include "mmi_screens/screens/uiscr_conv_idle.h"
#include "mmi_screens/screens/uiscr_idle_ops.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/screens/uiscr_text_area.h"
#include "mmi_screens/uitext_lookup.h"
#include "PicoWindows-1.3/src/pw_window.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_text.h"
#include "mmi_screens/screens/uiscr_info_screens.h"

namespace {

// ---- error reports
constexpr uint32_t kErrNoStatusBits = 1366;
constexpr uint32_t kErrSummaryText = 2709;
constexpr uint32_t kErrCallStateSubKind = 284;

// ---- events and requests
constexpr uint16_t kEvtDispatch = 0x8026;
// Posted to the engine task rather than called, so the handler that asks for a new picture
// finishes first.
constexpr uint16_t kEvtRedispatch = 0x8057;
constexpr uint32_t kStatusBarRefreshItem = 7;
// Starting value in UIMMI_OnCallStateEventA; the branches that switch an indication on have
// replaced it by then.
constexpr uint32_t kNoIndication = 203;

// ---- message layouts (offsets from the message's first byte)
constexpr uint32_t kBody = 12;                 // call record, status block
// Three words directly after the 12 header bytes. The event handlers want kEventExtraAt + 4 = 24
// bytes before they read them.
constexpr uint32_t kEventKindAt = 12;          // 0x1C0F
constexpr uint32_t kEventSubKindAt = 16;
constexpr uint32_t kEventExtraAt = 20;
constexpr uint32_t kEndWordAt = 12;            // 0x1C4A

// ---- call record fields (offsets in the record)
constexpr uint32_t kCallKind = 4;
constexpr uint32_t kCallFlags = 12;
constexpr uint32_t kCallState = 16;
constexpr uint32_t kCallWord24 = 24;
// Big-endian half. Bits 1..3 are read as one field that is tested both for the value 4 and for
// non-zero, so the test for 4 has to come first wherever both matter.
constexpr uint32_t kFlagWord = 28;
// Zero makes UIMMI_ShowIdleCallPrompt use the status prompts, any other value the conventional
// ones.
constexpr uint32_t kModeWord = 32;
// Non-zero swaps most indication ids of UIMMI_OnCallStateEventA for another set, for example 196
// for 192.
constexpr uint32_t kAltIndication = 41;
constexpr uint32_t kAddressAt = 44;
// Each text has a flag byte just before it: 60 for 61, 112 for 113, 244 for 245 and 296 for 297.
// The flag is what decides whether the text counts as present.
constexpr uint32_t kNameFlagA = 60;
constexpr uint32_t kNameTextA = 61;
constexpr uint32_t kNumberFlagA = 112;
constexpr uint32_t kNumberTextA = 113;
constexpr uint32_t kAliasFlag = 244;
constexpr uint32_t kAliasText = 245;
// Same position as kAliasFlag, used where the block from here on is handed over as a whole.
constexpr uint32_t kPartyData = 244;
constexpr uint32_t kByte290 = 290;
constexpr uint32_t kNumberFlagB = 296;
constexpr uint32_t kNumberTextB = 297;
constexpr uint32_t kByte312 = 312;
// Longer texts are cut to 44 characters, so the buffers take 45 bytes with the NUL.
constexpr uint32_t kCallTextMax = 44;

// ---- status information block (offsets in the 56 bytes)
constexpr uint32_t kInfoWordAt = 0;
constexpr uint32_t kInfoKindAt = 4;
// The text runs to the end of the 56-byte block, 38 bytes that need not hold a NUL.
constexpr uint32_t kInfoTextAt = 18;

// ---- texts and labels
constexpr uint32_t kLabelHold = 31;
constexpr uint32_t kStateHold = 8;
constexpr uint32_t kLabelEnd = 4;
constexpr uint32_t kLabelEndSummary = 1;
constexpr uint32_t kStateEnd = 5;
constexpr uint32_t kText299 = 299;

// Display mode codes.
enum Code : uint32_t {
    kCodeOverride = 1,
    kCodeSummary = 2,
    kCodeParty = 3,
    kCodeCallAlert = 4,
    // Stored by UIMMI_ShowLastCallSummary when its flag is non-zero; the dispatcher passes 0 and
    // so gets kCodeSummary.
    kCodeSummaryIdle = 5,
    // RunChain stores no code after calling slot6, so 6, 7 and 11 do not come from the chain
    // itself.
    kCodeVariant1 = 6,
    kCodeVariant0 = 7,
    kCodeMode8 = 8,
    kCodeAlertTimer = 9,
    kCodeStatusInfo = 10,
    kCodeVariant23 = 11,
    kCodeMode12 = 12,
    kCodeMode19 = 19,
    kCodeAlert = 20,
    kCodeMode21 = 21,
    kCodeSecondCall = 22,
    kCodeMode23 = 23,
    kCodeNotice = 24,
    kCodePosition = 25,
};

// One instance for the whole module, with no lock. The party timer's callback therefore posts its
// work to the UIMMI_ENGINE task instead of touching these fields directly.
struct State {
    UIMMI_StatusRecord record{};
    const UIMMI_DisplayModeOps* ops = nullptr;
    // Non-null while the party display is timed; UIMMI_ShowLastCallParty uses this to avoid
    // starting a second timer.
    OS_Timer* partyTimer = nullptr;
    uint8_t mode19 = 0;
    // Set by SummaryPath to make the next dispatch show the last-call summary; cleared when that
    // display is ended or its call is returned.
    uint8_t lastCallPending = 0;
    // Gate for UIMMI_ReapplyLastCallSummary, which does nothing while this is zero.
    uint8_t summaryStored = 0;
    // Cleared at the start of each full dispatch, so a value left by an earlier picture does not
    // survive into the next one.
    uint8_t alternateKey = 0;
    uint32_t keyCount = 0;
    // The text dialled last. UIMMI_StoreLastCallSummary takes it over as the summary's second text
    // and then empties it.
    char lastDial[UIMMI_LAST_DIAL_TEXT_MAX + 1] = {};
};
State g;

UIMMI_StatusRecord& R() { return g.record; }

// Looked up anew at each use, so a clear followed by an apply works on one record only while the
// index stays the same between them.
uint8_t Current() { return UIMMI_GetCurrentRecordIndex(); }

// ---- the current call record (the radio view's call view)
const uint8_t* Call() {
    // Stands in when there is no call view, so callers need no null check: each word, flag and
    // text flag then reads as 0. Half 604 is 0 here too, unlike in a record made by
    // callrec::Clear.
    static const uint8_t kEmpty[callrec::kSize] = {};
    const API_CallRecord* c = UIMMI_GetCallView();
    return c != nullptr ? c->raw : kEmpty;
}
uint32_t CallWord(uint32_t at) { return be::Get32(Call() + at); }
uint16_t FlagWord() { return be::Get16(Call() + kFlagWord); }
bool FlagBit(uint32_t bit) { return (FlagWord() >> bit & 1u) != 0; }
// The mask keeps bits 1..3 in place, so a field value of 4 appears as 8: 0x0008 matches, 0x000A
// (field 5) does not.
bool Bits1to3Are4() { return (FlagWord() & 0xEu) == 8u; }
bool Bits1to3Any() { return (FlagWord() & 0xEu) != 0; }
// 0x0200 gives 1, 0x0400 gives 2 and 0x0600 gives 3.
uint32_t Bits9to10() { return (FlagWord() & 0x600u) >> 9; }
bool CallFlagBit(uint32_t bit) { return (CallWord(kCallFlags) >> bit & 1u) != 0; }
uint32_t CallKind() { return CallWord(kCallKind); }

// ---- what the pictures put on the idle screen: every output goes through
// these (and to the test observer when one is set)
UIMMI_DisplayObserver* g_observer = nullptr;

// Filled by position, so the order has to follow the members of UIMMI_DisplayModeLinks.
const UIMMI_DisplayModeLinks kRealLinks = {
    UISCR_IsAlertTimerRunning, UISCR_IsSecondCallShown, UISCR_IsNoticePending, UISCR_GetPartyText,
    UISCR_GetSummaryText,
};
// Never null: the test setter puts the real links back when it is given null, so L() can
// dereference without a check.
const UIMMI_DisplayModeLinks* g_links = &kRealLinks;
const UIMMI_DisplayModeLinks& L() { return *g_links; }
void Tell(uint32_t what, uint32_t id, const char* text, uint32_t state = 0) {
    // A null text reaches the observer as an empty string, so an observer can compare it without a
    // null check.
    if (g_observer != nullptr) g_observer(what, id, text != nullptr ? text : "", state);
}
// This and the following output helpers tell the observer before the screen is changed. Drawing
// past them would leave a gap in what a test sees.
void PromptText(uint32_t id) {
    Tell(UIMMI_OUT_PROMPT, id, nullptr);
    UISCR_ShowPromptText(id);
}
void DetailText(uint32_t id) {
    Tell(UIMMI_OUT_DETAIL, id, nullptr);
    UISCR_ShowDetailText(id);
}
void PromptStringLarge(const char* text) {
    // Id 0 with state 1 tells a large string apart from a prompt given by text id.
    Tell(UIMMI_OUT_PROMPT, 0, text, 1);
    UISCR_ShowPromptStringLarge(text);
}
void DetailString(const char* text) {
    Tell(UIMMI_OUT_DETAIL, 0, text);
    UISCR_ShowDetailString(text);
}
void ClearPrompt() {
    Tell(UIMMI_OUT_CLEAR_PROMPT, 0, nullptr);
    UISCR_ClearPromptArea();
}
void ClearDetail() {
    Tell(UIMMI_OUT_CLEAR_DETAIL, 0, nullptr);
    UISCR_ClearDetailArea();
}
void LeftKey(UISCR_MainRecord* screen, uint32_t label, uint32_t state) {
    Tell(UIMMI_OUT_LEFT_KEY, label, nullptr, state);
    UISCR_SetLeftSoftKey(screen, label, state);
}
void RightKey(UISCR_MainRecord* screen, uint32_t label, uint32_t state) {
    Tell(UIMMI_OUT_RIGHT_KEY, label, nullptr, state);
    UISCR_SetRightSoftKey(screen, label, state);
}
void ClearLeftKey(UISCR_MainRecord* screen) {
    // Label 0 with state 0 is how the observer sees a cleared soft key.
    Tell(UIMMI_OUT_LEFT_KEY, 0, nullptr, 0);
    UISCR_ClearLeftSoftKey(screen);
}
void ClearRightKey(UISCR_MainRecord* screen) {
    Tell(UIMMI_OUT_RIGHT_KEY, 0, nullptr, 0);
    UISCR_ClearRightSoftKey(screen);
}
void DefaultLeftKey(UISCR_MainRecord* screen) {
    Tell(UIMMI_OUT_DEFAULT_LEFT_KEY, 0, nullptr);
    UISCR_SetDefaultLeftSoftKey(screen);
}
void Arrows(UISCR_MainRecord* screen, uint32_t left, uint32_t right) {
    // The left arrow travels in the id argument and the right one in the state argument.
    Tell(UIMMI_OUT_ARROWS, left, nullptr, right);
    UISCR_SetSoftKeyArrows(screen, left, right);
}
// A time of 0 selects the popup without a duration; any other value is passed on in milliseconds.
void Popup(uint32_t id, uint32_t ms = 0) {
    Tell(UIMMI_OUT_POPUP, id, nullptr, ms);
    if (ms != 0) {
        GUI_PopupTimed(id, ms);
    } else {
        GUI_PopupText(id);
    }
}

// The idle screen's operations, told to the test observer first.
uint32_t IdleOp0(UISCR_MainRecord* screen) {
    Tell(UIMMI_OUT_IDLE_OP, 0, nullptr);
    return UISCR_IdleOp0(screen);
}
uint32_t IdleOp1(UISCR_MainRecord* screen) {
    Tell(UIMMI_OUT_IDLE_OP, 1, nullptr);
    return UISCR_IdleOp1(screen);
}
uint32_t IdleOp2(uint32_t kind, UISCR_MainRecord* screen, Pw_Window* window) {
    // The kind goes into the state argument because the id already holds the operation's number.
    Tell(UIMMI_OUT_IDLE_OP, 2, nullptr, kind);
    return UISCR_IdleOp2(kind, screen, window);
}
uint32_t IdleOp3(UISCR_MainRecord* screen, Pw_Window* window) {
    Tell(UIMMI_OUT_IDLE_OP, 3, nullptr);
    return UISCR_IdleOp3(screen, window);
}
uint32_t IdleOp4(UISCR_MainRecord* screen) {
    Tell(UIMMI_OUT_IDLE_OP, 4, nullptr);
    return UISCR_IdleOp4(screen);
}
uint32_t IdleOp5(UISCR_MainRecord* screen, uint32_t flag) {
    Tell(UIMMI_OUT_IDLE_OP, 5, nullptr, flag);
    return UISCR_IdleOp5(screen, flag);
}
uint32_t IdleOp6(UISCR_MainRecord* screen, uint32_t value) {
    Tell(UIMMI_OUT_IDLE_OP, 6, nullptr, value);
    return UISCR_IdleOp6(screen, value);
}
uint32_t IdleOp7(UISCR_MainRecord* screen, uint32_t text_id) {
    Tell(UIMMI_OUT_IDLE_OP, 7, nullptr, text_id);
    return UISCR_IdleOp7(screen, text_id);
}
uint32_t IdleOp8(UISCR_MainRecord* screen, Pw_Window* window) {
    Tell(UIMMI_OUT_IDLE_OP, 8, nullptr);
    return UISCR_IdleOp8(screen, window);
}

// ---- the idle screen's pieces
void IdleMenuEntry() {
    // Either the main window or its record may be missing; the menu entry is then left alone.
    Pw_Window* w = UISCR_GetMainDisplayWindow();
    GUI_WidgetBase* head = w != nullptr ? GUI_GetWindowRecord(w) : nullptr;
    if (head != nullptr) GUI_SetIdleMenuEntry(head);
}

void ClearAreas() {
    ClearPrompt();
    ClearDetail();
}

// Text of a call record at `at`, bounded to the party text's length.
void RecordText(const uint8_t* record, uint32_t at, char* out, uint32_t size) {
    // Room counts the NUL, so at most 44 characters are copied however large the buffer is. The
    // size must be at least 1, since the terminator is written in any case.
    const uint32_t room = size < kCallTextMax + 1 ? size : kCallTextMax + 1;
    uint32_t n = 0;
    // Stops at the NUL, at the room or at the end of the 616-byte record, whichever comes first,
    // so an unterminated text cannot lead past the record.
    while (n + 1 < room && at + n < callrec::kSize && record[at + n] != 0) {
        out[n] = static_cast<char>(record[at + n]);
        ++n;
    }
    out[n] = '\0';
}

// ---- the party timer
void EndPartyDisplayInEngine(void*) {
    // The timer can be deleted after its callback has posted this call but before the call runs. A
    // null handle then means the display was already ended, and the late call must not clear the
    // record.
    if (g.partyTimer == nullptr) return;
    UIMMI_ClearCallDisplay(0);
    // The record is cleared by now, so the dispatch posted here no longer finds the party names.
    OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEvtDispatch, 0);
}
// Hands the work to the engine task, which owns the display state; the timer callback itself
// changes nothing.
void OnPartyTimer(void) { OS_PostCall(OS_TASK_UIMMI_ENGINE, EndPartyDisplayInEngine); }
void DeletePartyTimer() {
    if (g.partyTimer != nullptr) OS_TimerDelete(&g.partyTimer);
}

// ---- dispatch pieces
void StoreCode(uint32_t code) { R().displayModeCode = code; }

// Bit 5 of the flag half picks both the pair of texts and the option that allows them: alias or
// number B with flag 26412 when set, name A or number A with flag 26406 when clear. One present
// text is enough.
bool PartyNamesPresent(const uint8_t* call) {
    const uint16_t flags = be::Get16(call + kFlagWord);
    if ((flags & 0x20u) != 0) {
        return (call[kAliasFlag] != 0 || call[kNumberFlagB] != 0) && UIMMI_IsDbFlag26412() != 0;
    }
    return (call[kNameFlagA] != 0 || call[kNumberFlagA] != 0) && UIMMI_IsDbFlag26406() != 0;
}

// The chain (step 4): returns false when the dispatch ends at once.
bool RunChain(const UIMMI_DisplayModeOps& ops, UISCR_MainRecord* screen, Pw_Window* window,
              const uint8_t* call, uint32_t summaryFlag, uint32_t variant) {
    // Needed only as an output argument; the chain goes by the return value.
    uint32_t alertValue = 0;
    // The order of these tests is the priority of the pictures, so moving a branch changes what
    // wins. A true condition with a null slot falls through to the tests below it.
    if (UIMMI_IsIndication194FlagSet() != 0 && ops.slot3 != nullptr) {
        ops.slot3(screen);
        // The code is stored after the slot has drawn, here and in the branches below, so a slot
        // that reads it still sees the previous mode.
        StoreCode(kCodeMode21);
    } else if (UIMMI_IsRecordPositionFlagSet(Current()) != 0 && ops.slot20 != nullptr) {
        ops.slot20(screen);
        StoreCode(kCodePosition);
    } else if (g.mode19 != 0 && ops.slot9 != nullptr) {
        ops.slot9(screen);
        StoreCode(kCodeMode19);
    } else if (UIMMI_IsMode23Requested() != 0 && ops.slot22 != nullptr) {
        ops.slot22(screen);
        StoreCode(kCodeMode23);
        // Set after the slot returns, so whatever the slot did to this flag is replaced.
        g.alternateKey = 1;
    } else if (L().isSecondCallShown() && ops.slot21 != nullptr) {
        ops.slot21(screen);
        StoreCode(kCodeSecondCall);
        g.alternateKey = 1;
    } else if (UIMMI_GetActiveAlert(&alertValue) != 0 && ops.slot10 != nullptr) {
        ops.slot10(screen);
        StoreCode(kCodeAlert);
    } else if (summaryFlag != 0 && variant != 2 && g.lastCallPending != 0 && ops.slot5 != nullptr) {
        // No code is stored here because UIMMI_ShowLastCallSummary stores kCodeSummary itself when
        // called with 0.
        ops.slot5(screen, 0);
    } else if (L().isAlertTimerRunning()) {
        // Unlike the other branches, a missing slot does not fall through: a null slot or a result
        // of 0 ends the dispatch, the old code stays, and the caller skips its closing steps.
        if (ops.slot0 == nullptr || ops.slot0(screen, window) == 0) return false;
        StoreCode(kCodeAlertTimer);
    } else if (R().mode12Flag != 0 && ops.slot8 != nullptr) {
        ops.slot8(screen);
        StoreCode(kCodeMode12);
    } else if (UIMMI_IsMode8Requested() != 0 && ops.slot7 != nullptr) {
        ops.slot7(screen);
        StoreCode(kCodeMode8);
    } else if (ops.slot15 != nullptr && ops.slot15(screen, window) != 0) {
        StoreCode(kCodeCallAlert);
    } else if (UIMMI_StatusInfoWord() != 0 && ops.slot1 != nullptr) {
        ops.slot1(screen);
        StoreCode(kCodeStatusInfo);
    } else if (UIMMI_IsOverrideActive() != 0 && UIMMI_GetOverrideValue() != 0 && ops.slot2 != nullptr) {
        ops.slot2(screen);
        StoreCode(kCodeOverride);
    } else if (L().isNoticePending() != 0 && ops.slot18 != nullptr) {
        ops.slot18(screen);
        StoreCode(kCodeNotice);
    } else if (PartyNamesPresent(call) && ops.slot4 != nullptr) {
        ops.slot4(screen);
        StoreCode(kCodeParty);
    } else if (summaryFlag == 0) {
        if (ops.slot6 != nullptr) ops.slot6(screen, variant);
    } else if (variant != 2 && UIMMI_IsDbOption26405One() != 0 && ops.slot5 != nullptr) {
        ops.slot5(screen, 0);
        UISCR_StartInactivityTimer();
    } else if (ops.slot6 != nullptr) {
        ops.slot6(screen, variant);
    }
    return true;
}

// ---- send key pieces
void VariantAction() {
    // Only the request branches fill this in; the others act and return on their own.
    uint32_t sent_nothing = 0;
    // Option 26402 decides what the send key does when the display offers nothing to call: 2
    // returns the last call, 4 to 7 and 9 send a request, 8 dials the record's alternate text, and
    // the rest just give the refusal indication.
    switch (UIMMI_GetDbOption26402()) {
    case 2: UIMMI_CallBackLastCall(); return;
    case 4: sent_nothing = UIMMI_RequestStatusAddress(); break;
    case 5:
    case 6:
    case 7:
    case 9: sent_nothing = UIMMI_RequestStatusAction(); break;
    case 8: {
        char text[UIMMI_LAST_DIAL_TEXT_MAX + 1] = {};
        if (UIMMI_GetRecordAltDialText(Current(), text) != 0) {
            UIMMI_DialText(text, 1);
        } else {
            UIMMI_IndicationOn6();
        }
        return;
    }
    default: UIMMI_IndicationOn6(); return;
    }
    // A result of 1 from either request function is answered like a key that has nothing to do.
    if (sent_nothing == 1) UIMMI_IndicationOn6();
}

// Brings up the last-call summary instead of calling at once: the pending flag is set and a
// dispatch is posted, which then takes the chain's pending branch. This needs option 26405 at two
// and a summary text. With fallThrough the variant action runs in either case; without it a
// missing summary is refused.
void SummaryPath(bool fallThrough) {
    if (UIMMI_IsDbOption26405Two() != 0 && UIMMI_IsSummaryTextMissing(Current()) == 0) {
        g.lastCallPending = 1;
        OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEvtRedispatch, 0);
        UIMMI_IndicationOn5();
        if (fallThrough) VariantAction();
        return;
    }
    if (fallThrough) {
        VariantAction();
    } else {
        UIMMI_IndicationOn6();
    }
}

// ---- call-state pieces
// The stored call-state indication is the remembered exclusive one: it is
// switched off unless it is 168 or 169, and forgotten.
void EndCallStateIndication() { UIMMI_ClearExclusiveIndication(); }

// Gives 1 when bit 0 of the call flags is set or the call is not allowed, and 0 only when bit 0 is
// clear and the call is allowed. The sense is thus the reverse of UISCR_IsCallAllowed.
uint32_t IndicationValue(bool allowedA, bool allowedB) {
    if (CallFlagBit(0)) return 1;
    return UISCR_IsCallAllowed(allowedA ? 1 : 0, allowedB ? 1 : 0) ? 0 : 1;
}

}  // namespace

extern "C" {

// ================================================================ status record

UIMMI_StatusRecord* UIMMI_GetStatusRecord(void) { return &g.record; }

// Bit 0 of flags selects override A and bit 1 override B; 3 sets both. Switching off also zeroes
// the value. The result echoes bit 1 of flags and says nothing of a change: flags 3 return 2,
// flags 1 return 0.
uint32_t UIMMI_SetStatusOverride(uint32_t flags, uint32_t on, uint32_t value) {
    // Only the low byte is kept, so a value of 0x100 is stored as 0.
    const auto v = static_cast<uint8_t>(on != 0 ? value : 0);
    const auto f = static_cast<uint8_t>(on != 0 ? 1 : 0);
    if ((flags & 1u) != 0) {
        R().overrideAFlag = f;
        R().overrideAValue = v;
    }
    if ((flags & 2u) != 0) {
        R().overrideBFlag = f;
        R().overrideBValue = v;
    }
    return flags & 2u;
}

uint32_t UIMMI_IsOverrideActive(void) { return R().overrideAFlag != 0 ? 1 : (R().overrideBFlag & 1u); }
// A counts when it is non-zero, B by its bit 0 alone: with A at 0, a B of 3 gives 1 and a B of 2
// gives 0.
uint32_t UIMMI_GetOverrideValue(void) { return R().overrideAValue != 0 ? 1 : (R().overrideBValue & 1u); }

void UIMMI_StoreStatusInfo(const uint8_t* bytes56) {
    // A null block keeps the status information stored before.
    if (bytes56 == nullptr) return;
    std::memcpy(R().statusInfo, bytes56, UIMMI_STATUS_INFO_BYTES);
}
uint32_t UIMMI_StatusInfoWord(void) { return be::Get32(R().statusInfo + kInfoWordAt); }
uint32_t UIMMI_StatusInfoBit0(void) { return UIMMI_StatusInfoWord() & 1u; }
// Shifts the field down to 0..7: a word of 0x0A gives 5.
uint32_t UIMMI_StatusInfoBits1to3(void) { return UIMMI_StatusInfoWord() >> 1 & 7u; }

uint32_t UIMMI_GetDisplayModeCode(void) { return R().displayModeCode; }
void UIMMI_SetDisplayModeCode(uint32_t code) { R().displayModeCode = code; }
void UIMMI_SetMode12Flag(uint32_t on) { R().mode12Flag = on != 0 ? 1 : 0; }
uint32_t UIMMI_IsMode12FlagSet(void) { return R().mode12Flag; }
uint32_t UIMMI_IsHoldDisplaySet(void) { return R().holdFlag; }
uint32_t UIMMI_IsIdleNoticeShown(void) { return R().noticeShown; }

void UIMMI_StatusRecordResetForTest(void) {
    // The timers go first, because resetting the record overwrites the only handles to them.
    for (OS_Timer** t : {&R().recheckTimer, &R().tickTimer, &R().progressTimer}) {
        if (*t != nullptr) OS_TimerDelete(t);
    }
    R() = UIMMI_StatusRecord{};
}

// ================================================================ codecs

void UIMMI_DecodeAddressBlock(const uint8_t* in16, UIMMI_AddressBlock* a) {
    // The 16 bytes are two words and three halves, all big-endian; bytes 14 and 15 are not read,
    // and pad is set to 0 instead.
    a->a = be::Get32(in16);
    a->b = be::Get32(in16 + 4);
    a->c = be::Get16(in16 + 8);
    a->d = be::Get16(in16 + 10);
    a->e = be::Get16(in16 + 12);
    a->pad = 0;
}

void UIMMI_EncodeAddressBlock(const UIMMI_AddressBlock* a, uint8_t* out16) {
    // Clearing first gives bytes 14 and 15 a fixed value, since no field is written there.
    std::memset(out16, 0, 16);
    be::Put32(out16, a->a);
    be::Put32(out16 + 4, a->b);
    be::Put16(out16 + 8, a->c);
    be::Put16(out16 + 10, a->d);
    be::Put16(out16 + 12, a->e);
}

void UIMMI_EncodeLastCallSummary(const UIMMI_LastCallSummary* s, uint8_t* out) {
    // The image is cleared first so that gaps such as bytes 10 and 11 and the tails of short texts
    // are zero. The first text has the 45 bytes from 29 to 73 and the second the 115 from 76 to
    // 190; the decoder depends on the same positions.
    std::memset(out, 0, UIMMI_SUMMARY_BYTES);
    be::Put32(out, s->kind);
    be::Put32(out + 4, s->cls);
    be::Put16(out + 8, s->flags);
    UIMMI_EncodeAddressBlock(&s->address, out + 12);
    out[28] = s->firstLen;
    UTIL_StrCopyBounded(reinterpret_cast<char*>(out + 29), s->first, UIMMI_SUMMARY_FIRST_MAX + 1);
    out[74] = s->byte290;
    out[75] = s->secondLen;
    UTIL_StrCopyBounded(reinterpret_cast<char*>(out + 76), s->second, UIMMI_SUMMARY_SECOND_MAX + 1);
    out[191] = s->valid;
}

void UIMMI_DecodeLastCallSummary(const uint8_t* in, UIMMI_LastCallSummary* s) {
    *s = UIMMI_LastCallSummary{};
    s->kind = be::Get32(in);
    s->cls = be::Get32(in + 4);
    s->flags = be::Get16(in + 8);
    UIMMI_DecodeAddressBlock(in + 12, &s->address);
    s->firstLen = in[28];
    // Copies the characters without a terminator; the NUL comes from the cleared struct, whose
    // buffer has one byte more than is copied. The same holds for the second text.
    std::memcpy(s->first, in + 29, UIMMI_SUMMARY_FIRST_MAX);
    s->byte290 = in[74];
    s->secondLen = in[75];
    std::memcpy(s->second, in + 76, UIMMI_SUMMARY_SECOND_MAX);
    s->valid = in[191];
}

// ================================================================ dispatcher

void UIMMI_InstallDisplayModeOps(void) {
    // Entry n fills slot n, so an inserted line would shift the pictures after it. Slots 18 and 20
    // are null, which makes RunChain pass over the pending-notice and record-position conditions.
    // The table is static because only its address is kept.
    static const UIMMI_DisplayModeOps kOps = {
        UIMMI_ShowAlertTimerMode,
        UIMMI_ShowStatusInfoMode,
        UISCR_ShowOverridePicture,
        UISCR_ShowMode21Picture,
        UIMMI_ShowLastCallParty,
        UIMMI_ShowLastCallSummary,
        UISCR_ShowNormalIdlePicture,
        UISCR_ShowMode8Picture,
        UISCR_ShowMode12Picture,
        UISCR_ShowMode19Picture,
        UISCR_ShowActiveAlertPicture,
        [](UISCR_MainRecord*) { UIMMI_ShowLongNamePrompt(); },
        [](UISCR_MainRecord*) { UIMMI_ShowShortLongNames(); },
        [](UISCR_MainRecord*) { UIMMI_ShowLongShortNames(); },
        [](UISCR_MainRecord*) { UIMMI_ShowShortNamePrompt(); },
        UISCR_ShowCallAlertSlot,
        UISCR_AfterDispatchHook,
        [] { UISCR_ShowAlertPrompt(); },
        nullptr,
        UISCR_OpenScreen130,
        nullptr,
        UISCR_ShowSecondCallParty,
        UISCR_ShowMode23Picture,
    };
    g.ops = &kOps;
}

// Keeps the pointer, so the table has to outlive its use. With null the dispatcher draws no mode
// and runs just IdleOp3.
void UIMMI_SetDisplayModeOps(const UIMMI_DisplayModeOps* ops) { g.ops = ops; }
const UIMMI_DisplayModeOps* UIMMI_GetDisplayModeOps(void) { return g.ops; }

void UIMMI_RunDisplayModeDispatch(UISCR_MainRecord* screen, Pw_Window* window) {
    // Read before the chain can overwrite it; the steps further down compare the old mode with the
    // new one.
    const uint32_t previous = R().displayModeCode;
    // An active view or a notice owns the screen, so no mode is chosen and the stored code stays
    // as it is.
    if (UIMMI_IsViewActive() || R().noticeShown != 0 || g.ops == nullptr) {
        IdleOp3(screen, window);
        return;
    }
    const UIMMI_DisplayModeOps& ops = *g.ops;
    g.alternateKey = 0;
    // A copy, so a slot that clears or replaces the stored call does not change what the later
    // tests of the chain look at.
    const API_CallRecord call = UIMMI_CopyRecordCall(Current());
    UIMMI_LastCallSummary summary;
    UIMMI_CopyRecordLastCall(Current(), &summary);
    // The length of the first text serves as the flag: 0 means there is no last call to show.
    const uint32_t summaryFlag = summary.firstLen;
    // Must come before the chain, or the slots' texts would be wiped again.
    ClearAreas();
    const uint32_t variant = UIMMI_GetDbOption26402();
    IdleOp0(screen);
    if (window != nullptr && window->parent != nullptr && window->parent->first_child == window &&
        previous != kCodeAlertTimer && previous != kCodeCallAlert) {
        UISCR_ClearPartyText();
    }
    // The chain ended the dispatch itself; hold key, hooks and the closing IdleOp3 are then left
    // out.
    if (!RunChain(ops, screen, window, call.raw, summaryFlag, variant)) return;
    GUI_RequestStatusBarRefresh(kStatusBarRefreshItem);
    // Drawn after the chain on purpose: it replaces the left key the chosen mode has just set.
    if (R().holdFlag != 0) LeftKey(screen, kLabelHold, kStateHold);
    // The hook follows every mode except the active alert.
    if (R().displayModeCode != kCodeAlert && ops.slot16 != nullptr) ops.slot16();
    if (ops.slot17 != nullptr) ops.slot17();
    if (UIMMI_GetRadioRecord(Current()) != nullptr && UIMMI_RecordHasFlagBits(Current(), 1)) {
        char text[UISCR_LINE_CHARS + 1];
        UIMMI_GetText(kText299, text, sizeof text);
        // Comes after the slot's drawing, so text 299 takes the place of the mode's own detail
        // line.
        UISCR_SetAreaText(text, UISCR_GetDetailArea(), 1);
    }
    // IdleOp4 runs only on the change away from a call alert, not on a repeat of the same mode.
    if (previous == kCodeCallAlert && R().displayModeCode != kCodeCallAlert) IdleOp4(screen);
    IdleOp3(screen, window);
}

// ================================================================ mode operations

uint32_t UIMMI_ShowAlertTimerMode(UISCR_MainRecord* screen, Pw_Window*) {
    UISCR_ShowOp11InPrompt();
    UISCR_ShowRecordNameInDetail();
    LeftKey(screen, kLabelEnd, kStateEnd);
    IdleMenuEntry();
    Arrows(screen, 0, 0);
    // A result of 0 would make RunChain end the dispatch before the code is stored.
    return 1;
}

void UIMMI_ShowStatusInfoMode(UISCR_MainRecord* screen) {
    const bool bit0 = UIMMI_StatusInfoBit0() != 0;
    const bool bits = UIMMI_StatusInfoBits1to3() != 0;
    if (bit0) {
        // Bit 0 with a non-zero field in bits 1..3 gives 263, bit 0 alone 264, the field alone
        // 265.
        PromptText(bits ? 263 : 264);
    } else if (bits) {
        PromptText(265);
    } else {
        // The chain picks this mode for any non-zero word, so a word such as 0x10, with bits 0..3
        // clear, ends here: it is reported and no text is drawn.
        SYSERR_Report(kErrNoStatusBits, SYSERR_HERE(), UIMMI_StatusInfoWord(), 0);
        return;
    }
    // 56 - 18 + 1 = 39 bytes: the 38 text bytes plus a NUL of its own, because the stored text may
    // fill its field completely.
    char text[UIMMI_STATUS_INFO_BYTES - kInfoTextAt + 1];
    std::memcpy(text, R().statusInfo + kInfoTextAt, sizeof text - 1);
    text[sizeof text - 1] = '\0';
    if (text[0] != '\0') {
        const char* shown = text;
        if (std::strncmp(text, "*41", 3) == 0) {
            // "*41*" skips four characters, "*41" and another character
            // five; the terminator is never skipped.
            if (text[3] == '*') {
                shown = text + 4;
            } else if (text[3] == '\0') {
                shown = text + 3;
            } else {
                shown = text + 5;
            }
        }
        DetailString(shown);
    } else {
        // Without a text, the kind word picks a fixed one: 87 for kind 4, otherwise 137.
        DetailText(be::Get32(R().statusInfo + kInfoKindAt) == 4 ? 87 : 137);
    }
    DefaultLeftKey(screen);
    IdleMenuEntry();
}

void UIMMI_ShowLastCallParty(UISCR_MainRecord* screen) {
    const API_CallRecord call = UIMMI_CopyRecordCall(Current());
    const uint8_t* c = call.raw;
    char text[kCallTextMax + 1];
    if ((be::Get16(c + kFlagWord) & 0x20u) != 0) {
        PromptText(933);
        // The alias is preferred; the number is taken when the alias flag is 0. The other branch
        // treats name and number the same way.
        RecordText(c, c[kAliasFlag] != 0 ? kAliasText : kNumberTextB, text, sizeof text);
    } else {
        PromptText(213);
        RecordText(c, c[kNameFlagA] != 0 ? kNameTextA : kNumberTextA, text, sizeof text);
    }
    DetailString(text);
    g.keyCount = 1;
    LeftKey(screen, kLabelEnd, kStateEnd);
    IdleMenuEntry();
    // Option 2640A is a time in seconds, so 5 starts a timer of 5000 ms. At 0 no timer is started,
    // and the party stays until something else ends it.
    const uint32_t n = UIMMI_GetDbOption2640A();
    // A repeated dispatch finds the timer running and keeps it, so redrawing does not prolong the
    // display.
    if (n != 0 && g.partyTimer == nullptr) {
        g.partyTimer = OS_TimerCreate(OnPartyTimer);
        OS_TimerStart(g.partyTimer, n * 1000u);
    }
}

// Shows the stored last call as a prompt chosen from its validity, class, kind and flags, with one
// of its two texts as detail. It stores its own mode code: kCodeSummary for flag 0, which the
// dispatcher passes, and kCodeSummaryIdle otherwise.
void UIMMI_ShowLastCallSummary(UISCR_MainRecord* screen, uint32_t flag) {
    UIMMI_LastCallSummary s;
    UIMMI_CopyRecordLastCall(Current(), &s);
    uint32_t prompt = 214;
    if (s.valid == 0) {
        prompt = 665;
    } else if (s.cls != 1 && s.cls != 3) {
        prompt = 214;
    } else if (s.kind == 2) {
        prompt = 162;
    } else if (s.kind == 3) {
        prompt = 243;
    } else if (s.kind == 8) {
        prompt = 238;
    } else if ((s.flags & 0xEu) == 8u) {
        prompt = 242;
    } else if ((s.flags & 1u) != 0) {
        prompt = 243;
    } else if ((s.flags & 0xEu) != 0) {
        prompt = 244;
    } else if ((s.flags & 0x10u) != 0) {
        prompt = 378;
    } else if ((s.flags & 0x20u) != 0) {
        prompt = 379;
    }
    PromptText(prompt);
    // Detail: class 2 wants the second text, classes 1 and 3..6 the first.
    if (s.cls >= 1 && s.cls <= 6) {
        const bool wantSecond = s.cls == 2;
        const bool hasWanted = wantSecond ? s.secondLen != 0 : s.firstLen != 0;
        const bool hasOther = wantSecond ? s.firstLen != 0 : s.secondLen != 0;
        if (hasWanted) {
            DetailString(wantSecond ? s.second : s.first);
        } else {
            // A missing text is reported, yet the display still falls back to the other text and
            // is cleared only when both are empty.
            SYSERR_Report(kErrSummaryText, SYSERR_HERE(), s.cls, 0);
            if (hasOther) {
                DetailString(wantSecond ? s.first : s.second);
            } else {
                ClearDetail();
            }
        }
    } else {
        SYSERR_Report(kErrSummaryText, SYSERR_HERE(), s.cls, 0);
        ClearDetail();
    }
    IdleMenuEntry();
    if (flag != 0) {
        StoreCode(kCodeSummaryIdle);
        DefaultLeftKey(screen);
    } else {
        StoreCode(kCodeSummary);
        g.keyCount = 1;
        // Option 26405 at two labels the key 1 instead of 4; there, ending the display keeps the
        // stored summary (see UIMMI_RefreshIdleData).
        LeftKey(screen, UIMMI_IsDbOption26405Two() != 0 ? kLabelEndSummary : kLabelEnd, kStateEnd);
    }
}

// ================================================================ messages and events

void UIMMI_OnStatusInfo(const OS_Message* msg, UISCR_MainRecord* screen, Pw_Window* window) {
    // The message must hold 12 + 56 = 68 bytes; a shorter one changes nothing.
    if (msg == nullptr || msg->length < kBody + UIMMI_STATUS_INFO_BYTES) return;
    UIMMI_StoreStatusInfo(reinterpret_cast<const uint8_t*>(msg) + kBody);
    // The block is stored in any case. When the view is not idle, the new information appears with
    // the next full dispatch.
    if (UIMMI_IsViewIdle()) UIMMI_RunDisplayModeDispatch(screen, window);
}

// Ends the mode now on display by undoing the condition that selected it, then dispatches again so
// the next condition in line can win. Returns 1 when the mode was one it can end, otherwise 0.
uint32_t UIMMI_EndDisplayMode(const OS_Message* msg, UISCR_MainRecord* screen, Pw_Window* window) {
    // A non-zero word at offset 12 refuses the request; no message, or one under 16 bytes, counts
    // as zero.
    if (msg != nullptr && msg->length >= kEndWordAt + 4 &&
        be::Get32(reinterpret_cast<const uint8_t*>(msg) + kEndWordAt) != 0) {
        return 0;
    }
    switch (R().displayModeCode) {
    case kCodeSummary: UIMMI_RefreshIdleData(1); break;
    case kCodeParty: UIMMI_ClearCallDisplay(1); break;
    // The call alert and the active alert return without a dispatch here, unlike the modes that
    // break out of the switch.
    case kCodeCallAlert: UIMMI_RequestPers1C8C(1, 0, 1); return 1;
    case kCodeAlertTimer: UISCR_StopAlertTimer(); break;
    case kCodeMode12: R().mode12Flag = 0; break;
    case kCodeMode19:
        // Without this the chain would choose mode 19 again in the dispatch below.
        g.mode19 = 0;
        UIMMI_RequestPers1C15On();
        break;
    case kCodeAlert: UIMMI_ClearActiveAlert(); return 1;
    case kCodeSecondCall: UISCR_ClearSecondCallShown(); break;
    default: return 0;
    }
    UIMMI_RunDisplayModeDispatch(screen, window);
    return 1;
}

void UIMMI_SetMode19Flag(void) { g.mode19 = 1; }
void UIMMI_ClearMode19Flag(void) { g.mode19 = 0; }
void UIMMI_ClearLastCallFlag(void) { g.lastCallPending = 0; }
uint32_t UIMMI_IsLastCallPending(void) { return g.lastCallPending; }

void UIMMI_SetHoldDisplay(uint32_t on, UISCR_MainRecord* screen, Pw_Window* window) {
    // Acts only on a change. Switching on just puts the hold label on the left key; switching off
    // needs a whole dispatch, since the label the key had before is not remembered.
    if (on != 0 && R().holdFlag == 0) {
        R().holdFlag = 1;
        LeftKey(screen, kLabelHold, kStateHold);
        IdleOp3(screen, window);
    } else if (on == 0 && R().holdFlag != 0) {
        R().holdFlag = 0;
        UIMMI_RunDisplayModeDispatch(screen, window);
    }
}

void UIMMI_ReleaseHoldDisplay(UISCR_MainRecord* screen, Pw_Window* window) {
    // The startup timer is deleted even when the hold is already off, so it cannot go on running
    // for nothing.
    UIMMI_DeleteStartupHoldTimer();
    if (R().holdFlag != 0) {
        R().holdFlag = 0;
        UIMMI_RunDisplayModeDispatch(screen, window);
    }
}

// Drops the call shown as last party. The party timer passes 0 to do so without indication 171,
// UIMMI_EndDisplayMode passes 1 to give it.
void UIMMI_ClearCallDisplay(uint32_t flag) {
    DeletePartyTimer();
    if (flag != 0) UIMMI_SetExclusiveIndication(1, 171, 0);
    UIMMI_ClearRecordCall(Current());
    UIMMI_ApplyRecordCall(Current());
}

void UIMMI_RefreshIdleData(uint32_t flag) {
    if (flag != 0) UIMMI_SetExclusiveIndication(1, 171, 0);
    // With option 26405 at two the summary stays stored, so the send key can bring it up again;
    // only the pending flag and the inactivity timer go. Otherwise the summary itself is cleared.
    if (UIMMI_IsDbOption26405Two() != 0) {
        g.lastCallPending = 0;
        UISCR_DeleteInactivityTimer();
    } else {
        UIMMI_ClearRecordLastCall(Current());
        UIMMI_ApplyRecordLastCall(Current());
    }
}

void UIMMI_OnMode20Event(void) {
    GUI_ScheduleRedraw(0);
    if (g.ops != nullptr && g.ops->slot19 != nullptr) g.ops->slot19();
    UIMMI_SetExclusiveIndication(1, 122, 0);
}

void UIMMI_StoreCallForParty(const OS_Message* msg) {
    // Needs 12 + 616 = 628 bytes, the header and a whole call record.
    if (msg == nullptr || msg->length < kBody + callrec::kSize) return;
    const uint8_t* rec = reinterpret_cast<const uint8_t*>(msg) + kBody;
    // The old party's timer must not cut the new party's display short. It is gone even when the
    // message is turned down below.
    DeletePartyTimer();
    // Starts from the stored call, so a message that fails the test below stores and applies the
    // old record unchanged.
    API_CallRecord copy = UIMMI_CopyRecordCall(Current());
    const uint32_t w24 = be::Get32(rec + kCallWord24);
    const uint16_t flags = be::Get16(rec + kFlagWord);
    const bool bit5 = (flags & 0x20u) != 0;
    const bool option = bit5 ? UIMMI_IsDbFlag26412() != 0 : UIMMI_IsDbFlag26406() != 0;
    // Takes the new call only for word 24 at 0 or 3, with flag bits 0 and 4 both clear and the
    // display option for its bit 5 switched on.
    if ((w24 == 0 || w24 == 3) && (flags & 0x11u) == 0 && option) {
        if (!bit5) {
            char party[kCallTextMax + 1];
            const uint32_t r = L().getPartyText(party, rec, sizeof party, 0, 1);
            // 0x65 has bits 0, 2, 5 and 6 set, so these four results give up without storing; 1,
            // 3, 4 and anything above 6 go on. The range test also keeps the shift below the
            // word's width. The text itself is not used, only the result.
            if (r <= 6 && ((0x65u >> r) & 1u) != 0) return;
        }
        std::memcpy(copy.raw, rec, callrec::kSize);
    }
    UIMMI_StoreRecordCall(Current(), &copy, 0);
    UIMMI_ApplyRecordCall(Current());
}

// Builds the last-call summary from a finished call's record and stores it. The result is 1 only
// for a stored call with a summary text result of 2 or kind 4, so 0 can mean stored as well as
// refused.
uint32_t UIMMI_StoreLastCallSummary(const OS_Message* msg) {
    if (msg == nullptr || msg->length < kBody + callrec::kSize) return 0;
    const uint8_t* rec = reinterpret_cast<const uint8_t*>(msg) + kBody;
    const uint32_t w24 = be::Get32(rec + kCallWord24);
    if (w24 == 5) return 0;
    UIMMI_LastCallSummary s{};
    const uint32_t r = L().getPartyText(s.first, rec, UIMMI_SUMMARY_FIRST_MAX + 1, 0, 1);
    const uint32_t kind = be::Get32(rec + kCallKind);
    const bool kindOk = kind != 1 && kind != 6 && kind != 7;
    // Result 1 is accepted for any kind. Results 2 and 4, and 3 with word 24 at 0, also need a
    // kind other than 1, 6 and 7: kind 6 with result 2 is refused, kind 4 with result 2 is taken.
    const bool resultOk = r == 1 || (kindOk && (r == 2 || r == 4 || (r == 3 && w24 == 0)));
    const bool dataOk = rec[kByte312] != 0 || (rec[kNumberFlagB] != 0 && kind == 4);
    if (!resultOk || !dataOk) return 0;
    s.kind = kind;
    // The party text result becomes the class that later selects prompt, detail text and the way
    // to call back.
    s.cls = r;
    // 0xFFBF drops bit 6 and keeps the other fifteen.
    s.flags = static_cast<uint16_t>(be::Get16(rec + kFlagWord) & 0xFFBFu);
    UIMMI_DecodeAddressBlock(rec + kAddressAt, &s.address);
    s.firstLen = static_cast<uint8_t>(std::strlen(s.first));
    s.byte290 = rec[kByte290];
    const uint32_t second = L().getSummaryText(s.second, UIMMI_SUMMARY_SECOND_MAX + 1, rec + kPartyData);
    s.secondLen = static_cast<uint8_t>(std::strlen(s.second));
    s.valid = 1;
    // The text actually dialled replaces the one from the record. It is used up here, so it cannot
    // end up in the summary of a later call; a record refused above leaves it waiting.
    if (g.lastDial[0] != '\0') {
        UTIL_StrCopyBounded(s.second, g.lastDial, sizeof s.second);
        s.secondLen = static_cast<uint8_t>(std::strlen(s.second));
        g.lastDial[0] = '\0';
    }
    UIMMI_StoreRecordLastCall(Current(), &s, 0);
    UIMMI_ApplyRecordLastCall(Current());
    return second == 2 || kind == 4 ? 1 : 0;
}

void UIMMI_ReapplyLastCallSummary(void) {
    if (g.summaryStored == 0) return;
    UIMMI_LastCallSummary s;
    UIMMI_CopyRecordLastCall(Current(), &s);
    UIMMI_StoreRecordLastCall(Current(), &s, 0);
    // Kinds 3 and 8 are written back but not applied.
    if (s.kind != 3 && s.kind != 8) UIMMI_ApplyRecordLastCall(Current());
}

void UIMMI_SetSummaryStoredFlag(uint32_t on) { g.summaryStored = on != 0 ? 1 : 0; }

// ================================================================ dialling and the send key

void UIMMI_DialText(const char* text, uint32_t argument) {
    // Null counts as an empty text. The copy is what gets dialled, and it stays behind for the
    // next summary.
    UTIL_StrCopyBounded(g.lastDial, text != nullptr ? text : "", sizeof g.lastDial);
    GUI_RequestDialCall(0xFFFF, g.lastDial, argument, 0, 0, 0);
}

void UIMMI_SendDialString(const uint8_t* text, uint8_t flag) {
    UIMMI_DialText(reinterpret_cast<const char*>(text), flag);
}

void UIMMI_ClearDialText(void) { g.lastDial[0] = '\0'; }
const char* UIMMI_GetLastDialText(void) { return g.lastDial; }

void UIMMI_PostCallBack(void) {
    // Moves the work to the engine task, so it may be asked for from elsewhere without that caller
    // touching the record.
    OS_PostCall(OS_TASK_UIMMI_ENGINE, [](void*) { UIMMI_CallBackLastCall(); });
}

void UIMMI_CallBackLastCall(void) {
    UIMMI_LastCallSummary s;
    UIMMI_CopyRecordLastCall(Current(), &s);
    // Dialling by text needs a second text and class 1 or 2. A class 3 summary is called by its
    // address even when it has a second text.
    if (s.secondLen != 0 && (s.cls == 1 || s.cls == 2)) {
        // Kept like a dialled text, so the summary of the call made here shows the same number
        // again.
        UTIL_StrCopyBounded(g.lastDial, s.second, sizeof g.lastDial);
        GUI_RequestDialCall(0xFFFF, g.lastDial, 1, s.address.c, s.address.d, s.address.e);
    } else {
        UIMMI_SendCallAddressRequest(&s.address, s.flags);
    }
}

// Decides what the send key calls on the idle screen. A dial text in the current record wins over
// everything; after that the mode code on display decides, so that the key acts on what the user
// sees.
void UIMMI_OnIdleSendKey(uint32_t argument) {
    char text[UIMMI_LAST_DIAL_TEXT_MAX + 1] = {};
    if (UIMMI_GetRecordDialText(Current(), text) != 0) {
        UIMMI_DialText(text, 0);
        return;
    }
    const uint32_t code = R().displayModeCode;
    switch (code) {
    case 0:
    case kCodeOverride:
    case kCodeVariant1:
    case kCodeVariant0:
    case kCodeAlertTimer:
    case kCodeStatusInfo:
    case kCodeVariant23:
    // None of these modes shows a call that could be returned, so the key first brings up the
    // last-call summary.
    case kCodeMode12: SummaryPath(false); return;
    case kCodeSummary:
        // Without flag 26407 the summary on display is not callable, and the key does its
        // configured action instead.
        if (UIMMI_IsDbFlag26407() == 0) {
            VariantAction();
            return;
        }
        UIMMI_CallBackLastCall();
        // The call has been returned, so the requested summary is dropped along with its timer;
        // otherwise the next dispatch would show it once more.
        if (UIMMI_IsDbOption26405Two() != 0 && g.lastCallPending != 0) {
            UISCR_DeleteInactivityTimer();
            g.lastCallPending = 0;
        }
        return;
    case kCodeParty: {
        if (UIMMI_IsDbFlag26408() == 0) {
            // The party may not be called, so the key tries the summary and runs the configured
            // action as well.
            SummaryPath(true);
            return;
        }
        const API_CallRecord call = UIMMI_CopyRecordCall(Current());
        UIMMI_AddressBlock block;
        UIMMI_DecodeAddressBlock(call.raw + kAddressAt, &block);
        if ((be::Get16(call.raw + kFlagWord) & 0x20u) != 0) {
            // 32 is flag bit 5, handed on so that the request carries the same mark as the call.
            UIMMI_SendCallAddressRequest(&block, 32);
        } else if (call.raw[kNameFlagA] != 0 || call.raw[kNumberFlagA] != 0) {
            UIMMI_SendCallAddressRequest(&block, 0);
        } else {
            SummaryPath(false);
        }
        return;
    }
    case kCodeCallAlert:
        // Argument 0 always runs the alert's action; another argument does so only while the alert
        // key is enabled.
        if (argument == 0 || UISCR_IsAlertKeyEnabled() != 0) {
            UISCR_RunAlertAction(argument);
        } else {
            VariantAction();
        }
        return;
    case kCodeSummaryIdle:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17: VariantAction(); return;
    case kCodeMode23: UIMMI_DialText("*9", 0); return;
    default: UIMMI_IndicationOn6(); return;  // 8, 18..22, above 23
    }
}

void UIMMI_DialStoredNumber(void) {
    // Room for ten digits and the NUL; the size is passed on as the limit.
    char number[11] = {};
    UIMMI_GetRecordNumber(Current(), number, sizeof number);
    // The order matters: no entry is begun without a number, and nothing is composed unless the
    // entry began. A failure at any step gives the refusal indication.
    if (number[0] != '\0' && UIMMI_BeginDialEntry(13) &&
        UIMMI_ComposeDialString(number, static_cast<uint8_t>(std::strlen(number)))) {
        UIMMI_IndicationOn5();
        UIMMI_FinishDialEntry();
        GUI_ScheduleRedraw(0);
    } else {
        UIMMI_IndicationOn6();
    }
}

void UIMMI_DialEmptyEntry(void) {
    // Clears earlier entries first, so the new entry 14 starts out empty.
    UIMMI_ResetDialEntries();
    if (UIMMI_BeginDialEntry(14) && UIMMI_ComposeDialString("", 0)) {
        UIMMI_IndicationOn5();
        UIMMI_FinishDialEntry();
        GUI_ScheduleRedraw(0);
    } else {
        UIMMI_IndicationOn6();
    }
}

// Makes a zeroed heap message that the caller fills in and sends. The size must be at least 12, as
// the address bytes up to 11 are written, and at most 65535, because the length field has 16 bits.
OS_Message* UIMMI_AllocPersRequest(uint32_t size) {
    auto* p = static_cast<uint8_t*>(OS_Malloc(size));
    std::memset(p, 0, size);
    auto* m = reinterpret_cast<OS_Message*>(p);
    m->length = static_cast<uint16_t>(size);
    m->kind = OS_MSG_KIND_HEAP_BUILT;
    const uint8_t own = OS_GetLocalNodeId();
    // The own node stands at both 8 and 10, so the message comes from this node and goes to it.
    p[8] = own;
    p[9] = 0;
    p[10] = own;
    p[11] = OS_GetLocalSubAddress();
    return m;
}

// ================================================================ call-state prompts

uint32_t UIMMI_SelectStatusPrompt(void) {
    const uint32_t kind = CallKind();
    // Splits the calls in two groups: bit 0 clear with a kind other than 3, 7 and 8 returns 0, the
    // rest return 1. UIMMI_ShowStatusPromptPicture relies on that result.
    if (!FlagBit(0) && kind != 3 && kind != 7 && kind != 8) {
        uint32_t text = 63;
        if (kind == 2) {
            text = 239;
        } else if (FlagBit(13)) {
            text = 897;
        } else if (Bits1to3Are4()) {
            text = 242;
        } else if (Bits1to3Any()) {
            text = 244;
        } else if (!FlagBit(5)) {
            text = 63;
        } else if (FlagBit(4)) {
            text = 245;
        } else if (!FlagBit(11)) {
            text = 246;
        }
        PromptText(text);
        return 0;
    }
    // Field 1 gives 266, field 2 gives 617, and 0 or 3 give 243.
    PromptText(Bits9to10() == 1 ? 266 : Bits9to10() == 2 ? 617 : 243);
    return 1;
}

void UIMMI_ShowConventionalPrompt(Pw_Window*) {
    // The first matching flag wins: a call with bits 0 and 5 both set gets 215 or 266 and not the
    // party line.
    if (FlagBit(0)) {
        PromptText(Bits9to10() == 1 ? 266 : 215);
    } else if (Bits1to3Are4()) {
        PromptText(66);
    } else if (FlagBit(7)) {
        PromptText(216);
    } else if (FlagBit(5)) {
        UISCR_ShowPartyWithPrefix(UISCR_GetMainRecord(), FlagBit(4) ? 1 : 0);
    } else {
        PromptText(65);
    }
}

void UIMMI_ShowCallPrompt(UISCR_MainRecord* screen, uint32_t text_id, uint32_t clear_detail, uint32_t detail_kind,
                          uint32_t left_key) {
    // 0xFFFF stands for no text: the caller has already drawn the prompt, and it stays.
    if (text_id != 0xFFFF) PromptText(text_id);
    if (clear_detail != 0) {
        ClearDetail();
    } else {
        UISCR_ShowPartyText(detail_kind, Call());
    }
    if (left_key != 0) {
        LeftKey(screen, 2, 2);
    } else {
        ClearLeftKey(screen);
    }
    ClearRightKey(screen);
    g.alternateKey = Bits1to3Are4() ? 1 : 0;
}

void UIMMI_ShowCallStateIndication(uint32_t id, uint32_t value) {
    // The old indication is ended before the new one is set; the other way round the new one would
    // be switched off at once.
    EndCallStateIndication();
    UIMMI_SetExclusiveIndication(1, id, value);
    OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEvtRedispatch, 0);
}

uint32_t UIMMI_SetIdleArrows(UISCR_MainRecord* screen) {
    const UIMMI_StatusRecord& r = R();
    // The option chooses which stored arrow pair applies: the first for 3, 5 and 7, the second for
    // 4 and 6. Options 0, 1 and 8 show both arrows, 2 shows none, and values above 8 leave the
    // arrows as they are.
    switch (UIMMI_GetDbOption26402()) {
    case 2: Arrows(screen, 0, 0); break;
    case 3:
    case 5:
    case 7:
        if (r.flagsByte != 0 && (r.firstPairEnable & 1u) != 0) {
            // The stored bytes work in reverse: 0 turns the arrow on. A pair of {0, 1} shows the
            // left arrow and hides the right one.
            Arrows(screen, r.firstArrows[0] == 0 ? 1 : 0, r.firstArrows[1] == 0 ? 1 : 0);
        } else {
            Arrows(screen, 0, 0);
        }
        break;
    case 4:
    case 6:
        if (r.flagsByte != 0 && (r.secondPairEnable & 1u) != 0) {
            Arrows(screen, r.secondArrows[0] == 0 ? 1 : 0, r.secondArrows[1] == 0 ? 1 : 0);
        } else {
            Arrows(screen, 0, 0);
        }
        break;
    case 0:
    case 1:
    case 8: Arrows(screen, 1, 1); break;
    default: break;
    }
    return 0;
}

uint32_t UIMMI_BeginCallStatePicture(UISCR_MainRecord* screen) {
    // During an active view a call without bit 5 only loses its arrows; otherwise the whole idle
    // preparation runs.
    if (UIMMI_IsViewActive() && !FlagBit(5)) {
        Arrows(screen, 0, 0);
    } else {
        IdleOp0(screen);
    }
    return 0;
}

uint32_t UIMMI_ShowCallStateDetails(uint32_t kind, UISCR_MainRecord* screen, Pw_Window* window) {
    UIMMI_ShowConventionalPrompt(window);
    UISCR_ShowPartyText(1, Call());
    g.alternateKey = Bits1to3Are4() ? 1 : 0;
    // Both keys are cleared first, so a call with bit 0 set, which skips the block below, ends
    // with none.
    ClearLeftKey(screen);
    ClearRightKey(screen);
    if (!FlagBit(0)) {
        // Just the low byte of the kind counts. 5 offers two keys, any other value a left key
        // alone.
        if ((kind & 0xFFu) == 5) {
            RightKey(screen, 12, 3);
            LeftKey(screen, 5, 4);
        } else {
            LeftKey(screen, 2, 4);
        }
    }
    return 0;
}

uint32_t UIMMI_ShowStatusPromptPicture(UISCR_MainRecord* screen, uint32_t) {
    const uint32_t leftKey = !FlagBit(6) && !FlagBit(0) ? 1 : 0;
    // UIMMI_SelectStatusPrompt has already drawn the prompt, hence 0xFFFF in both calls. Only text
    // 617, from field value 2, goes with an empty detail line.
    if (UIMMI_SelectStatusPrompt() == 1 && Bits9to10() == 2) {
        UIMMI_ShowCallPrompt(screen, 0xFFFF, 1, 0, leftKey);
    } else {
        UIMMI_ShowCallPrompt(screen, 0xFFFF, 0, CallKind() != 1 ? 1 : 0, leftKey);
    }
    return 0;
}

uint32_t UIMMI_ShowCallPrompt18(UISCR_MainRecord* screen, uint32_t) {
    UIMMI_ShowCallPrompt(screen, 18, 0, 1, !FlagBit(6) && !FlagBit(0) && !FlagBit(11) ? 1 : 0);
    return 0;
}

uint32_t UIMMI_ShowCallPromptText(UISCR_MainRecord* screen, uint32_t text_id) {
    UIMMI_ShowCallPrompt(screen, text_id, 0, 1, !FlagBit(6) && !FlagBit(0) ? 1 : 0);
    return 0;
}

uint32_t UIMMI_ShowIdleCallPrompt(UISCR_MainRecord* screen, Pw_Window* window) {
    // While screen 243 is enabled, prompt and keys are left alone.
    if (UISCR_IsScreen243Enabled() != 0) return 0;
    if (CallWord(kModeWord) == 0) {
        // With the time flag set the prompt area is not rewritten, though the status item and the
        // keys still follow.
        if (R().timeFlag == 0) UIMMI_SelectStatusPrompt();
    } else {
        UIMMI_ShowConventionalPrompt(window);
    }
    if (!FlagBit(0)) UIMMI_SetStatusBarItem12(1);
    UIMMI_SetIdleSoftKeys(screen);
    return 0;
}

void UIMMI_SetIdleSoftKeys(UISCR_MainRecord* screen) {
    // The left key needs bits 6 and 0 both clear, while the menu entry further down depends on bit
    // 6 alone.
    if (!FlagBit(6) && !FlagBit(0)) {
        LeftKey(screen, 6, 2);
    } else {
        ClearLeftKey(screen);
    }
    if (!FlagBit(6)) {
        IdleMenuEntry();
    } else {
        ClearRightKey(screen);
    }
}

uint32_t UIMMI_ShowElapsedTime(UISCR_MainRecord* screen, uint32_t seconds) {
    // Two digits of minutes, no hours: 3725 seconds show 62:05, and 6000 seconds start again at
    // 00:00.
    const uint32_t minutes = seconds / 60 % 100;
    const uint32_t secs = seconds % 60;
    const char text[6] = {static_cast<char>('0' + minutes / 10), static_cast<char>('0' + minutes % 10), ':',
                          static_cast<char>('0' + secs / 10), static_cast<char>('0' + secs % 10), '\0'};
    PromptStringLarge(text);
    UIMMI_SetIdleSoftKeys(screen);
    return 0;
}

uint32_t UIMMI_ShowDetail16(uint32_t clear_prompt) {
    if (clear_prompt != 0) ClearPrompt();
    DetailText(16);
    return 0;
}

// Turns a call event into an indication, a picture and possibly a popup. Kinds 3 and 5 draw the
// call picture, while kind 7 with sub-kind 19 or 20 and kind 1 with sub-kind 4 end the call and go
// back through the dispatcher. Anything shorter than 24 bytes is ignored.
void UIMMI_OnCallStateEventA(const OS_Message* msg, UISCR_MainRecord* screen, Pw_Window* window) {
    if (msg == nullptr || msg->length < kEventExtraAt + 4) return;
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    const uint32_t kind = be::Get32(m + kEventKindAt);
    const uint32_t sub = be::Get32(m + kEventSubKindAt);
    const bool alt = Call()[kAltIndication] != 0;
    uint32_t id = kNoIndication;
    if (kind == 3) {
        // The field value 4 is also non-zero, so it has to be tested before Bits1to3Any.
        if (Bits1to3Are4()) {
            id = alt ? 192 : 196;
        } else if (Bits1to3Any()) {
            id = alt ? 149 : FlagBit(5) ? 198 : 199;
        } else {
            id = alt ? 149 : FlagBit(5) ? 201 : 202;
        }
    } else if (kind == 5) {
        if (Bits1to3Are4()) {
            id = alt ? 193 : 197;
        } else if (!Bits1to3Any()) {
            id = 150;
        } else {
            id = alt ? 150 : 200;
        }
    } else if (kind == 1) {
        id = sub == 4 ? 156 : kNoIndication;
    } else if (kind == 7) {
        id = sub == 20 ? 155 : sub == 19 ? 154 : kNoIndication;
    }
    IdleOp1(screen);
    const uint32_t state = CallWord(kCallState);
    // State 8 asks for the first permission and state 9 for the second; other states ask for
    // neither.
    const uint32_t value = IndicationValue(state == 8, state == 9);
    if (kind == 3 || kind == 5) {
        UIMMI_SetExclusiveIndication(1, id, value);
        GUI_RunScheduledRedraw();
        UIMMI_ResetDialEntries();
        IdleOp2(kind & 0xFFu, screen, window);
        IdleOp3(screen, window);
    } else if (kind == 7) {
        if (sub == 20) {
            EndCallStateIndication();
            UIMMI_SetExclusiveIndication(1, id, value);
            UIMMI_RunDisplayModeDispatch(screen, window);
            Popup(124);
        } else if (sub == 19) {
            EndCallStateIndication();
            // The dispatcher runs before the popup, so the idle picture is in place when the popup
            // opens on top.
            UIMMI_RunDisplayModeDispatch(screen, window);
            Popup(6);
            UIMMI_SetExclusiveIndication(1, id, value);
        }
        IdleOp4(screen);
    } else if (kind == 1 && sub == 4) {
        EndCallStateIndication();
        UIMMI_SetExclusiveIndication(1, id, value);
        UIMMI_RunDisplayModeDispatch(screen, window);
        Popup(6);
        IdleOp4(screen);
    }
}

// Handles the call events by kind: 3 and 5 draw the call, 1 reports how an attempt went, and 7
// ends the call. The indications are set for each call, while several of the drawing steps depend
// on t.
void UIMMI_OnCallStateEventB(const OS_Message* msg, UISCR_MainRecord* screen, Pw_Window* window) {
    if (msg == nullptr || msg->length < kEventExtraAt + 4) return;
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    const uint32_t kind = be::Get32(m + kEventKindAt);
    const uint32_t sub = be::Get32(m + kEventSubKindAt);
    // Bit 1 of the call flags holds back part of the drawing; the indications do not look at it.
    const bool t = !CallFlagBit(1);
    const uint32_t callKind = CallKind();
    const uint32_t value = IndicationValue(callKind == 2, callKind == 3 || callKind == 8);
    if (t) IdleOp1(screen);
    if (kind == 3) {
        if (!FlagBit(11)) UIMMI_SetExclusiveIndication(1, 153, value);
        if (t) {
            const bool screen243 = UISCR_IsScreen243Enabled() != 0;
            // A call already pending skips the redraw and the reset of the dial entries, and gets
            // indication 162 with a popup of 1200 ms below instead.
            if (UIMMI_IsCallPending() == 0 && !screen243) {
                GUI_RunScheduledRedraw();
                UIMMI_ResetDialEntries();
            }
            if (!screen243) {
                IdleOp5(screen, 0);
                IdleOp3(screen, window);
            }
            if (UIMMI_IsCallPending() != 0) {
                UIMMI_ShowCallStateIndication(162, value);
                Popup(8, 1200);
            }
        }
    } else if (kind == 5) {
        UIMMI_SetExclusiveIndication(1, 161, value);
        IdleOp6(screen, 0);
        IdleOp3(screen, window);
    } else if (kind == 1) {
        switch (sub) {
        case 1:
            UIMMI_ShowCallStateIndication(162, value);
            Popup(9);
            break;
        case 2:
            UIMMI_SetExclusiveIndication(1, 152, value);
            if (t) {
                IdleOp7(screen, 10);
                IdleOp3(screen, window);
            }
            break;
        case 3:
            UIMMI_SetViewState(0);
            // Remembered for a later kind 3 event, which tests UIMMI_IsCallPending.
            UIMMI_SetCallPending(1);
            IdleOp4(screen);
            break;
        case 4:
            UIMMI_ShowCallStateIndication(156, value);
            IdleOp4(screen);
            Popup(6);
            break;
        case 7:
        case 8:
            UIMMI_ShowCallStateIndication(162, value);
            IdleOp4(screen);
            if (t) Popup(sub == 7 ? 158 : 162);
            break;
        case 9:
        case 10:
        case 11:
        case 12:
            UIMMI_ShowCallStateIndication(162, value);
            IdleOp4(screen);
            // Sub-kinds 9 to 12 use the texts 201 to 204.
            Popup(201 + (sub - 9));
            break;
        case 14:
            IdleOp7(screen, 6);
            IdleOp3(screen, window);
            break;
        default: break;  // 5, 6, 13 and the rest: nothing
        }
    } else if (kind == 7) {
        UIMMI_ReapplyLastCallSummary();
        UISCR_SetScreen243Enabled(0);
        static constexpr struct {
            uint32_t indication;
            uint32_t popup;
        } kRows[] = {{156, 6}, {154, 20}, {155, 124}, {159, 17}, {159, 782}, {156, 898}, {156, 86}};
        // The seven rows belong to sub-kinds 18 to 24: 20 takes row 2, indication 155 with popup
        // 124. Others are reported, since they would index outside the table.
        if (sub >= 18 && sub <= 24) {
            const auto& row = kRows[sub - 18];
            UIMMI_ShowCallStateIndication(row.indication, CallFlagBit(0) ? 1 : 0);
            if (t) Popup(row.popup, 3500);
        } else {
            SYSERR_Report(kErrCallStateSubKind, SYSERR_HERE(), sub, kind);
        }
        // Runs for reported sub-kinds as well, so an unexpected value still closes the call
        // picture.
        IdleOp4(screen);
    }
}

void UIMMI_OnCallStateKind2(UISCR_MainRecord* screen, Pw_Window* window) {
    IdleOp8(screen, window);
    const uint32_t value = IndicationValue(false, false);
    // Ended whatever the flags say; with bit 11 set nothing takes its place.
    EndCallStateIndication();
    if (!FlagBit(11)) UIMMI_SetExclusiveIndication(1, 147, value);
    UIMMI_RefreshIdleNotice(screen, window);
}

void UIMMI_OnCallEnded(const OS_Message* msg, UISCR_MainRecord* screen, Pw_Window* window) {
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    // A null or short message still ends the call, with 0 as its extra word.
    const uint32_t extra = msg != nullptr && msg->length >= kEventExtraAt + 4 ? be::Get32(m + kEventExtraAt) : 0;
    g.alternateKey = 0;
    uint32_t value = 0;
    // Bit 0 or a call that is not allowed gives 1; otherwise bit 11 decides.
    if (CallFlagBit(0) || !UISCR_IsCallAllowed(0, 0)) {
        value = 1;
    } else {
        value = FlagBit(11) ? 1 : 0;
    }
    UISCR_SetScreen243Enabled(0);
    UIMMI_SetStatusBarItem12(0);
    // Switches off each indication a call may have left on, whichever of them was set.
    for (uint32_t id : {147u, 148u, 151u, 138u}) UIMMI_SetExclusiveIndication(0, id, value);
    // Extra word 8 suppresses indication 160; 9 keeps it and adds a popup.
    if (extra != 8) UIMMI_SetExclusiveIndication(1, 160, value);
    if (extra == 9) Popup(576, 3500);
    IdleOp4(screen);
    UIMMI_RunDisplayModeDispatch(screen, window);
    UIMMI_StatusRecord& r = R();
    r.timeFlag = 0;
    r.noticeText[0] = '\0';
    r.refreshFlag = 0;
    // A non-zero repeat count keeps the notice through this call end. The count is used up on the
    // next line, so the following end removes the notice unless the count is set again.
    if (r.repeatCount == 0) r.noticeShown = 0;
    r.repeatCount = 0;
    if (r.tickTimer != nullptr) OS_TimerDelete(&r.tickTimer);
}

// ================================================================ screen flags

void UIMMI_SetAlternateKeyFlag(UISCR_MainRecord*, uint32_t on) { g.alternateKey = on != 0 ? 1 : 0; }
uint32_t UIMMI_GetAlternateKeyFlag(UISCR_MainRecord*) { return g.alternateKey; }
void UIMMI_SetKeyCountWord(UISCR_MainRecord*, uint32_t value) { g.keyCount = value; }
uint32_t UIMMI_GetKeyCountWord(UISCR_MainRecord*) { return g.keyCount; }

void UIMMI_SetDisplayObserver(UIMMI_DisplayObserver* observer) { g_observer = observer; }
// Replaces the links the chain asks for its conditions, so a test can steer it; null restores the
// real ones. The pointer is kept, so the table must stay valid.
void UIMMI_SetDisplayModeLinksForTest(const UIMMI_DisplayModeLinks* links) {
    g_links = links != nullptr ? links : &kRealLinks;
}

void UIMMI_DisplayModesResetForTest(void) {
    // The timers are deleted while their handles still exist; the assignment below would lose
    // them.
    DeletePartyTimer();
    UIMMI_StatusRecordResetForTest();
    // This also forgets the operations table, so UIMMI_InstallDisplayModeOps or the setter has to
    // run again before the dispatcher draws a mode.
    g = State{};
    g_observer = nullptr;
    g_links = &kRealLinks;
}

}  // extern "C"
