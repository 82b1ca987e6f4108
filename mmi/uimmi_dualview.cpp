// Dual view and display application: the persisted dual-view mode with its
// key, the routines that apply a shown radio view record to indications,
// icons and the status line, and the call display operations of the UI
// message switch. "UIMMI_ENGINE task" only.
#include "mmi/uimmi_dualview.h"

#include <cstring>

#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/standin_unspecified_steps.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_msg_fields.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view.h"
#include "pers/pers_requests.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "gui/gui_popup.h"
#include "gui/gui_statusbar.h"
#include "mmi/uimmi_alerts.h"
#include "mmi/uimmi_ctrlhead.h"
#include "mmi/uimmi_display_service.h"
#include "mmi/uimmi_iolines.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_progkeys.h"
#include "mmi_screens/screens/uiscr_engine_links.h"

namespace {

// Holds a small state block for the dual view and applies radio records and calls to the display.
// Mode changes go through SetMode, which updates memory and storage together; the on, swap and off
// routines then post events to the engine task and end with a state message to the PERS task. A
// change refused because of hold or a missing second record ends in UIMMI_IndicationOn6 instead.
// The record routines share UIMMI_ApplyRecordIndications and add their own status line after it.
// The call queries share CurrentCall, so they read the current record and not one passed in.
constexpr uint16_t kEvtSwapOff = 0x8031;
constexpr uint16_t kEvtSwapOn = 0x8030;
constexpr uint16_t kEvtRecordSwitch = 0x8032;
constexpr uint16_t kEvtDualOn = 0x8033;
constexpr uint16_t kEvtDualOff = 0x8034;
constexpr uint16_t kReqDualState = 0x1CF9;
constexpr uint32_t kDualStateSize = 16;
constexpr uint16_t kLoopCallNumber = 0x1C81;
constexpr uint32_t kLoopCallSize = 104;
// Kinds 7 and 12 go to UIMMI_SetTypedIndicationOn with a node; 17 below goes to
// UIMMI_SetSlotIndicationOn without one, so the numbers belong to different calls.
constexpr uint32_t kTypedCallIndication = 7;
constexpr uint32_t kTypedPhaseIndication = 12;
constexpr uint32_t kSlotC62 = 17;
constexpr uint32_t kStatusRefreshRecord = 1;
constexpr uint32_t kStatusRefreshFull = 7;
constexpr uint32_t kCallEndText = 539;
constexpr uint32_t kFatalCallWordB = 0;  // no code of its own: the word is the info

// dualSwap is the wanted swap and dualSwapShown the one in effect; UIMMI_DualViewRefresh copies
// the first into the second. The initialisers also serve UIMMI_DualViewResetForTest, which assigns
// a fresh State and leaves the stored items alone.
struct State {
    uint32_t dualViewMode = UIMMI_DUAL_OFF;
    uint8_t dualSwap = 0;
    uint8_t dualSwapShown = 0;
    uint32_t dualConfig = 0;
};
State g;

// Posts to the engine's own queue, so the event is handled after the running handler returns and
// finds the state already updated.
void PostEngineEvent(uint16_t number) { OS_PostEvent(OS_TASK_UIMMI_ENGINE, number, 0); }

// If NV_Begin refuses, the item is dropped without a report. The caller's value in memory has
// changed by then, so memory and storage can differ until the next successful write.
void WriteItem(uint32_t item, const uint8_t* bytes, uint32_t length) {
    if (!NV_Begin()) return;
    NV_WriteItem(item, bytes, length);
    NV_Commit(nullptr);
}

void WriteItemWord(uint32_t item, uint32_t value) {
    uint8_t bytes[4];
    be::Put32(bytes, value);
    WriteItem(item, bytes, sizeof bytes);
}

void SetMode(uint32_t mode) {
    g.dualViewMode = mode;
    UIMMI_WriteDualViewMode(mode);
}

// Clears both swap flags together, so a later UIMMI_DualViewRefresh cannot bring the old swap back
// from dualSwap.
void ClearSwap() {
    g.dualSwap = 0;
    g.dualSwapShown = 0;
    UIMMI_Feature174Off();
    PostEngineEvent(kEvtSwapOff);
}

const UIMMI_RadioData* CurrentData() {
    const UIMMI_RadioRecord* r = UIMMI_GetCurrentRecord();
    return r == nullptr ? nullptr : r->data;
}

bool CurrentHoldOn() {
    const UIMMI_RadioData* d = CurrentData();
    return d != nullptr && d->holdOn != 0;
}

// An active call on the current record (records of modes 0 and 2 only).
const UIMMI_RadioData* CurrentCall() {
    // Null stands for no record, no data, another record mode or no active call alike, so callers
    // need a single test before they read call fields.
    const UIMMI_RadioRecord* r = UIMMI_GetCurrentRecord();
    if (r == nullptr || r->data == nullptr || (r->mode != 0 && r->mode != 2)) return nullptr;
    return r->data->callActive != 0 ? r->data : nullptr;
}

// The mask keeps the index within the four entries: an activeEntry of 5 reads entry 1. Kind 3
// gives class 0, kind 5 gives 2, and any other kind falls to 1.
uint32_t EntryClass(const UIMMI_RadioData* d) {
    switch (d->entryKind[d->activeEntry & 3u]) {
    case 3: return 0;
    case 5: return 2;
    default: return 1;
    }
}

// The hold steps of the 0x1C72 handler (value 1 with the code, or value 0).
void HoldStep(uint8_t on, uint8_t code) {
    alignas(4) uint8_t m[20] = {};
    auto* head = reinterpret_cast<OS_Message*>(m);
    head->length = sizeof m;
    head->number = 0x1C72;
    head->kind = OS_MSG_KIND_QUEUED;
    be::Put32(m + 12, code);
    be::Put32(m + 16, on != 0 ? 1 : 0);
    UIMMI_Handle1C72(head);
}

// Fixes the first four status-line arguments from the record, so the three record variants differ
// in the last four alone.
void StatusLineFirstFour(const UIMMI_RadioData* d, uint32_t e, uint32_t f, uint32_t g7, uint32_t h) {
    UISCR_UpdateStatusLine(d->noticeFlag1, d->noticeFlag4, d->cd2Byte, d->entryFlagA[d->activeEntry & 3u], e, f, g7, h);
}

}  // namespace

