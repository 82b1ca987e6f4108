// UI status handlers: the actions of the radio application's group-0x1C
// events and replies that the UI message switch hands over.
// "UIMMI_ENGINE task" only.
#include "mmi/uimmi_status.h"

#include <cstring>

#include "drivers/hal_display.h"
#include "gui/gui_screen_manager.h"
#include "mmi/display/uimmi_output_notices.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/standin_unspecified_steps.h"
#include "mmi_screens/screens/uiscr_info_screens.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_display.h"
#include "mmi/uimmi_dualview.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_knobfunctions.h"
#include "mmi/uimmi_msg_fields.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_switch.h"
#include "mmi_screens/screens/uiscr_info_screens.h"
#include "mmi/uimmi_view.h"
#include "pers/pers_requests.h"
#include "storage/nv_store.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "gui/gui_popup.h"
#include "gui/gui_statusbar.h"
#include "mmi/uimmi_alerts.h"
#include "mmi/uimmi_ctrlhead.h"
#include "mmi/uimmi_dial.h"
#include "mmi/uimmi_display_service.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_input.h"
#include "mmi/uimmi_iolines.h"
#include "mmi/uimmi_optionbits.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_progkeys.h"
#include "mmi/uimmi_record_texts.h"
#include "mmi/uimmi_triggers.h"
#include "mmi/uimmi_uifunctions.h"

namespace {

using msgf::Byte;
using msgf::Half;
using msgf::Word;

// Turns each incoming radio message into UI actions. A handler reads fields at fixed byte offsets,
// picks a branch from them and then drives indications, pop-ups, engine state or requests, or
// passes the message to the screens through Screens. The result is mostly 1; some branches give 0,
// 6 or a byte of the message instead, so a changed return value changes what the caller sees. The
// static g carries values from one message to the next, such as the held flag that 0x1C83 compares
// with its previous report.
constexpr uint16_t kEvtNoticeShown = 0x802D;
constexpr uint16_t kEvtCodeChange = 0x8057;
constexpr uint16_t kAnswer1D26 = 0x1D27;
constexpr uint32_t kAnswer1D26Size = 20;
constexpr uint32_t kCodeTextSize = 7;  // six characters and the NUL
constexpr uint32_t kRemoteKey = 23;

struct State {
    uint32_t screenFlag = 0;
    uint8_t heldFlag = 0;
    uint8_t quiet = 0;
    uint8_t quietSecond = 0;
    char codeText[kCodeTextSize] = {};
};
State g;

void Screens(const OS_Message* msg) { UIMMI_DeliverToScreens(msg); }
void Refuse() { UIMMI_IndicationOn6(); }
bool Conventional() { return !UIMMI_IsNotConventional(); }

// Null when there is no current record, so callers test the result before reading a field.
const UIMMI_RadioData* CurrentData() {
    const UIMMI_RadioRecord* r = UIMMI_GetCurrentRecord();
    return r == nullptr ? nullptr : r->data;
}

// Null for a node without a record. The index counts only after UIMMI_FindRecordByNode has
// succeeded.
const UIMMI_RadioData* DataOfNode(uint8_t node) {
    uint8_t index = UIMMI_NO_RECORD_INDEX;
    if (!UIMMI_FindRecordByNode(node, &index)) return nullptr;
    const UIMMI_RadioRecord* r = UIMMI_GetRadioRecord(index);
    return r == nullptr ? nullptr : r->data;
}

uint32_t CurrentActivity() {
    const UIMMI_RadioData* d = CurrentData();
    // No current record reads as activity 0, so callers can't tell it from a record that is in
    // activity 0.
    return d == nullptr ? 0 : d->activityState;
}

uint32_t EntryClassOf(const UIMMI_RadioData* d) {
    if (d == nullptr) return 1;
    // The mask keeps the index within 0..3: an activeEntry of 6 reads entryKind[2]. Kinds other
    // than 3 and 5 share class 1 with the null record.
    switch (d->entryKind[d->activeEntry & 3u]) {
    case 3: return 0;
    case 5: return 2;
    default: return 1;
    }
}

// The record conditions that the lock check and the feature requests test:
// a radio whose option asks for it and whose current record is in
// activity 2 (the accessor answers 0 while the option is not set).
bool RecordCondition() { return UIMMI_IsCurActivity2IfOption(); }

void WriteItemByte(uint32_t item, uint8_t value) {
    // If NV_Begin refuses, nothing is written and the caller gets no result; otherwise the one
    // byte is written and committed at once.
    if (!NV_Begin()) return;
    NV_WriteItem(item, &value, 1);
    NV_Commit(nullptr);
}

// 0x1C83 on a radio whose signal report carries the hold bits.
void SignalReportBranch(const OS_Message* msg) {
    GUI_RequestStatusBarRefresh(1);
    // Bit 0 drives indication 91 and bit 1 is the held flag, each handled by itself: 0x02 switches
    // the indication off and sets held to 1.
    const uint8_t b39 = Byte(msg, 39);
    if ((b39 & 1u) == 0) {
        UIMMI_IndicationOff91(0);
    } else if (!(UIMMI_IsCurCallKindC1() && !UIMMI_IsCurTalkerKnown())) {
        UIMMI_IndicationOn91(0);
    }
    const uint8_t held = (b39 >> 1) & 1u;
    // Acting on a change alone keeps repeated reports with the same bit from raising the
    // illumination key event again.
    if (held != g.heldFlag) {
        g.heldFlag = held;
        UISCR_SetHeldFlag(held);
        UIMMI_IlluminationKeyEvent(held);
    }
}

// 0x1C83 on a radio whose status display sends the code half (0x1C82).
void CodeBranch(const OS_Message* msg) {
    const uint8_t node = msgf::SourceNode(msg);
    const UIMMI_RadioData* d = DataOfNode(node);
    // A node without a record counts as code 0: the text is still formatted and the alert state
    // still set, to class 1.
    const uint16_t v = d == nullptr ? 0 : d->c82Half;
    UIMMI_FormatCode12(v, g.codeText, sizeof g.codeText);
    if (v != 0) {
        // A non-zero code raises feature 37 only if the held flag is set or the record carries
        // noticeFlag12.
        if (g.heldFlag != 0 || (d != nullptr && d->noticeFlag12 != 0)) UIMMI_Feature37On(0, 1, 0, node);
    }
    GUI_RequestStatusBarRefresh(1);
    UIMMI_SetAlertState(EntryClassOf(d));
    // Posted last, when the code text and the alert state are already up to date.
    OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEvtCodeChange, 0);
}

}  // namespace

