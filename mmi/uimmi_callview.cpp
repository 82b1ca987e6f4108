// Call view state: the copy of the current call record, the view state
// 0..5, the call flag tests, the 0x1C15 requests about the call, the party
// text and the pattern and light holds. "UIMMI_ENGINE task" only.
#include "mmi/uimmi_callview.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "gui/gui_screen_manager.h"
#include "mmi/standin_unspecified_steps.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_detail.h"
#include "mmi/display/uimmi_main_lines.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_knobfunctions.h"
#include "mmi/uimmi_msg_fields.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_switch.h"
#include "mmi/uimmi_keytiming.h"
#include "system/syserr.h"
#include "mmi_screens/screens/uiscr_info_screens.h"
#include "mmi/uimmi_ctrlhead.h"
#include "mmi/uimmi_display_service.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_patterns.h"
#include "mmi_screens/screens/uiscr_engine_links.h"

namespace {

// Holds one copy of the call record and one view state, and moves both on as call messages arrive.
// A record message is copied first and then sets the state; an event message updates flag 6 in the
// copy, picks its state step by the record's form, and is passed on to the screens afterwards.
// UIMMI_SetViewState carries the side effects of a change, such as timers, holds, soft keys and
// layout, so state changes must go through it. The accessors, flag tests and several requests read
// the copy, which therefore has to be stored before they are used.
constexpr uint32_t kRecordAt = 12;         // the call record's place in 0x1C13
constexpr uint32_t kPartyFrom = 108;       // the party block's place in 0x1C20
constexpr uint32_t kRequestKindCall = 3;   // 0x1C15 kind: about the call
constexpr uint32_t kRequestKindOther = 4;  // 0x1C15 kind: another unit's call refused
constexpr uint32_t kWidgetClassMain = 1;
constexpr uint32_t kLightIndication = 165;

struct State {
    uint32_t viewState = 0;
    API_CallRecord callView{};
    uint32_t prevCallWord = 0;
    uint8_t callEvent[UIMMI_CALL_EVENT_SIZE] = {};
    uint8_t viewFlag = 0;
    uint8_t lightHold = 0;
    uint8_t lightPressed = 0;  // the illumination was told of a held key
    uint8_t callBlock[UIMMI_CALL_BLOCK_SIZE] = {};
    // holdMode, holdCall and holdEntry are the inputs of UIMMI_UpdatePatternHold. patternHeld is
    // the result: it is set while this module has a hold open on the patterns.
    uint32_t holdMode = UIMMI_HOLD_MODE_NONE;
    uint8_t holdCall = 0;
    uint8_t holdEntry = 0;
    uint8_t patternHeld = 0;
};
State g;

// Mode of the current record; none gives a value no rule tests for.
constexpr uint32_t kNoMode = 0xFFFFFFFFu;
uint32_t CurrentMode() {
    const UIMMI_RadioRecord* r = UIMMI_GetCurrentRecord();
    return r == nullptr ? kNoMode : r->mode;
}
const UIMMI_RadioData* CurrentData() {
    const UIMMI_RadioRecord* r = UIMMI_GetCurrentRecord();
    return r == nullptr ? nullptr : r->data;
}

void HoldPatternsOnce() {
    if (g.patternHeld != 0) return;
    UIMMI_PatternHold();
    g.patternHeld = 1;
}
void ContinuePatternsOnce() {
    if (g.patternHeld == 0) return;
    UIMMI_PatternContinue();
    g.patternHeld = 0;
}

void Request1C15(uint32_t a, uint8_t id, uint32_t kind) {
    UIMMI_RequestPers1C15Id(a, id, static_cast<uint8_t>(kind));
}

bool OneOf(uint32_t v, std::initializer_list<uint32_t> set) {
    for (uint32_t s : set) {
        if (s == v) return true;
    }
    return false;
}

void Deliver(const OS_Message* msg) { UIMMI_DeliverToScreens(msg); }

// The record of a 0x1C13 message, whatever its length (missing bytes are 0).
void RecordOf(const OS_Message* msg, API_CallRecord* out) {
    msgf::Copy(msg, kRecordAt, out->raw, sizeof out->raw);
}

}  // namespace