extern "C" {

// ---- dual view

bool UIMMI_IsDualView(void) { return g.dualViewMode == UIMMI_DUAL_ON || g.dualViewMode == UIMMI_DUAL_SWAPPED; }
bool UIMMI_IsDualSwapped(void) { return g.dualViewMode == UIMMI_DUAL_SWAPPED; }
uint8_t UIMMI_GetDualSwapShown(void) { return g.dualSwapShown; }
uint32_t UIMMI_GetDualViewMode(void) { return g.dualViewMode; }

// Byte 12 carries the shown swap, so callers send this after they have changed the flags. When no
// request can be allocated the report is skipped and the local mode stays as set.
void UIMMI_SendDualViewState(void) {
    const uint8_t own = OS_GetLocalNodeId();
    uint8_t* p = PERS_NewHeapRequest(kDualStateSize, kReqDualState, PERS_NodeAddress{own, 0, own, 0});
    if (p == nullptr) return;
    p[12] = g.dualSwapShown;
    p[13] = 0;
    auto* m = reinterpret_cast<OS_Message*>(p);
    OS_ForwardMessage(OS_TASK_PERS, m->number, m);
}

// Serves both the way in from single view and the way back from swapped. From swapped (mode 2,
// shown 1) it stores mode 1, ClearSwap posts 0x8031, then 0x8033 follows and the report carries 0.
// From single view there is no swap to clear and Feature172 is switched on instead.
void UIMMI_DualViewOn(void) {
    SetMode(UIMMI_DUAL_ON);
    if (g.dualSwapShown != 0) {
        ClearSwap();
    } else {
        UIMMI_Feature172On();
    }
    PostEngineEvent(kEvtDualOn);
    UIMMI_SendDualViewState();
}

// Both flags are set before the report, which therefore carries 1. They stay set until ClearSwap
// runs on the way to mode 1 or 0.
void UIMMI_DualViewSwapOn(void) {
    SetMode(UIMMI_DUAL_SWAPPED);
    g.dualSwap = 1;
    g.dualSwapShown = 1;
    UIMMI_Feature174On(1, 0);
    PostEngineEvent(kEvtSwapOn);
    UIMMI_SendDualViewState();
}

void UIMMI_DualViewOff(void) {
    // Hold on the current record blocks the change, and a view that is already off is answered the
    // same way, so nothing is stored or posted in either case.
    if (CurrentHoldOn() || g.dualViewMode == UIMMI_DUAL_OFF) {
        UIMMI_IndicationOn6();
        return;
    }
    UIMMI_ForEachHiddenRecord(1);
    SetMode(UIMMI_DUAL_OFF);
    // Leaving from swapped posts 0x8031 before 0x8034, so receivers see the swap end before the
    // dual view does.
    if (g.dualSwapShown != 0) ClearSwap();
    PostEngineEvent(kEvtDualOff);
    UIMMI_SendDualViewState();
}

// Steps 0 to 1, 1 to 2 and 2 back to 1. The cycle does not return to single view; that takes
// UIMMI_DualViewOff.
void UIMMI_DualViewCycle(void) {
    if (CurrentHoldOn() || !UIMMI_HasTwoRecords()) {
        UIMMI_IndicationOn6();
        return;
    }
    switch (g.dualViewMode) {
    case UIMMI_DUAL_OFF:
        // The hidden records are processed with 0 before the dual view goes on; UIMMI_DualViewOff
        // passes 1 for the opposite direction.
        UIMMI_ForEachHiddenRecord(0);
        UIMMI_DualViewOn();
        break;
    case UIMMI_DUAL_ON: UIMMI_DualViewSwapOn(); break;
    case UIMMI_DUAL_SWAPPED: UIMMI_DualViewOn(); break;
    default: break;
    }
}

void UIMMI_DualViewKey(void) {
    // Without a second record there is nothing to switch to (none at all
    // is refused as one is).
    if (CurrentHoldOn() || !UIMMI_HasTwoRecords()) {
        UIMMI_IndicationOn6();
        return;
    }
    // Only the request is posted here; the mode and the swap flags stay as they are.
    PostEngineEvent(kEvtRecordSwitch);
}

void UIMMI_DualViewEnsureOn(void) {
    // Swapped counts as dual view, so a swapped display is left as it is and not reset to mode 1.
    if (UIMMI_IsDualView()) return;
    UIMMI_ForEachHiddenRecord(0);
    UIMMI_DualViewOn();
}

void UIMMI_DualViewReconcile(void*) {
    if (!UIMMI_HasTwoRecords()) return;
    if (g.dualConfig == 1) {
        UIMMI_ForEachHiddenRecord(0);
        UIMMI_DualViewOn();
    } else {
        UIMMI_ForEachHiddenRecord(1);
    }
}

// Brings the display back in line with the mode in memory: hidden records get 1 in single view and
// 0 otherwise. The wanted swap is copied before UIMMI_RefreshShownNode so that the refresh finds
// the current value.
void UIMMI_DualViewRefresh(void) {
    if (!UIMMI_HasTwoRecords()) return;
    UIMMI_ForEachHiddenRecord(g.dualViewMode == UIMMI_DUAL_OFF ? 1 : 0);
    g.dualSwapShown = g.dualSwap;
    UIMMI_RefreshShownNode();
}

void UIMMI_WriteLastSlot(uint8_t slot) { WriteItem(UIMMI_ITEM_LAST_SLOT, &slot, 1); }
void UIMMI_WriteDualViewMode(uint32_t mode) { WriteItemWord(UIMMI_ITEM_DUAL_VIEW_MODE, mode); }
void UIMMI_WriteViewCount(uint8_t flag) {
    // Flag 0 stores 0; any other flag stores 2 with two records present and 1 without.
    WriteItemWord(UIMMI_ITEM_VIEW_COUNT, flag == 0 ? 0 : (UIMMI_HasTwoRecords() ? 2 : 1));
}
void UIMMI_RequestDualDisplay(void) { UIMMI_RequestPers1CC1(2, 0); }
void UIMMI_RequestSingleDisplay(void) { UIMMI_RequestPers1CC1(2, 1); }

// ---- display application

void UIMMI_ApplyRecordIndications(const UIMMI_RadioData* data, uint8_t notify, uint8_t quiet, uint8_t node) {
    if (data == nullptr) return;
    // notify is inverted for the calls below: notify 1 gives q 0, and notify 0 gives q 1.
    const uint8_t q = notify != 0 ? 0 : 1;
    uint8_t index = UIMMI_NO_RECORD_INDEX;
    UIMMI_FindRecordByNode(node, &index);
    // An index out of range is replaced by 0 to keep the lookup valid, and the next line then
    // discards that record, so an unknown node yields null and not the data of record 0.
    const UIMMI_RadioRecord* found = UIMMI_GetRadioRecord(index < UIMMI_MAX_RECORDS ? index : 0);
    const UIMMI_RadioData* foundData = index < UIMMI_MAX_RECORDS && found != nullptr ? found->data : nullptr;

    if (data->selectOptionA != 0) UIMMI_IndicationOn91(q);
    HoldStep(data->holdOn, data->holdCode);
    if (data->noticeFlag11 != 0) UIMMI_Feature43On(quiet, q, node);
    if (data->noticeFlag12 != 0) UIMMI_Feature37On(quiet, q, 1, node);
    GUI_RequestStatusBarRefresh(kStatusRefreshRecord);
    if (g.dualSwapShown != 0) UIMMI_Feature174On(quiet, q);
    if (UIMMI_IsPhaseValue013() != 0) UIMMI_SetTypedIndicationOn(kTypedPhaseIndication, node);
    // This flag comes from the record found by node, while the other flags come from the data
    // passed in; the two can be different records.
    if (foundData != nullptr && foundData->noticeFlag2 != 0) UIMMI_Feature51On(quiet, q, 0, node);
    UIMMI_SetEngineMaskBits(data->mode0BKind7, 1);
    if (data->noticeFlag1 != 0) UIMMI_Feature49On(quiet, q, node);
    if (data->noticeFlag4 != 0) UIMMI_Feature119On(quiet, q, node);
    if (data->cd2Byte != 0) UIMMI_Feature122On(quiet, q, node);
    // The notice is marked as shown right after indication 4, so applying the record again does
    // not repeat it while UIMMI_NoticePending0 stays false.
    if (data->entryFlagA[data->activeEntry & 3u] != 0 && UIMMI_NoticePending0()) {
        UIMMI_IndicationOn4(q);
        UIMMI_MarkNoticeShown0();
    }
    if (data->noticeFlag0 != 0) UIMMI_Feature124On(quiet, q, node);
    if (data->mode0BValue == 1 || data->mode0BValue == 2) UIMMI_SetPowerVariant(data->mode0BValue);
    if (data->noticeDataFlag != 0) UIMMI_Feature83On(quiet, q, node);
    GUI_ResetStatusElements(0);
    UIMMI_RefreshKeyFunctions();
    UIMMI_SetIndication(data->c9eByte13 != 0 ? 1 : 0, 113, 1);
    UIMMI_SetIndication(data->c9eByte16 != 0 ? 1 : 0, 116, 1);
    if (data->c9dWord != 0) UIMMI_SetIoOutput(data->c9dWord, data->c9dByte);
    if (UIMMI_AnyC62Word1to4()) UIMMI_SetSlotIndicationOn(kSlotC62);
    UIMMI_SetDisplayStepWord(0);
    UIMMI_StateNone();
}

void UIMMI_ApplyRecordFull(const UIMMI_RadioData* data, uint8_t notify, uint8_t quiet, uint8_t node) {
    if (data == nullptr) return;
    UIMMI_ApplyRecordIndications(data, notify, quiet, node);
    UIMMI_EndCallType();
    // Talker kind 1 gives the pair 1, 0, kind 2 gives 0, 1, and any other kind gives 0, 0.
    StatusLineFirstFour(data, data->talkerKind == 1 ? 1 : 0, data->talkerKind == 2 ? 1 : 0, data->callByteC,
                        data->partyByteB);
    // This call looks at the current record and not at data, so the call indication is right only
    // when data belongs to the current record.
    UIMMI_ShowCallIndication(1, node);
    UIMMI_NotifyText71Data(nullptr);
    UISCR_SetCallerLine(data->callerValid, data->callerTag, data->callerText, data->altText);
    GUI_RequestStatusBarRefresh(kStatusRefreshFull);
}

void UIMMI_ApplyRecordShort(const UIMMI_RadioData* data, uint8_t notify, uint8_t quiet, uint8_t node) {
    if (data == nullptr) return;
    UIMMI_ApplyRecordIndications(data, notify, quiet, node);
    StatusLineFirstFour(data, 0, 0, 0, 0);
}

void UIMMI_ApplyRecordMode1(const UIMMI_RadioData* data) {
    if (data == nullptr) return;
    // The local node is the starting value, used if UIMMI_GetShownNode leaves the variable
    // untouched.
    uint8_t node = UIMMI_LOCAL_NODE;
    UIMMI_GetShownNode(&node);
    UIMMI_ApplyRecordIndications(data, 0, 0, node);
    UIMMI_EndCallType();
    StatusLineFirstFour(data, 0, 0, 0, 0);
    GUI_RequestStatusBarRefresh(kStatusRefreshRecord);
    UIMMI_SetAlertState(EntryClass(data));
}

// ---- call display

void UIMMI_ShowCallIndication(uint8_t flag, uint8_t node) {
    // The party line is cleared before the call test, so without an active call the old party
    // disappears and nothing replaces it.
    UIMMI_PartyLineUpdate(0, 0, 0, 0, 0, 0);
    const UIMMI_RadioData* call = CurrentCall();
    if (call == nullptr) return;
    UIMMI_Feature97On(flag != 0 ? 1 : 0, node);
    UIMMI_SetTypedIndicationOn(kTypedCallIndication, node);
    if (call->talkerKind != UIMMI_TALKER_KIND_NONE) UIMMI_TalkerStep1();
}

void UIMMI_LoopCallStart(const OS_Message* msg) {
    alignas(4) uint8_t m[kLoopCallSize] = {};
    auto* head = reinterpret_cast<OS_Message*>(m);
    head->length = kLoopCallSize;
    head->number = kLoopCallNumber;
    head->kind = OS_MSG_KIND_QUEUED;
    msgf::Copy(msg, 8, m + 8, 4);
    m[12] = 0;
    m[13] = 0;
    // The text fills bytes 17 to 61 at most, which keeps it clear of the word at 64.
    m[16] = msgf::Byte(msg, 300);
    // the text (45 bytes, NUL included) ends before the number at 64
    msgf::Text(msg, 301, reinterpret_cast<char*>(m + 17), 45);
    be::Put32(m + 64, msgf::Word(msg, 348));
    OS_PostMessage(OS_TASK_UIMMI_ENGINE, head);
    // Bit 0 of byte 390 is inverted: a set bit shows the call with flag 0.
    UIMMI_ShowCallIndication((msgf::Byte(msg, 390) & 1u) != 0 ? 0 : 1, msgf::SourceNode(msg));
}

void UIMMI_CallEndCheck(const OS_Message* msg) {
    const uint32_t s = msgf::Word(msg, 24);
    // Values 2, 3, 8 and 13 end quietly. Value 12 is not among them, so it gets the indication and
    // then the popup text as well.
    if (s != 2 && s != 3 && s != 8 && s != 13) UIMMI_IndicationOn6();
    if (s == 12) GUI_PopupText(kCallEndText);
}

void UIMMI_IndicationOn6Now(void) { UIMMI_IndicationOn6(); }

void UIMMI_ShowParty(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
    UIMMI_Feature97Off(a, b);
    UIMMI_TalkerStep2();
    const UIMMI_RadioRecord* r = UIMMI_GetCurrentRecord();
    // Argument a goes to Feature97 alone; the party line takes this byte from the record instead.
    // It is 0 unless the record has mode 0, so a mode 2 record, which CurrentCall accepts, still
    // gives 0.
    const uint32_t partyByteA = (r != nullptr && r->mode == 0 && r->data != nullptr) ? r->data->partyByteA : 0;
    UIMMI_PartyLineUpdate(partyByteA, b, c, d, e, f);
}

// Returns a whether or not the line was updated, so the result does not tell a caller if the party
// was shown.
uint32_t UIMMI_ShowPartyIfIdle(uint32_t a, uint32_t b) {
    if (CurrentCall() != nullptr) return a;
    UIMMI_PartyLineUpdate(a, b, 0, 0, 0, 0);
    return a;
}

void UIMMI_EndPartyDisplay(void) {
    UIMMI_TalkerStep1();
    UIMMI_NotifyText71Data(nullptr);
}

uint32_t UIMMI_TalkerKindOf(uint32_t kind) { return (kind == 1 || kind == 2) ? kind : 0; }
void UIMMI_PartyIndicationOff(void) { UIMMI_TalkerStep2(); }
bool UIMMI_IsCurCallActive(void) { return CurrentCall() != nullptr; }
bool UIMMI_IsCurCallKindC1(void) {
    const UIMMI_RadioData* call = CurrentCall();
    return call != nullptr && call->callKindC == 1;
}

// Answers with the callActive byte, non-zero here because CurrentCall has tested it, and not with
// the word itself. A callKindC other than 0 or a word of 0 gives 0; words 1 to 3 are accepted and
// larger ones are fatal.
uint8_t UIMMI_GetCurCallWordB(void) {
    const UIMMI_RadioData* call = CurrentCall();
    if (call == nullptr || call->callKindC != 0) return 0;
    if (call->callWordB == 0) return 0;
    if (call->callWordB > 3) SYSERR_Fatal(kFatalCallWordB, call->callWordB, SYSERR_HERE());
    return call->callActive;
}

bool UIMMI_IsCurTalkerKnown(void) {
    const UIMMI_RadioData* call = CurrentCall();
    return call != nullptr && call->talkerKind != UIMMI_TALKER_KIND_NONE;
}

// ---- constant operations

uint8_t UIMMI_AlwaysFalse(void) { return 0; }
uint8_t UIMMI_AlwaysTrue(void) { return 1; }
void UIMMI_DoNothing(void) {}
void UIMMI_Ignore1CF8(const OS_Message*) {}

void UIMMI_DualViewResetForTest(void) { g = State{}; }

}  // extern "C"