extern "C" {

uint8_t UIMMI_Handle1C0B(const OS_Message* msg) {
    const uint32_t kind = Word(msg, 12);
    const uint32_t value = Word(msg, 20);
    // Word 12 names what is switched and word 20 the new value; an unknown kind does nothing and
    // still returns 1.
    switch (kind) {
    case 1:
        if (value == 1) {
            // An operational engine whose record condition holds requests the power-on code and
            // stays in its state; in any other case value 1 locks the engine.
            if (UIMMI_GetEngineState() == UIMMI_ENGINE_OPERATIONAL && RecordCondition()) {
                UIMMI_RequestPowerOnCode(2);
            } else {
                UIMMI_EngineSetState(UIMMI_ENGINE_LOCKED, 0);
            }
        } else if (value == 3) {
            Refuse();
        }
        break;
    case 2:
        if (value == 1) UIMMI_SetPowerVariant(2);
        else UIMMI_EndPowerVariant();
        break;
    case 3:
        if (value == 1) UIMMI_SetPowerVariant(1);
        else UIMMI_EndPowerVariant();
        break;
    case 4: UIMMI_SetIndicationLock(value == 1 ? 1 : 0); break;
    case 5:
    case 6:
        // While the phase value is non-zero the message is turned down with 0 before any option
        // bit or output changes.
        if (UIMMI_IsPhaseValue013() != 0) return 0;
        if (value == 2) {
            UIMMI_ClearOptionBits(2);
            UIMMI_EnableDisplayOutput();
            UIMMI_SetStatusBarFlag();
        } else if (value == 1) {
            UIMMI_SetOptionBits(2);
            // Both kinds set option bit 2 for value 1, but kind 5 keeps the display output on
            // while kind 6 switches it off. Value 2 undoes either one.
            if (kind == 5) {
                UIMMI_EnableDisplayOutput();
                UIMMI_SetStatusBarFlag();
            } else {
                UIMMI_DisableDisplayOutput();
                UIMMI_ClearStatusBarFlag();
            }
        }
        break;
    case 7:
        // Kind 7 works on mask bit 1 and kind 8 on bit 4; values other than 1 and 2 leave the mask
        // alone. Bit 2 of the same mask belongs to 0x1C7F and 0x1C80.
        if (value == 1) UIMMI_SetEngineMaskBits(1, 1);
        if (value == 2) UIMMI_SetEngineMaskBits(0, 1);
        break;
    case 8:
        if (value == 1) UIMMI_SetEngineMaskBits(1, 4);
        if (value == 2) UIMMI_SetEngineMaskBits(0, 4);
        break;
    default: break;
    }
    return 1;
}

uint8_t UIMMI_Handle1C1D(const OS_Message* msg) {
    const uint32_t activity = CurrentActivity();
    // Activity 1 passes the message on whatever its bytes say, activity 0 only with byte 13 set.
    // In activity 2, byte 13 is ignored and byte 12 chooses between indications 76 and 77.
    if (activity == 1 || (activity == 0 && Byte(msg, 13) != 0)) {
        Screens(msg);
    } else if (Byte(msg, 12) != 0) {
        UIMMI_IndicationOn76Now();
    } else {
        UIMMI_IndicationOn77Now();
    }
    return 1;
}

// The call view keeps a call-party message while it shows a call (the
// party block and the 400-byte block from byte 12); otherwise the message
// is the screens'.
uint8_t UIMMI_Handle1C20(const OS_Message* msg) {
    uint8_t block[UIMMI_CALL_BLOCK_SIZE];
    msgf::Copy(msg, 12, block, sizeof block);
    // In activity 1 the message goes either to the active view or to the screens, and in the
    // second case nothing is stored. In other activities it is stored first and then delivered.
    if (CurrentActivity() == 1) {
        if (UIMMI_IsViewActive()) {
            UIMMI_UpdateCallParty(msg);
            UIMMI_StoreCallBlock(block);
        } else {
            Screens(msg);
        }
        return 1;
    }
    UIMMI_UpdateCallParty(msg);
    UIMMI_StoreCallBlock(block);
    Screens(msg);
    return 1;
}

uint8_t UIMMI_Handle1C29(const OS_Message* msg) {
    // A zero byte 20 is answered at once with request 0x1C27, built from the message's own fields
    // and the current list value, without involving the screens.
    if (Byte(msg, 20) == 0) {
        const uint32_t v = UISCR_GetListValue(1);
        UIMMI_RequestPers1C27(Half(msg, 12), 2, Word(msg, 16), Half(msg, 22), v, Byte(msg, 24));
    } else {
        Screens(msg);
    }
    return 1;
}

uint8_t UIMMI_Handle1C47(const OS_Message* msg) {
    // On a radio that is not conventional the message is consumed without any action.
    if (!Conventional()) return 1;
    const uint32_t kind = Word(msg, 12);
    const uint32_t value = Word(msg, 16);
    if (kind == 1) {
        char text[UIMMI_DIAL_CHARS + 1];
        msgf::Text(msg, 22, text, sizeof text);
        UIMMI_DisplayModeText(text);
        UIMMI_IndicationOn133();
    } else if (kind == 2 && value == 1) {
        const uint8_t length = Byte(msg, 21);
        char text[UIMMI_DIAL_CHARS + 1];
        // The text is copied before the length is tested, but it is used only when byte 21 is
        // non-zero; length 0 ends in the refusal indication.
        msgf::Text(msg, 22, text, sizeof text, length);
        if (length != 0) {
            // Old entries are cleared before the new one is opened, and the text is composed
            // between begin and finish. Its length is measured on the copy, which is bounded by
            // the buffer, and not taken from byte 21.
            UIMMI_ResetDialEntries();
            UIMMI_BeginDialEntry(2);
            UIMMI_ComposeDialString(text, static_cast<uint8_t>(std::strlen(text)));
            UIMMI_FinishDialEntry();
            GUI_ScheduleRedraw(0);
            UIMMI_IndicationOn133();
        } else {
            Refuse();
        }
    } else if ((kind == 2 && (value == 2 || value == 4)) ||
               ((kind == 3 || kind == 4) && (value == 2 || value == 5 || value == 6))) {
        Screens(msg);
    }
    return 1;
}

uint8_t UIMMI_Handle1C4B(const OS_Message* msg) {
    UIMMI_SetEngineByte(Word(msg, 12) == 1 ? 1 : 0);
    return 1;
}

uint8_t UIMMI_Handle1C68(const OS_Message* msg) {
    if (Word(msg, 12) == 1) UIMMI_IndicationOn183();
    Screens(msg);
    return 1;
}

uint8_t UIMMI_Handle1C6C(const OS_Message* msg) {
    UIMMI_ControlHeadOptionRefresh();
    // With a single record there is no hidden one to visit. The word is narrowed to its low 16
    // bits for the call.
    if (UIMMI_HasTwoRecords()) UIMMI_ForEachHiddenRecord(static_cast<uint16_t>(Word(msg, 12)));
    return 1;
}

uint8_t UIMMI_Handle1C70(const OS_Message* msg) {
    // Word 24 selects the extra work; whatever it holds, the message reaches the screens
    // afterwards.
    switch (Word(msg, 24)) {
    case 1:
        UIMMI_Notify56Record(msg);
        UIMMI_ControlHeadOptionService();
        // Works once per enabling: the flag is cleared after the request, so the next such message
        // does not send 0x1CE7 again.
        if (UISCR_IsScreen243Enabled()) {
            UIMMI_RequestPers1CE7(0, 1);
            UISCR_SetScreen243Enabled(0);
        }
        break;
    case 2:
        if (UIMMI_IsLocalDisplayStarted() == 0) UIMMI_SetIndication(0, 82, 0);
        // While the record condition holds, no feature value is requested and the backlight timer
        // is left alone; the status row is posted either way.
        if (!RecordCondition()) {
            UIMMI_RequestFeatureValue(4);
            UIMMI_RestartBacklightTimer(1);
        }
        UIMMI_PostStatusRowElements();
        break;
    case 3:
        if (!RecordCondition()) UIMMI_RequestFeatureValue(5);
        break;
    case 0:
        if (Word(msg, 16) == 3) {
            // A set without a display can't show the pop-up, so it gives the refusal indication
            // instead.
            if (HAL_IsDisplayFitted() != 0) GUI_PopupText(286);
            else Refuse();
        }
        break;
    default: break;
    }
    Screens(msg);
    return 1;
}

uint8_t UIMMI_Handle1C7F(const OS_Message* msg, uint8_t found) {
    if (Conventional()) {
        UIMMI_Indicate11();
        UIMMI_InitKnobFunctions(0);
        Screens(msg);
        return 1;
    }
    // A non-zero byte 106 sets mask bit 2 and ends here, skipping the knob, party and display mode
    // steps. The path below clears the bit again, as does 0x1C80 with word 20 at 2 and word 24 at
    // 1.
    if (Byte(msg, 106) != 0) {
        UIMMI_SetEngineMaskBits(1, 2);
        Screens(msg);
        return 1;
    }
    const uint8_t b107 = Byte(msg, 107);
    UIMMI_AlternateKnobEvent(1);
    UIMMI_ShowPartyIfIdle(Byte(msg, 104), 0);
    UIMMI_SetEngineMaskBits(0, 2);
    if (b107 != 0) UIMMI_DisplayModeService(0x1C7F, b107);
    Screens(msg);
    if (found == 0) {
        UIMMI_Indicate11();
        return 1;
    }
    // Byte 107 itself becomes the result here: with the flag clear, a value of 4 returns 4, not 1.
    // This needs found to be non-zero, since the branch above has already returned.
    if (b107 != 0 && !UIMMI_IsDbFlag2263D()) {
        UIMMI_IndicationOn133();
        return b107;
    }
    return 1;
}

uint8_t UIMMI_Handle1C80(const OS_Message* msg) {
    switch (Word(msg, 20)) {
    case 1:
        UIMMI_AlternateKnobEvent(0);
        // A message addressed to sub-address 1 still triggers the knob event but gives no text
        // notice.
        if (msgf::DestSub(msg) != 1) UIMMI_NotifyText78Unless2(Word(msg, 12));
        break;
    case 2:
        if (Word(msg, 24) == 1) UIMMI_SetEngineMaskBits(0, 2);
        break;
    case 3: UIMMI_AlternateKnobEvent(1); break;
    default: break;
    }
    return 1;
}

uint8_t UIMMI_Handle1C81(const OS_Message* msg) {
    if (Word(msg, 12) == 0) {
        UIMMI_ArmStartupTriggers();
        UIMMI_SetCallTypeFlag(1);
        UIMMI_ReevaluateKnobs(1);
    }
    return 1;
}

// A radio that is conventional in fact (system type 1) carries the hold
// bits in byte 39 of its signal report; a trunked radio shows the code half
// of its status display instead.
uint8_t UIMMI_Handle1C83(const OS_Message* msg) {
    // Byte 20 at zero ends the handling before either branch, so the held flag and the code text
    // keep their last values.
    if (Byte(msg, 20) == 0) return 1;
    if (UIMMI_GetSystemType() == 1) {
        SignalReportBranch(msg);
    } else {
        CodeBranch(msg);
    }
    return 1;
}

uint8_t UIMMI_Handle1C84(const OS_Message* msg) {
    GUI_StatusIconUpdate(0x1C84);
    // The shift binds tighter than the mask, so this tests bit 18: 0x00040000 gives 1, 0x00020000
    // gives 0.
    UIMMI_SetCallTypeFlag((Word(msg, 20) >> 18 & 1u) != 0 ? 1 : 0);
    if (Conventional()) Screens(msg);
    if (Word(msg, 28) != 0) UIMMI_PostKnobReevaluation(0, 4);
    return 1;
}

uint8_t UIMMI_Handle1C86(const OS_Message* msg) {
    const uint8_t b16 = Byte(msg, 16);
    // A zero byte 16 stops everything, so the branches below that return b16 give a non-zero
    // result.
    if (b16 == 0) return 0;
    switch (Word(msg, 20)) {
    case 1:
        if (!Conventional()) Screens(msg);
        UIMMI_IndicationOff4(0);
        return b16;
    case 2:
        // Without a pending notice this kind does nothing. Otherwise a conventional radio gets the
        // notice event in place of the message, and the notice is marked as shown after indication
        // 4 is on.
        if (UIMMI_NoticePending0()) {
            if (!Conventional()) Screens(msg);
            else OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEvtNoticeShown, 0);
            UIMMI_IndicationOn4(0);
            UIMMI_MarkNoticeShown0();
        }
        return 1;
    case 3:
    case 4:
    case 5: return b16;
    default: return 0;
    }
}