extern "C" {

// ---- view state

void UIMMI_SetViewState(uint32_t state) {
    // Runs the steps for entering a state; asking for the state already held does nothing. The
    // mode is read once at the start and used for all steps. Callers in this file pass 0 to 5;
    // another value would take no step but would still be stored.
    if (state == g.viewState) return;
    const uint32_t m = CurrentMode();
    switch (state) {
    case 0:
        UIMMI_EndCallType();
        UIMMI_SetProgKeyFunctionsEnabled(1);
        UISCR_ClearSoftKeyHold(1);
        UIMMI_ClearRequestReason(UIMMI_REASON_CALL_VIEW, 0);
        UISCR_SetIdleFlag(0);
        ContinuePatternsOnce();
        if (m == 1) {
            UIMMI_StopSpareTimer();
            g.viewFlag = 0;
            UIMMI_ClearBusyFlag();
            UIMMI_SetLightHold(0);
            UIMMI_ApplyModeOption();
            UIMMI_EngineLeaveStep();
            UIMMI_ReevaluateKnobsKind1();
        }
        break;
    case 1:
        UIMMI_ClearRequestReason(UIMMI_REASON_CALL_VIEW, 0);
        if (m == 1) {
            UIMMI_RunSpareTimer();
            UIMMI_SetLightHold(1);
        }
        break;
    case 2:
        UIMMI_ClearRequestReason(UIMMI_REASON_CALL_VIEW, 0);
        if (m == 1) {
            UIMMI_StopSpareTimer();
            UIMMI_SetLightHold(1);
        }
        break;
    case 3:
        UIMMI_ClearRequestReason(UIMMI_REASON_CALL_VIEW, 0);
        UISCR_ClearSoftKeyHold(0);
        break;
    case 4:
        UIMMI_ClearRequestReason(UIMMI_REASON_CALL_VIEW, 0);
        UIMMI_SetProgKeyFunctionsEnabled(1);
        if (m == 1) {
            UIMMI_RunSpareTimer();
            UIMMI_SetLightHold(1);
            UIMMI_ClearBusyFlag();
            if (UIMMI_IsPhaseValue013() != 0) UIMMI_ApplyModeSelector();
        } else {
            // Also reached with no current record, in which case m is 0xFFFFFFFF.
            UIMMI_CallViewScreenStep(m);
        }
        break;
    case 5:
        // State 5 is the one state that can set the request reason, and entering any of 0 to 4
        // clears it again.
        if (UIMMI_OvrGetChanFlagBit0()) {
            UIMMI_SetRequestReason(UIMMI_REASON_CALL_VIEW);
            UISCR_ClearSoftKeyHold(1);
        } else {
            UISCR_ClearSoftKeyHold(0);
        }
        break;
    default:
        break;
    }
    // Stored after the steps, so code called above still finds the old state, and before the
    // layout call, which comes after the change.
    g.viewState = state;
    // The trunked main display follows the call view: the call's title and
    // party go up while it lasts and come down when it ends.
    UIMMI_ShowCallStateLayout(state);
}

uint32_t UIMMI_GetViewState(void) { return g.viewState; }
bool UIMMI_IsViewActive(void) { return g.viewState != 0; }
bool UIMMI_IsViewIdle(void) { return g.viewState == 0; }
bool UIMMI_IsViewState1(void) { return g.viewState == 1; }
bool UIMMI_IsViewState2(void) { return g.viewState == 2; }
bool UIMMI_IsViewState3(void) { return g.viewState == 3; }
bool UIMMI_IsViewState4(void) { return g.viewState == 4; }
bool UIMMI_IsViewState5(void) { return g.viewState == 5; }
bool UIMMI_IsNotViewState4(void) { return g.viewState != 4; }
bool UIMMI_IsViewState1Not5(void) { return g.viewState == 1 && callrec::Word20(g.callView) != 5; }
bool UIMMI_IsViewActiveNoBit5(void) { return g.viewState != 0 && !callrec::FlagBBit(g.callView, 5); }
bool UIMMI_IsViewActiveBit5(void) { return g.viewState != 0 && callrec::FlagBBit(g.callView, 5); }
void UIMMI_SetViewFlag(uint8_t value) { g.viewFlag = value; }
uint8_t UIMMI_GetViewFlag(void) { return g.viewFlag; }

// ---- call record, events and end

void UIMMI_StoreCallView(const API_CallRecord* record) {
    // Has to come before the copy, which overwrites the old state word. While the view is idle the
    // old word is not taken over, so prevCallWord keeps its value.
    if (g.viewState != 0) g.prevCallWord = callrec::State(g.callView);
    std::memcpy(g.callView.raw, record->raw, sizeof g.callView.raw);
    UIMMI_SetPhaseByMode(callrec::FlagBBit(g.callView, 6) ? 1 : 0);
}

void UIMMI_HandleCallRecord(const OS_Message* msg) {
    // A switch to the calling unit runs the handling once more for it.
    for (int pass = 0; pass < 2; ++pass) {
        // Asked anew in each pass, because UIMMI_SwitchRecord can change which record is the
        // current one.
        const bool fromCurrent = UIMMI_IsFromCurrentRecord(msg);
        // A call from another unit during an active view is refused before anything is stored, so
        // the copy of the running call survives.
        if (!fromCurrent && g.viewState != 0) {
            UIMMI_RequestPers1C15Four();
            return;
        }
        API_CallRecord record;
        RecordOf(msg, &record);
        UIMMI_StoreCallView(&record);
        const uint32_t state = callrec::State(g.callView);
        if (OneOf(state, {1, 3, 4, 5, 6, 10, 11, 12, 13, 18})) {
            UISCR_CallDisplayStep(2);
            HoldPatternsOnce();
        }
        // Form 0 goes to state 2 whichever unit sent it. The state is set before delivery, so the
        // screens get the message with the new state in place.
        if (callrec::Form(g.callView) == 0) {
            UIMMI_SetViewState(2);
            Deliver(msg);
            UIMMI_StartEngineTick();
            return;
        }
        if (fromCurrent) {
            UIMMI_SetViewState(1);
            Deliver(msg);
            // Bit 8 of flags A moves the view on to state 4 after delivery, so a view that was
            // idle goes through the steps of state 1 and then those of state 4.
            if (callrec::FlagABit(g.callView, 8)) UIMMI_SetViewState(4);
            return;
        }
        // Another unit's call: the display moves to it only from the main
        // screen and while the shown unit holds nothing.
        const UIMMI_RadioData* cur = CurrentData();
        const bool holdOn = cur != nullptr && cur->holdOn != 0;
        if (GUI_GetFocusWidgetClass() != kWidgetClassMain || holdOn) {
            UIMMI_RestartBacklightTimer(1);
            UIMMI_RequestPers1C15Four();
            return;
        }
        if (CurrentMode() == 0) UIMMI_RequestPers1C15Three();
        // With bit 5 of flags B set, only a field 3 value of 4 lets the switch go on. Any other
        // value ends here, and the screens do not get the message.
        if (callrec::FlagBField3(g.callView) != 4 && callrec::FlagBBit(g.callView, 5)) return;
        UIMMI_RestartBacklightTimer(1);
        UIMMI_SwitchRecord();
        // If the switch made the sender the current unit, the loop runs again and ends in the form
        // 0 or the current-unit branch. If not, the message is just delivered.
        if (!UIMMI_IsFromCurrentRecord(msg)) {
            Deliver(msg);
            return;
        }
    }
}

// Kind 1 is sorted by its code at byte 16, kind 2 is handled as a call end, and other kinds go
// straight to the step for the record's form. Every path delivers the message once, after any
// state change.
void UIMMI_HandleCallEvent(const OS_Message* msg) {
    uint8_t bytes[UIMMI_CALL_EVENT_SIZE];
    msgf::Copy(msg, 12, bytes, sizeof bytes);
    UIMMI_StoreCallEvent(bytes);
    // Comes before the state step, because UIMMI_ViewStateFromEvent0 tests flag 6 for kind 3.
    UIMMI_SetCallFlag6(msgf::Word(msg, 24));
    const uint32_t k = msgf::Word(msg, 12);
    if (k == 1) {
        const uint32_t e = msgf::Word(msg, 16);
        if (e <= 29 && OneOf(e, {1, 2, 3, 4, 6, 7, 8, 10, 11, 12, 14, 23, 25, 26, 27, 29})) {
            // continues below
        } else if (e == 15 || e == 16) {
            Deliver(msg);
            return;
        } else if (e == 5) {
            UIMMI_ViewStateFromCallEnd(msg);
            Deliver(msg);
            return;
        } else {
            SYSERR_Report(UIMMI_ERR_CALL_EVENT, SYSERR_HERE(), e, k);
            Deliver(msg);
            return;
        }
    } else if (k == 2) {
        UIMMI_ViewStateFromCallEnd(msg);
        Deliver(msg);
        return;
    }
    // Form 1 has its own table; any other form uses the event 0 table. Kind 1 with code 6, for
    // example, moves form 1 to state 4 and leaves form 0 where it is.
    if (callrec::Form(g.callView) == 1) {
        UIMMI_ViewStateFromEvent1(msg);
    } else {
        UIMMI_ViewStateFromEvent0(msg);
    }
    Deliver(msg);
}

void UIMMI_ViewStateFromCallEnd(const OS_Message* msg) {
    g.viewFlag = 0;
    const uint32_t k = msgf::Word(msg, 12);
    if (k == 1) {
        if (msgf::Word(msg, 16) == 5 && g.viewState != 3) UIMMI_SetViewState(0);
    } else if (k == 2) {
        UIMMI_SetViewState(4);
    }
}

void UIMMI_ViewStateFromEvent0(const OS_Message* msg) {
    const uint32_t w16 = msgf::Word(msg, 16);
    switch (msgf::Word(msg, 12)) {
    case 0: UIMMI_SetViewState(0); break;
    case 1:
        // Codes 2, 3, 6 and 14 also get past UIMMI_HandleCallEvent, but they are not in this set
        // and leave the state as it is.
        if (OneOf(w16, {1, 4, 7, 8, 9, 10, 11, 12, 23, 25, 26, 27, 29})) UIMMI_SetViewState(0);
        break;
    case 3:
        UIMMI_SetViewState(2);
        if (callrec::FlagBBit(g.callView, 6) && UIMMI_GetEngineState() == UIMMI_ENGINE_LOCKED) {
            UIMMI_RequestPowerOnCode(2);
        }
        break;
    case 4:
        UIMMI_SetProgKeyFunctionsEnabled(1);
        UIMMI_SetViewState(4);
        break;
    case 7:
        if (w16 != 30) UIMMI_SetViewState(0);
        break;
    default: break;
    }
}

void UIMMI_ViewStateFromEvent1(const OS_Message* msg) {
    const uint32_t w16 = msgf::Word(msg, 16);
    switch (msgf::Word(msg, 12)) {
    case 1:
        if (w16 == 4 || w16 == 25) {
            // UIMMI_SetViewState(0) also ends the call type, but returns early when the view is
            // already idle. The direct call covers that case; the key function calls before state
            // 4 below do the same for a view already in 4.
            UIMMI_EndCallType();
            UIMMI_SetViewState(0);
        } else if (w16 == 6) {
            UIMMI_EndCallType();
            UIMMI_SetProgKeyFunctionsEnabled(1);
            UIMMI_SetViewState(4);
        }
        break;
    case 4:
        UIMMI_SetProgKeyFunctionsEnabled(1);
        UIMMI_SetViewState(4);
        break;
    case 3:
    case 5:
        if (CurrentMode() == 1) {
            g.viewFlag = 0;
            UIMMI_SetViewState(1);
        }
        break;
    case 6:
        if (w16 == ' ') {
            UIMMI_SetViewState(5);
        } else if (w16 == '!') {
            UIMMI_SetViewState(0);
        } else {
            UIMMI_SetProgKeyFunctionsEnabled(1);
            UIMMI_SetViewState(3);
        }
        break;
    case 7:
        if (w16 == 19 || w16 == 20) UIMMI_SetViewState(0);
        break;
    default: break;
    }
}

void UIMMI_HandleCallEnd(const OS_Message* msg) {
    uint8_t index = UIMMI_NO_RECORD_INDEX;
    if (UIMMI_FindRecordByNode(msgf::SourceNode(msg), &index)) {
        UIMMI_RadioRecord* r = UIMMI_GetRadioRecord(index);
        if (r != nullptr && r->data != nullptr) r->data->unitName[0] = '\0';
    }
    if (UIMMI_IsFromCurrentRecord(msg)) return;
    if (g.viewState != 3) {
        // In state 0 UIMMI_SetViewState(0) below returns at once, so these two steps are done
        // here.
        if (g.viewState == 0) {
            UISCR_ClearSoftKeyHold(0);
            UIMMI_ClearRequestReason(UIMMI_REASON_CALL_VIEW, 0);
        }
        UIMMI_SetViewState(0);
        // The copy, the event and the block are cleared when the id in the message matches the
        // stored call; with another id they stay.
        if (msgf::Byte(msg, 12) == callrec::CallId(g.callView)) {
            callrec::Clear(g.callView);
            std::memset(g.callEvent, 0, sizeof g.callEvent);
            std::memset(g.callBlock, 0, sizeof g.callBlock);
        }
        g.prevCallWord = 0;
    }
    UIMMI_EndModeRequest();
    const UIMMI_RadioData* cur = CurrentData();
    if (cur != nullptr && cur->selectOptionB != 0) UISCR_CallDisplayStep(1);
}

// ---- call record accessors

API_CallRecord* UIMMI_GetCallView(void) { return &g.callView; }
void UIMMI_StoreCallEvent(const uint8_t* bytes12) { std::memcpy(g.callEvent, bytes12, sizeof g.callEvent); }
uint32_t UIMMI_GetCallEventKind(void) { return be::Get32(g.callEvent); }
bool UIMMI_IsCallEventKind5(void) { return UIMMI_GetCallEventKind() == 5; }

// Kind 1 clears bit 6 of flags B, kind 2 sets it and other values leave it: 0x0041 becomes 0x0001
// with kind 1. The phase is refreshed whatever the kind, but not when UIMMI_IsNotConventional
// returns true.
void UIMMI_SetCallFlag6(uint32_t kind) {
    uint16_t flags = callrec::FlagsB(g.callView);
    if (kind == 1) flags = static_cast<uint16_t>(flags & ~(1u << 6));
    if (kind == 2) flags = static_cast<uint16_t>(flags | (1u << 6));
    callrec::SetFlagsB(g.callView, flags);
    if (!UIMMI_IsNotConventional()) UIMMI_SetPhaseByMode(callrec::FlagBBit(g.callView, 6) ? 1 : 0);
}

bool UIMMI_IsCallRecordForm0(void) { return callrec::Form(g.callView) == 0; }
bool UIMMI_IsCallRecordForm1(void) { return callrec::Form(g.callView) == 1; }
bool UIMMI_IsCallWord20In56(void) {
    const uint32_t w = callrec::Word20(g.callView);
    return w == 5 || w == 6;
}
uint32_t UIMMI_GetCallWord4(void) { return callrec::Word4(g.callView); }
uint32_t UIMMI_GetCallWord16(void) { return callrec::State(g.callView); }
uint32_t UIMMI_GetCallWord24(void) { return callrec::Word24(g.callView); }
uint32_t UIMMI_GetCallWord108(void) { return callrec::Word108(g.callView); }
uint8_t UIMMI_GetCallByte41(void) { return callrec::Byte41(g.callView); }
uint16_t UIMMI_GetCallHalf604(void) { return callrec::Half604(g.callView); }
uint32_t UIMMI_GetPrevCallWord(void) { return g.prevCallWord; }
const char* UIMMI_GetCallText61(void) { return callrec::Text61(g.callView); }
const char* UIMMI_GetAliasText(void) { return callrec::AliasText(g.callView); }
uint32_t UIMMI_GetCallPartyNumber(void) { return callrec::PartyNumber(g.callView); }

// Picks a stored text by the alias flag and formats nothing. The number text can therefore be
// empty here until UIMMI_GetCallPartyText has written it.
const char* UIMMI_GetPartyTextOf(uint8_t* isAlias) {
    const bool alias = callrec::AliasFlag(g.callView) != 0;
    if (isAlias != nullptr) *isAlias = alias ? 1 : 0;
    return alias ? callrec::AliasText(g.callView) : callrec::NumberText(g.callView);
}

// Takes the alias if flagged, then a stored number text, then the number itself in decimal. With
// number 0 it falls back to the alias text although the flag is clear. The formatted text and its
// length are written into the record, so later calls return at the length test; this is not a
// read-only getter.
const char* UIMMI_GetCallPartyText(void) {
    if (callrec::AliasFlag(g.callView) != 0) return callrec::AliasText(g.callView);
    if (callrec::NumberLen(g.callView) != 0) return callrec::NumberText(g.callView);
    const uint32_t number = callrec::PartyNumber(g.callView);
    if (number == 0) return callrec::AliasText(g.callView);
    char* text = callrec::NumberText(g.callView);
    // The number is unsigned: printed as such, a large one never shows a sign.
    const int n = std::snprintf(text, callrec::kNumberTextSize, "%u", static_cast<unsigned>(number));
    // snprintf returns the length it wanted, which can exceed the buffer, so the stored length is
    // capped at what fits. The largest 32-bit value, 4294967295, needs 10 characters.
    const uint32_t len = n < 0 ? 0 : (static_cast<uint32_t>(n) > callrec::kNumberTextMax ? callrec::kNumberTextMax
                                                                                        : static_cast<uint32_t>(n));
    callrec::SetNumberLen(g.callView, static_cast<uint8_t>(len));
    return text;
}

void UIMMI_UpdateCallParty(const OS_Message* msg) {
    // Any one nonzero field here is enough to copy the whole block. A message with all five at
    // zero leaves the stored party as it was instead of blanking it.
    const bool any = msgf::Word(msg, 156) != 0 || msgf::Byte(msg, 108) != 0 || msgf::Byte(msg, 154) != 0 ||
                     msgf::Byte(msg, 160) != 0 || msgf::Byte(msg, 176) != 0;
    if (!any) return;
    msgf::Copy(msg, kPartyFrom, g.callView.raw + callrec::kAliasFlag, callrec::kPartyBlockSize);
}

void UIMMI_StoreCallBlock(const uint8_t* block400) { std::memcpy(g.callBlock, block400, sizeof g.callBlock); }
const uint8_t* UIMMI_GetCallBlock(void) { return g.callBlock; }

// ---- flag tests

bool UIMMI_CallFlagBit0(void) { return callrec::FlagBBit(g.callView, 0); }
bool UIMMI_CallFlagBit0Clear(void) { return !callrec::FlagBBit(g.callView, 0); }
bool UIMMI_CallFlagField3Is4(void) { return callrec::FlagBField3(g.callView) == 4; }
bool UIMMI_CallFlagField3Any(void) { return callrec::FlagBField3(g.callView) != 0; }
bool UIMMI_CallFlagBit4(void) { return callrec::FlagBBit(g.callView, 4); }
bool UIMMI_CallFlagBit5(void) { return callrec::FlagBBit(g.callView, 5); }
bool UIMMI_CallFlagBit7(void) { return callrec::FlagBBit(g.callView, 7); }
bool UIMMI_CallFlagBit8(void) { return callrec::FlagBBit(g.callView, 8); }
bool UIMMI_CallFlagField2Is1(void) { return callrec::FlagBField2(g.callView) == 1; }
bool UIMMI_CallFlagField2Is2(void) { return callrec::FlagBField2(g.callView) == 2; }
bool UIMMI_CallFlagBit11(void) { return callrec::FlagBBit(g.callView, 11); }
bool UIMMI_CallFlagBit11Clear(void) { return !callrec::FlagBBit(g.callView, 11); }
bool UIMMI_CallFlagBit13(void) { return callrec::FlagBBit(g.callView, 13); }
bool UIMMI_CallFlagBit6Clear(void) { return !callrec::FlagBBit(g.callView, 6); }
bool UIMMI_CallFlagBit0ClearNo6(void) {
    return !callrec::FlagBBit(g.callView, 6) && !callrec::FlagBBit(g.callView, 0);
}
bool UIMMI_CallFlagABit0(void) { return callrec::FlagABit(g.callView, 0); }
bool UIMMI_CallFlagABit1Clear(void) { return !callrec::FlagABit(g.callView, 1); }
bool UIMMI_CallFlagABit7(void) { return callrec::FlagABit(g.callView, 7); }
bool UIMMI_FlagBit1Clear(uint32_t value) { return (value & 2u) == 0; }

// The indication goes off in one case: bit 0 of flags A is clear and the current unit has a
// nonzero chanByteB. Without unit data it is on.
void UIMMI_ApplyCallLight(void) {
    uint8_t on = 1;
    if (!callrec::FlagABit(g.callView, 0)) {
        const UIMMI_RadioData* cur = CurrentData();
        on = (cur != nullptr && cur->chanByteB != 0) ? 0 : 1;
    }
    UIMMI_SetExclusiveIndication(on, kLightIndication, 0);
}

// ---- requests 0x1C15

void UIMMI_RequestPers1C15Off(void) { Request1C15(0, callrec::CallId(g.callView), kRequestKindCall); }
void UIMMI_RequestPers1C15On(void) { Request1C15(1, callrec::CallId(g.callView), kRequestKindCall); }
uint8_t UIMMI_RequestPers1C15OnIfActive(void) {
    if (g.viewState == 0) return 0;
    UIMMI_RequestPers1C15On();
    return 1;
}
void UIMMI_RequestPers1C15Mode(uint8_t flag) {
    Request1C15(flag != 0 ? 5 : 4, callrec::CallId(g.callView), kRequestKindCall);
}
void UIMMI_RequestPers1C15Three(void) { Request1C15(3, 0, kRequestKindCall); }
void UIMMI_RequestPers1C15Four(void) { Request1C15(0, 0, kRequestKindOther); }

// ---- pattern and light holds

void UIMMI_HandleHoldMode(const OS_Message* msg) {
    g.holdMode = msgf::Word(msg, 12);
    UIMMI_UpdatePatternHold();
}

void UIMMI_HandleHoldCall(const OS_Message* msg) {
    g.holdCall = msgf::Word(msg, 16) == 1 ? 1 : 0;
    UIMMI_UpdatePatternHold();
}

void UIMMI_HandleHoldEntry(const OS_Message* msg) {
    if (msg == nullptr) SYSERR_Fatal(0, 0x1C83, SYSERR_HERE());
    // With byte 20 zero the earlier entry flag stays. Otherwise bits 0 and 1 of byte 39 must both
    // be set: 3 and 7 give 1, while 1 and 2 give 0.
    if (msgf::Byte(msg, 20) != 0) g.holdEntry = (msgf::Byte(msg, 39) & 3u) == 3u ? 1 : 0;
    UIMMI_UpdatePatternHold();
}

void UIMMI_UpdatePatternHold(void) {
    // During a call or outside mode 0 the inputs are stored but not acted on, which leaves the
    // call's own hold alone.
    if (CurrentMode() != 0 || g.viewState != 0) return;
    if (g.holdEntry != 0 || (g.holdMode != UIMMI_HOLD_MODE_NONE && g.holdCall != 0)) {
        HoldPatternsOnce();
    } else {
        ContinuePatternsOnce();
    }
}

void UIMMI_HandlePatternCommand(const OS_Message* msg) {
    if (msg == nullptr) SYSERR_Fatal(0, 0x1D65, SYSERR_HERE());
    const uint32_t w = msgf::Word(msg, 12);
    if (w == 0) {
        UIMMI_PatternStop();
    } else if (w == 1) {
        UIMMI_PatternStart(0);
    } else if (w <= 6) {
        // Commands 1 to 6 start patterns 0 to 5, so 4 starts pattern 3. Larger values are ignored.
        UIMMI_PatternStart(w - 1);
    }
}

void UIMMI_PatternRepeatIfValid(uint32_t n) {
    if (n <= 5) UIMMI_PatternRepeatDone(n);
}

// The illumination counts held keys: the hold is released only when this
// module pressed it, so a hold refused by bit 1 never releases a key that
// was not counted.
void UIMMI_SetLightHold(uint8_t flag) {
    // lightHold keeps the request even if bit 1 refused the press. While it stays set, a further
    // request presses nothing, even with bit 1 clear by then; the hold has to be dropped first.
    if (flag != 0 && g.lightHold == 0 && !callrec::FlagABit(g.callView, 1)) {
        UIMMI_IlluminationKeyPressed();
        g.lightPressed = 1;
    } else if (flag == 0 && g.lightHold != 0 && g.lightPressed != 0) {
        UIMMI_IlluminationKeyReleased();
        g.lightPressed = 0;
    }
    g.lightHold = flag;
}

// With several items offered, 320 wins over 321 and 321 over 322. The result is 0 when none of the
// three is offered, the same case in which UIMMI_AnyDetailItem is false.
uint32_t UIMMI_DetailItemKind(void) {
    if (UIMMI_IsDetailItemOffered(320)) return 13;
    if (UIMMI_IsDetailItemOffered(321)) return 24;
    if (UIMMI_IsDetailItemOffered(322)) return 22;
    return 0;
}

bool UIMMI_AnyDetailItem(void) {
    return UIMMI_IsDetailItemOffered(321) || UIMMI_IsDetailItemOffered(320) || UIMMI_IsDetailItemOffered(322);
}

void UIMMI_CallViewResetForTest(void) { g = State{}; }

}  // extern "C"