uint8_t UIMMI_Handle1C89(const OS_Message* msg) {
    UIMMI_HandleLinkState(msg);
    // The engine state is read after the link state has been handled, so the test sees any change
    // made there. A locked engine requests the code with the same origin 2 as 0x1C0B.
    if (UIMMI_GetEngineState() == UIMMI_ENGINE_LOCKED) UIMMI_RequestPowerOnCode(2);
    return 1;
}

uint8_t UIMMI_Handle1C9D(const OS_Message* msg) {
    UIMMI_SetIoOutput(Word(msg, 12), Word(msg, 16));
    return 1;
}

uint8_t UIMMI_Handle1CA1(const OS_Message* msg) {
    if (!Conventional()) return 1;
    switch (Word(msg, 12)) {
    case 12: UISCR_OpenList(4, msg); return 1;
    case 13: UISCR_OpenList(6, msg); return 1;
    // 6 is returned only by a conventional radio for a word other than 12 or 13; a radio that is
    // not conventional has already returned 1.
    default: return 6;
    }
}

uint8_t UIMMI_Handle1CA2(const OS_Message* msg) {
    const uint32_t kind = Word(msg, 16);
    const uint32_t value = Word(msg, 20);
    // Kind 8 is used up here and never reaches the screens, even when its value is neither 1 nor
    // 2.
    if (kind == 8) {
        if (value == 1) UIMMI_PostEngineValue(Half(msg, 12));
        else if (value == 2) UIMMI_SetCallViewValue(Half(msg, 12));
        return 1;
    }
    // The pop-up comes on top of normal delivery: kind 3 with value 2 shows text 516 and still
    // goes to the screens, while kinds 0 and 7 go there without it.
    if (kind != 0 && kind != 7 && value == 2) GUI_PopupText(516);
    Screens(msg);
    return 1;
}

uint8_t UIMMI_Handle1CAA(const OS_Message* msg) {
    switch (Word(msg, 16)) {
    case 0:
        if (Word(msg, 20) == 0) {
            UIMMI_ShowParty(msgf::SourceNode(msg), Word(msg, 28), 0, 0, 0, 0);
        } else if (UIMMI_Class11KeyEvent(Word(msg, 24)) == 0) {
            UIMMI_IndicationOn6Now();
        }
        Screens(msg);
        break;
    case 1:
        if (Word(msg, 20) == 1) {
            // The call end check and the knob event come before the screens get the message, the
            // class 11 key event after. With word 20 other than 1, delivery is all that happens.
            UIMMI_CallEndCheck(msg);
            UIMMI_AlternateKnobEvent(0);
            Screens(msg);
            UIMMI_Class11KeyEvent(Word(msg, 24));
        } else {
            Screens(msg);
        }
        break;
    default: SYSERR_Report(UIMMI_ERR_1CAA_KIND, SYSERR_HERE(), Word(msg, 16), 0); break;
    }
    return 1;
}

uint8_t UIMMI_Handle1CAB(const OS_Message* msg, uint8_t found) {
    if (found == 0) UIMMI_Indicate11();
    // The knob event runs first, as an argument, and its result is what the display mode service
    // receives; 0x1C7F passes byte 107 there instead.
    UIMMI_DisplayModeService(0x1CAB, UIMMI_AlternateKnobEvent(1));
    UIMMI_LoopCallStart(msg);
    return 1;
}

uint8_t UIMMI_Handle1CAE(const OS_Message* msg) {
    switch (Word(msg, 12)) {
    case 0:
        UIMMI_PartyIndicationOff();
        Screens(msg);
        break;
    case 1:
        UIMMI_EndPartyDisplay();
        GUI_StatusIconUpdate(0x1CAE);
        Screens(msg);
        break;
    case 3:
        UIMMI_SetIndication(1, 92, 0);
        GUI_PopupText(80);
        break;
    case 4: {
        // These defaults serve values of word 200 that the switch doesn't list, such as 2. Value 1
        // keeps indication 93 but shows text 82, and value 5 keeps text 81 but uses indication 95.
        uint32_t indication = 93;
        uint32_t text = 81;
        switch (Word(msg, 200)) {
        case 0: indication = 94; text = 83; break;
        case 1: indication = 93; text = 82; break;
        case 4: indication = 96; text = 85; break;
        case 5: indication = 95; text = 81; break;
        default: break;
        }
        UIMMI_SetIndication(1, indication, 0);
        GUI_PopupText(text);
        break;
    }
    case 5: GUI_StatusIconUpdate(0x1CAE); break;
    default: break;
    }
    return 1;
}

uint8_t UIMMI_Handle1CB0(const OS_Message* msg, uint8_t index) {
    const uint16_t value = Half(msg, 18);
    // 0xFFFF stands for no value here, so it must not be stored for the record.
    if (Word(msg, 12) != 1 || value == 0xFFFF) return 1;
    UIMMI_SetType16Value(value, index);
    return 1;
}

uint8_t UIMMI_Handle1CBB(const OS_Message* msg) {
    GUI_StatusIconUpdate(0x1CBB);
    Screens(msg);
    return 1;
}

uint8_t UIMMI_Handle1CBD(const OS_Message* msg) {
    switch (Byte(msg, 31)) {
    case 3: GUI_PopupText(296); return 1;
    case 4: GUI_PopupText(297); return 1;
    case 9: Screens(msg); return 1;
    default: return 0;
    }
}

uint8_t UIMMI_Handle1CCA(const OS_Message* msg) {
    const uint32_t kind = Word(msg, 12);
    const uint8_t b16 = Byte(msg, 16);
    const uint8_t b17 = Byte(msg, 17);
    if (kind == 1) {
        // The byte is kept as received, not reduced to 0 or 1, both in g and in the stored item.
        // It is saved before the feature call, and a non-zero byte 17 suppresses the local output
        // notice.
        g.quiet = b16;
        WriteItemByte(UIMMI_SETTING_QUIET_ITEM, b16);
        if (b16 != 0) UIMMI_Feature49QuietOn(msgf::SourceNode(msg), b17);
        else UIMMI_Feature49QuietOff(msgf::SourceNode(msg), b17);
        if (b17 == 0) UIMMI_ShowOwnOutputNotice(b16 != 0 ? 1 : 0);
    } else if (kind == 0) {
        g.quietSecond = b16;
        UIMMI_SetRequestByte(b16);  // stored with the control head, the request sets re-applied
    }
    return 1;
}

uint8_t UIMMI_Handle1CD3(const OS_Message* msg) {
    if (!Conventional()) return 0;
    const uint32_t w = Word(msg, 12);
    if (w == 0 || w == 2 || w == 5) {
        Screens(msg);
        return 1;
    }
    return 0;
}

uint8_t UIMMI_Handle1CE0(const OS_Message* msg) {
    switch (Word(msg, 12)) {
    case 0: UIMMI_SetLedReportEnabled(Half(msg, 16) != 0 ? 1 : 0); break;
    case 2: UIMMI_ReportAllLedChannels(); break;
    case 3: GUI_ScheduleRedraw(0); break;
    default: break;
    }
    return 1;
}

uint8_t UIMMI_Handle1CEC(const OS_Message* msg) {
    const uint32_t w = Word(msg, 12);
    if (w == 0) GUI_PopupText(151);
    else if (w >= 1 && w <= 3) Screens(msg);
    return 1;
}

uint8_t UIMMI_Handle1D26(const OS_Message* msg) {
    const uint8_t own = OS_GetLocalNodeId();
    const uint8_t sub = OS_GetLocalSubAddress();
    // The answer goes from this node and sub-address back to the same pair. Its 20 bytes end with
    // the two words copied from the request, at 12 and 16. If no heap message is available,
    // nothing is sent and the result is still 1.
    uint8_t* p = PERS_NewHeapRequest(kAnswer1D26Size, kAnswer1D26, PERS_NodeAddress{own, sub, own, sub});
    if (p == nullptr) return 1;
    be::Put32(p + 12, Word(msg, 12));
    be::Put32(p + 16, Word(msg, 16));
    auto* m = reinterpret_cast<OS_Message*>(p);
    // Hands the heap message over, so p and m must not be used after this call.
    OS_ForwardMessage(OS_TASK_PERS, m->number, m);
    return 1;
}

uint8_t UIMMI_Handle1D42(const OS_Message* msg) {
    uint8_t index = UIMMI_NO_RECORD_INDEX;
    // A settings value from a node without a record is dropped, because the handler needs the
    // record's index.
    if (UIMMI_FindRecordByNode(msgf::SourceNode(msg), &index)) {
        UIMMI_HandleSettingsValue(Word(msg, 12), Word(msg, 16), index);
    }
    return 1;
}

uint8_t UIMMI_Handle1D4C(const OS_Message* msg) {
    if (Word(msg, 12) == 4) {
        const uint16_t value = Half(msg, 16);
        // The function is launched first and the same 16-bit number then goes out in request
        // 0x1D21.
        UIMMI_LaunchUiFunction(value);
        UIMMI_RequestPers1D21(value);
    }
    return 1;
}

uint8_t UIMMI_Handle1D5D(const OS_Message* msg) {
    UIMMI_HandleRemoteKey(kRemoteKey, Word(msg, 16), Word(msg, 12) != 0 ? 1 : 0, msgf::SourceNode(msg));
    return 1;
}

uint32_t UIMMI_GetScreenFlag(void) { return g.screenFlag; }
void UIMMI_SetScreenFlag(uint32_t value) {
    // Setting the same value again causes no notification. On a change the flag is stored first,
    // so code that reads it during the notification gets the new value.
    if (value == g.screenFlag) return;
    g.screenFlag = value;
    GUI_NotifyScreenChange();
}
uint8_t UIMMI_GetHeldFlag(void) { return g.heldFlag; }
uint8_t UIMMI_GetQuietSetting(void) { return g.quiet; }
uint8_t UIMMI_GetQuietSecondFlag(void) { return g.quietSecond; }

// Clears the values held in memory alone; the quiet setting written to storage stays, and no
// screen change is notified.
void UIMMI_StatusResetForTest(void) { g = State{}; }

}  // extern "C"
