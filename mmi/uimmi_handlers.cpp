// The engine's message handlers by state. Group-0x1C copies from the
// "PERS task" carry the node block at bytes 8..11 (byte 10: the radio the
// message is about) and big-endian words from byte 12.
#include "mmi/uimmi_handlers.h"

#include <cstring>

#include "mmi/uimmi_display.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_framebuffer.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/standin_unspecified_steps.h"
#include "mmi/uimmi_groupsvc.h"
#include "mmi/uimmi_input.h"
#include "mmi/uimmi_optionbits.h"
#include "mmi_screens/screens/uiscr_engine_links.h"
#include "pers/pers_mmi_services.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_ctrlhead.h"
#include "mmi/uimmi_iolines.h"
#include "mmi/uimmi_maint.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_inforec.h"
#include "mmi/uimmi_keys.h"
#include "mmi/uimmi_keytiming.h"
#include "mmi/uimmi_knobs.h"
#include "mmi/uimmi_leds.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_remote.h"
#include "system/be_bytes.h"
#include "system/os_identity.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "gui/gui_open.h"
#include "gui/gui_screen_manager.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_codelock.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_progkeys.h"

namespace {

// The group-0x1C numbers whose handlers the engine has: the display
// services and the list navigation's event; the others go on to the group
// service.
bool OwnGroupService(uint16_t number, const OS_Message* msg) {
    // Returning true marks the number as consumed, so GroupService does not hand it to
    // UIMMI_GroupService as well.
    switch (number) {
        case 0x1CB1: UIMMI_AnswerDisplayQuery(msg); return true;
        case 0x1CB2: UIMMI_ApplyDisplayDescription(msg); return true;
        case 0x1CB3: UIMMI_ReceiveFrameUpdate(msg); return true;
        case 0x1CB4: UIMMI_HandleDisplayCommand(msg); return true;
        case 0x1CB5: UIMMI_HandleDisplayReply(msg); return true;
        case 0x803B: PERS_ServiceListEvent(msg); return true;
        default: return false;
    }
}

// Callers in these handlers pass the message they received, not null. That matters for 0x1CC2:
// with a null message UIMMI_GroupService takes that number as the start and clears and enables the
// request sets instead of setting one flag.
void GroupService(uint16_t number, const OS_Message* msg) {
    if (!OwnGroupService(number, msg)) UIMMI_GroupService(number, msg);
}


constexpr uint32_t kErrUnknownRadioKind = 1768;
constexpr uint32_t kErrNoRecordForNode = 1779;
constexpr uint32_t kErrShutdownKind = 110;
constexpr uint32_t kErrCommon1D01 = 868;
constexpr uint32_t kErrRemote1D01 = 295;
constexpr uint32_t kBoardTextMax = 32;
// The shift gives 7, and it gives 7 for every number from 0x1C00 to 0x1FFF, so 0x1D01 or 0x1D13
// count as the same family as 0x1C01.
constexpr uint32_t kGroup1C = 0x1C00 >> 10;

// Set by the first 0x1C6A report; later reports then leave the system type, display variant and
// power variant as they are.
uint8_t g_attachment_applied = 0;
// One latch shared by modes 0 to 3: whichever 0x1C6B report comes first chooses the engine state.
// It also holds back 0x1D13 and 0x1D15 from the screens until then.
uint8_t g_mode_applied = 0;
uint8_t g_screens_started = 0;
uint8_t g_mode3_keys = 0;
// Sticky: once one attachment has carried 1 at byte 24, each later attachment posts the identity
// answer too, whatever its own word says.
uint8_t g_identity_answer = 0;
// The last value passed to UIMMI_SetRadioStandby. It starts at 0, so a first report of 0 counts as
// no change.
uint32_t g_standby = 0;
// 1 while the last report to the "PERS task" was a 1, so a 0 goes out only after a 1 has been
// sent.
uint8_t g_standby_reported = 0;

const uint8_t* Bytes(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg); }

// A word past the end of a short message reads as 0.
uint32_t Word(const OS_Message* msg, uint32_t at) {
    // The length includes the 8 header bytes, so a word at 12 needs a length of at least 16. A
    // partly present word also reads as 0, not as its leading bytes.
    return msg->length >= at + 4 ? be::Get32(Bytes(msg) + at) : 0;
}
// The same rule for one byte. A missing byte can't be told from a sent 0, so callers for which 0
// has an effect act on short messages as well.
uint8_t Byte(const OS_Message* msg, uint32_t at) { return msg->length > at ? Bytes(msg)[at] : 0; }

bool IsInternal(uint16_t n) { return n >= 0x8000 && n <= 0x83FF; }
bool IsLowLevel(uint16_t n) { return n >= 0x8400 && n <= 0x87FF; }

// True means the event has been consumed and the calling handler should stop. The common,
// power-down and error-display handlers call this first; the remote-panel handler calls it last,
// after its own cases.
bool PassEngineEvents(OS_Message* msg) {
    if (IsInternal(msg->number)) {
        UIMMI_EngineHandleInternal(msg);
        return true;
    }
    if (IsLowLevel(msg->number)) {
        UIMMI_EngineHandle84xx(msg);
        return true;
    }
    return false;
}

// Builds the big-endian image by hand: the header, then the local address in both node pairs
// (bytes 8/9 and 10/11), then the value in byte 12 with bytes 13 to 15 left at 0. The buffer is
// aligned to 4 because it is handed over as an OS_Message.
void PostStandby(uint8_t value) {
    alignas(4) uint8_t m[16] = {};
    const OS_Message head{16, UIMMI_MSG_STANDBY_REPORT, OS_MSG_KIND_QUEUED};
    std::memcpy(m, &head, sizeof head);
    m[8] = m[10] = OS_GetLocalNodeId();
    m[9] = m[11] = OS_GetLocalSubAddress();
    m[12] = value;
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
}

void RequestStartState(uint32_t state) { UIMMI_SetPendingState(state); }

// Runs for each 0x1C6A that reaches the common handler. A second radio gets its record, and its
// board identity is sent, but the values under step 4 stay those of the first radio. Fields: node
// at byte 10, kind at 12, words at 16, 20, 24 and 28, and one byte at 32.
void OnRadioAttachment(OS_Message* msg) {
    const uint8_t node = Byte(msg, 10);
    const uint32_t kind = Word(msg, 12);
    // 1. the record of the radio's node, created or refreshed
    UIMMI_AddRadioRecord(OS_NodeIdToSlot(node), kind, Byte(msg, 32));
    // 2.
    UIMMI_AllowIndications();
    // 3.
    if (Word(msg, 24) == 1) g_identity_answer = 1;
    if (g_identity_answer != 0) UIMMI_EnginePostRequest(OS_TASK_UILOW, UIMMI_MSG_IDENTITY_ANSWER, 12, 0);
    // 4. the radio's values, from the first report only
    if (g_attachment_applied == 0) {
        g_attachment_applied = 1;
        UIMMI_SetSystemType(kind);
        UIMMI_SetDisplayVariant(Word(msg, 16));
        // the stored standby display flag is read first, so a power variant
        // of 0 can clear a flag set before this start
        UIMMI_LoadStandbyDisplayFlag();
        UIMMI_StorePowerVariant(Word(msg, 20));
        UIMMI_SetValue24(Word(msg, 24));
        UIMMI_SetLockCheckPending(Word(msg, 28));
        GroupService(0x1C6A, msg);  // the display set-up and the location side's option argument
        if (kind > 5) {
            SYSERR_Report(kErrUnknownRadioKind, SYSERR_HERE(), kind, node);
        }
        // The attachment may choose the next state only while the engine is still starting; a
        // state entered meanwhile, for example through an operating-mode report, is left alone.
        // Kind 4 keeps UIMMI_ENGINE_STARTING pending, while kind 2 asks for UIMMI_ENGINE_ATTACHED.
        if (UIMMI_GetEngineState() == UIMMI_ENGINE_STARTING) {
            RequestStartState((kind >= 3 && kind <= 5) ? UIMMI_ENGINE_STARTING : UIMMI_ENGINE_ATTACHED);
        }
    }
    // 5.
    uint8_t index = 0;
    // A check that step 1 really left a record for this node; only the result of the lookup
    // counts, not the index.
    if (!UIMMI_FindRecordByNode(node, &index)) SYSERR_Report(kErrNoRecordForNode, SYSERR_HERE(), node, kind);
    UIMMI_SendBoardIdentity(node);
}

// The word at byte 12 is the mode. Only the first report with a mode of 0 to 3 sets the engine
// state; a later one with another mode does not change it here. Repeated reports still have
// effects in mode 0 (mode value, snapshot, group service) and mode 1 (signal to the screens), but
// none in modes 2 and 3.
void OnOperatingMode(OS_Message* msg) {
    const uint8_t node = Byte(msg, 10);
    switch (Word(msg, 12)) {
        case 0:
            UIMMI_SetModeValue(Word(msg, 24));
            if (g_mode_applied == 0) {
                g_mode_applied = 1;
                UIMMI_EngineSetState(UIMMI_ENGINE_START_SCREEN, 0);
                UIMMI_ResetReportRequester();
                // From here on the operational handler lets 0x8021 and 0x805B through to the
                // screens.
                g_screens_started = 1;
            }
            UIMMI_PostStateSnapshot(node);    // the toggles, so the "PERS task" may sound tones
            GroupService(0x1C6B, msg);  // control-head level, option 82, programmable keys
            break;
        case 1:
            if (g_mode_applied == 0) {
                g_mode_applied = 1;
                UIMMI_EngineSetState(UIMMI_ENGINE_MODE1, 0);
                UIMMI_SendBoardIdentity(node);
                // The notice is recorded with the first report only, while the signal below goes
                // to the screens for each mode 1 report.
                UIMMI_RecordStartupNotice(Byte(msg, 16), Word(msg, 20), 0);
            }
            GUI_DeliverSignal(msg);
            break;
        case 2:
        case 3:
            if (g_mode_applied == 0) {
                g_mode_applied = 1;
                UIMMI_EngineSetState(Word(msg, 12) == 2 ? UIMMI_ENGINE_MODE2 : UIMMI_ENGINE_MODE3, 0);
                UIMMI_SendBoardIdentity(node);
            }
            break;
        default:
            break;
    }
}

// The gaps in these ranges matter. The operational handler tests this list before its branches for
// 0x8021, 0x8032, 0x803B, 0x8042 to 0x8044 and 0x805B, so adding one of those numbers here would
// deliver it to the screens and skip its own branch.
bool IsOperationalScreenEvent(uint16_t n) {
    if (n >= 0x8005 && n <= 0x800E) return true;
    if (n >= 0x801A && n <= 0x801C) return true;
    if (n >= 0x8024 && n <= 0x8026) return true;
    if (n >= 0x8028 && n <= 0x802B) return true;
    if (n >= 0x802D && n <= 0x802F) return true;
    if (n >= 0x8037 && n <= 0x803A) return true;
    if (n >= 0x803C && n <= 0x803E) return true;
    switch (n) {
        case 0x8011: case 0x8014: case 0x801F: case 0x8020: case 0x8022: case 0x8033:
        case 0x8034: case 0x8050: case 0x8051: case 0x8055: case 0x8057: case 0x8059:
        case 0x805A: case 0x805C:
            return true;
        default:
            return false;
    }
}

}  // namespace

extern "C" {

// Also the last step of the operational and mode 3 handlers, so a case added here takes effect in
// those states too. Internal and low-level events leave at the first line, which is why the switch
// holds only numbers outside 0x8000 to 0x87FF. Numbers without a case are ignored.
void UIMMI_EngineHandleCommon(OS_Message* msg) {
    if (PassEngineEvents(msg)) return;
    switch (msg->number) {
        case 0x1C01:
            UIMMI_EngineSetState(UIMMI_ENGINE_OFF, 1);
            break;
        case 0x1C02:
            // There is no break here: the case relies on OS_Reboot not returning, otherwise
            // control would run on into the next case.
            OS_Reboot();
        case 0x1C04:
            GUI_DeliverSignal(msg);
            break;
        case 0x1C09:
            UIMMI_Notify6Text425();
            break;
        case 0x1C0C: {
            const uint32_t value = Word(msg, 12);
            // The standby value must be applied before the backlight restart below. Leaving
            // standby clears force-off bit 1, and while that bit is set the restart would choose
            // level 0 and the light would stay dark.
            UIMMI_SetRadioStandby(value);
            if (UIMMI_GetSystemType() == 2 && value != 1 && UIMMI_IsDisplaySuppressed() == 0) {
                UIMMI_RestartBacklightTimer(1);
            }
            break;
        }
        case UIMMI_MSG_SHUTDOWN_REQUEST:
            UIMMI_HandleShutdownRequest(msg);
            break;
        case UIMMI_MSG_RADIO_ATTACHMENT:
            OnRadioAttachment(msg);
            break;
        case UIMMI_MSG_OPERATING_MODE:
            OnOperatingMode(msg);
            break;
        case 0x1C7D:
            // With 11 in the word at byte 12 the message carries a label: the text starts at byte
            // 18 and belongs to the record of the node in byte 10. Other values are for the
            // screens.
            if (Word(msg, 12) == 11) {
                UIMMI_SetRecordLabel(reinterpret_cast<const char*>(Bytes(msg) + 18), Byte(msg, 10));
            } else {
                GUI_DeliverSignal(msg);
            }
            break;
        case 0x1D01:
            SYSERR_Report(kErrCommon1D01, SYSERR_HERE(), Byte(msg, 10), 0);
            break;
        case 0x1CA6:
            UIMMI_HandleKeyIllumRequest(msg);
            break;
        case 0x1D13:
        case 0x1D15:
            if (msg->number == 0x1D13) {
                UIMMI_StoreInfoRecordA(msg);
            } else {
                UIMMI_StoreInfoRecordB(msg);
            }
            // A record that arrives before the first operating-mode report has been stored above,
            // but no signal goes to the screens for it.
            if (g_mode_applied != 0) GUI_DeliverSignal(msg);
            break;
        case UIMMI_MSG_LED_CAPS_ANSWER:
            UIMMI_ClaimLeds(msg);
            break;
        case 0x1C77:
            UIMMI_OnRadioFunctionTypes(msg);
            break;
        case UIMMI_MSG_KEY_CAPS_QUERY:
            UIMMI_ReportFittedKeys(msg);
            break;
        case UIMMI_MSG_KEY_MASKS:
            UIMMI_ApplyKeyEnableMasks(msg);
            break;
        case UIMMI_MSG_KEY_EVENT:
            UIMMI_HandleKeyEventSignal(msg);
            break;
        case 0x1C08:
            UIMMI_OnModeByte(Byte(msg, 12));
            break;
        case 0x1D12:
            UIMMI_OnControlHeadLevel(msg);
            break;
        // 0x1CB2 and 0x1CB5 end in the engine's display services; 0x1CC2 goes on to
        // UIMMI_GroupService, which changes the client flags by a call into the "CP task".
        case 0x1CB2: case 0x1CB5: case 0x1CC2:
            GroupService(msg->number, msg);
            break;
        case UIMMI_MSG_KNOB_DESCRIPTION:
            UIMMI_ApplyKnobDescription(msg);
            break;
        case UIMMI_MSG_KNOB_EVENT:
            UIMMI_HandleKnobEvent(msg);
            break;
        default:
            break;
    }
}

// Works in two stages: the chain below does what is special to the operational states, then the
// common handler gets the same message. A group-0x1C message therefore passes the filter first and
// is acted on afterwards, and the filter's outcome does not stop the second stage.
void UIMMI_EngineHandleOperational(OS_Message* msg) {
    const uint16_t n = msg->number;
    if (OS_MsgFamily(n) == kGroup1C) {
        UIMMI_FilterSignal(msg);
    } else if (n == 0x8004) {
        // key repeat tick: a held key 28 or 29 repeats every 500 ms
        if (UIMMI_IsKey2829Held() != 0) {
            GUI_RestartRepeat500();
            UIMMI_IndicationOn5();
        } else {
            GUI_ScheduleKeyRepeat();
        }
        GUI_DeliverSignal(msg);
    } else if (IsOperationalScreenEvent(n)) {
        GUI_DeliverSignal(msg);
    } else if (n == 0x8021 || n == 0x805B) {
        // These two events are dropped for the screens until a mode 0 report or
        // UIMMI_SetScreensStarted has set the flag.
        if (g_screens_started != 0) GUI_DeliverSignal(msg);
    } else if (n == UIMMI_MSG_START_DONE) {
        UIMMI_CompleteStart();
    } else if (n == 0x8032) {
        if (UIMMI_IsViewState2()) UIMMI_RequestPers1C15Three();
        UIMMI_ResetCallType();
        UISCR_RefreshAfterRecordChange();
        GUI_ScheduleRedraw(0);
        UIMMI_SwitchRecord();
    } else if (n == 0x803B) {
        PERS_ServiceListEvent(msg);
    } else if (n == 0x8042 || n == 0x8043) {
        UIMMI_KeyService(n, msg);
    } else if (n == 0x8044) {
        // Relights only if illumination is active and in automatic mode;
        // UIMMI_RestartBacklightTimer returns without effect otherwise.
        if (UIMMI_GetOptionLevel() == 0) UIMMI_RestartBacklightTimer(1);
    } else if (n == 0x8400) {
        UIMMI_IndicationOn6();
    } else if (n == 0x8404) {
        if (UIMMI_IsPhaseValue013() != 0) {
            GUI_DisableDisplayOutput();
            UIMMI_RequestPers1CC1(15, 1);
        }
    }
    // Reached after each branch above, without an early return. For 0x8032, say, the record is
    // switched first and then UIMMI_EngineHandleInternal sees the same event.
    UIMMI_EngineHandleCommon(msg);
}

// Attachment and operating-mode reports have no case here and are dropped, so neither can choose
// another engine state while the power-down runs.
void UIMMI_EngineHandlePowerDown(OS_Message* msg) {
    if (PassEngineEvents(msg)) return;
    switch (msg->number) {
        case 0x1C01:
            UIMMI_EngineSetState(UIMMI_ENGINE_OFF, 1);
            break;
        case 0x1C02:
            OS_Reboot();
        case UIMMI_MSG_SHUTDOWN_REQUEST:
            UIMMI_HandleShutdownRequest(msg);
            break;
        case 0x1CB4:
            // Of the display commands only the one with word 0 at byte 12 and 1 at byte 16 gets
            // through. In a message shorter than 17 bytes byte 16 reads as 0, so it is refused.
            if (Word(msg, 12) == 0 && Byte(msg, 16) == 1) GroupService(0x1CB4, msg);
            break;
        case 0x1CCD:
            GroupService(0x1CCD, msg);
            break;
        default:
            break;
    }
}

// 0x1D1F is consumed here: 0 sets the key flag, 1 clears it and other values leave it alone. A
// message shorter than 16 bytes reads as 0 and so sets the flag.
void UIMMI_EngineHandleMode3(OS_Message* msg) {
    if (msg->number == 0x1D1F) {
        const uint32_t v = Word(msg, 12);
        if (v == 0) g_mode3_keys = 1;
        if (v == 1) g_mode3_keys = 0;
        return;
    }
    // The common handler has no case for 0x1CB4, so passing the message on afterwards does not run
    // the command twice.
    if (msg->number == 0x1CB4) GroupService(0x1CB4, msg);
    UIMMI_EngineHandleCommon(msg);
}

// Frame updates (0x1CB3) are still applied in this state, but 0x1C01 and 0x1C02 have no case and
// are dropped.
void UIMMI_EngineHandleErrorDisplay(OS_Message* msg) {
    if (PassEngineEvents(msg)) return;
    switch (msg->number) {
        case 0x1C03:
        case 0x1CB3:
            GroupService(msg->number, msg);
            break;
        case UIMMI_MSG_SHUTDOWN_REQUEST:
            UIMMI_HandleShutdownRequest(msg);
            break;
        default:
            break;
    }
}

// Engine events are not passed on in this state. Of the internal numbers, 0x8049, 0x804B and
// 0x804C are named and go to the key service; a new wake-up event would need its own case here.
void UIMMI_EngineHandleOff(OS_Message* msg) {
    switch (msg->number) {
        case 0x1C02:
            OS_Reboot();
        case UIMMI_MSG_KEY_EVENT:
            UIMMI_HandleKeyEventSignal(msg);
            break;
        case 0x1CB4:
            if (Word(msg, 12) == 0 && Byte(msg, 16) == 1) GroupService(0x1CB4, msg);
            break;
        case 0x8049:
        case 0x804B:
        case 0x804C:
            UIMMI_KeyService(msg->number, msg);
            break;
        case UIMMI_MSG_INPUT_SIGNAL:
            // Unlike the fields read through Word and Byte, a short input signal is dropped whole
            // instead of being read with zeros.
            if (msg->length >= UIMMI_INPUT_SIGNAL_SIZE) UIMMI_EngineOnInputSignal(msg);
            break;
        default:
            break;
    }
}

// Stands apart from the common handler: numbers without a case here do not reach it. Each case
// returns, so only unlisted numbers get to the engine events at the end.
void UIMMI_EngineHandleRemotePanel(OS_Message* msg) {
    switch (msg->number) {
        case 0x1C01:
            UIMMI_EngineSetState(UIMMI_ENGINE_OFF, 1);
            return;
        case 0x1C02:
            OS_Reboot();
        case UIMMI_MSG_SHUTDOWN_REQUEST:
            UIMMI_HandleShutdownRequest(msg);
            return;
        case UIMMI_MSG_RADIO_ATTACHMENT:
            // Dropped: no radio record is made, no system type is set and no board identity is
            // sent, unlike in the common handler.
            return;
        case 0x1D01:
            SYSERR_Report(kErrRemote1D01, SYSERR_HERE(), Byte(msg, 10), 0);
            return;
        case UIMMI_MSG_LED_CAPS_QUERY:
            UIMMI_AnswerLedCapabilities(msg);
            return;
        case UIMMI_MSG_LED_REQUEST:
            UIMMI_MapLedRequest(msg);
            return;
        case UIMMI_MSG_LED_COMMAND:
            UIMMI_LedDriverCommand(msg);
            return;
        case UIMMI_MSG_KNOB_QUERY:
            UIMMI_AnswerKnobQuery(msg);
            return;
        case UIMMI_MSG_KNOB_REQUEST:
            UIMMI_HandleKnobRequest(msg);
            return;
        case UIMMI_MSG_KEY_CAPS_QUERY:
            UIMMI_ReportFittedKeys(msg);
            return;
        case UIMMI_MSG_KEY_ILLUM:
            UIMMI_HandleKeyIllumRequest(msg);
            return;
        case 0x1C05:
            UIMMI_OnControlHeadLevelRequest(msg);
            UIMMI_ControlHeadModeRefresh();
            return;
        case 0x1C08:
            UIMMI_OnModeByte(Byte(msg, 12));
            return;
        case 0x1C9A:
            UIMMI_OnIoLineRequest(msg);
            return;
        case 0x1C9D:
            UIMMI_SetIoOutput(Word(msg, 12), Word(msg, 16));
            return;
        case 0x1CC6:
            UIMMI_OnModeRequest(msg);
            return;
        case 0x1CC7:
            UIMMI_SetOperatingMode(Word(msg, 12));
            return;
        case 0x1CCA:
            // Only selector 0 sets the byte. Since missing fields read as 0, a message that ends
            // before byte 12 counts as selector 0 with value 0.
            if (Word(msg, 12) == 0) UIMMI_SetRequestByte(Byte(msg, 16));
            return;
        case 0x1CF0:
            UIMMI_HandleMaintenanceCommand(msg);
            return;
        case 0x1CF2:
            UIMMI_OnPanelQuery(msg);
            return;
        case 0x1C7C: case 0x1CB1: case 0x1CB3:
        case 0x1CB4: case 0x1CC2: case 0x1CCD:
        case 0x803B:
        case 0x8045:
            GroupService(msg->number, msg);
            return;
        case UIMMI_MSG_SETTINGS_RESET:
            UIMMI_HandleSettingsReset(msg);
            return;
        default:
            break;
    }
    // Comes after the switch because 0x803B and 0x8045 lie in the internal range; tested first,
    // they would go to UIMMI_EngineHandleInternal and not to the group service.
    PassEngineEvents(msg);
}

// Maps the kind at byte 12 to an engine state: 0 and 3 power down, 1, 2 and 4 restart. A message
// shorter than 16 bytes reads as kind 0 and powers down. The radio-initiated and reboot marks are
// set before the state change, so they are in place when UIMMI_EngineSetState runs.
void UIMMI_HandleShutdownRequest(const OS_Message* msg) {
    const uint32_t kind = Word(msg, 12);
    switch (kind) {
        case 0:
        case 3:
            UIMMI_SetRadioInitiatedPowerDown(1);
            UIMMI_EngineSetState(UIMMI_ENGINE_POWERING_DOWN, 0);
            break;
        case 4:
            UIMMI_MarkRebootPending();
            UIMMI_EngineSetState(UIMMI_ENGINE_RESTARTING, 0);
            break;
        case 1:
        case 2:
            UIMMI_EngineSetState(UIMMI_ENGINE_RESTARTING, 0);
            break;
        default:
            SYSERR_Report(kErrShutdownKind, SYSERR_HERE(), kind, 0);
            break;
    }
}

void UIMMI_SendBoardIdentity(uint8_t node) {
    alignas(4) uint8_t m[UIMMI_BOARD_IDENTITY_SIZE] = {};
    const OS_Message head{UIMMI_BOARD_IDENTITY_SIZE, UIMMI_MSG_BOARD_IDENTITY, OS_MSG_KIND_QUEUED};
    std::memcpy(m, &head, sizeof head);
    // Here byte 8 holds the radio's node and byte 10 the local one, while the copies received from
    // the "PERS task" name the radio in byte 10.
    m[8] = node;
    m[9] = 0;
    m[10] = OS_GetLocalNodeId();
    m[11] = 0;
    const char* text = OS_GetBoardInfo();
    // The text is cut at 32 characters and a null pointer counts as empty. At the full 32 the text
    // fills bytes 13 to 44 and the terminator goes to byte 45, inside the 48-byte message. The
    // length byte does not count the terminator.
    size_t len = text == nullptr ? 0 : strnlen(text, kBoardTextMax);
    m[12] = static_cast<uint8_t>(len);
    if (len != 0) std::memcpy(m + 13, text, len);
    m[13 + len] = 0;
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
}

// Acts on changes only, so a repeated value posts nothing. 1 means standby and any other value
// means not in standby: going 0, 1, 0 posts a 1 and then a 0, while going 0, 2 posts nothing but
// still clears the force-off bit.
void UIMMI_SetRadioStandby(uint32_t value) {
    if (value == g_standby) return;
    g_standby = value;
    if (value == 1) {
        if (g_standby_reported == 0) {
            g_standby_reported = 1;
            PostStandby(1);
        }
        UIMMI_SetForceOff(1);
        UIMMI_SetLedSuppression(1, 4);
    } else {
        if (g_standby_reported != 0) {
            g_standby_reported = 0;
            PostStandby(0);
        }
        // With restart 0 the light comes back only if the illumination mode is not off, and the
        // off timer is not started by this call.
        UIMMI_ClearForceOff(1, 0);
        UIMMI_SetLedSuppression(0, 4);
    }
}

uint8_t UIMMI_ScreensStarted(void) { return g_screens_started; }
// Sets the flag without a mode 0 report. Apart from the test reset nothing here clears it again.
void UIMMI_SetScreensStarted(void) { g_screens_started = 1; }
uint8_t UIMMI_IsMode3KeyFlag(void) { return g_mode3_keys; }
void UIMMI_ClearMode3KeyFlag(void) { g_mode3_keys = 0; }

// Opens the first-report latches again. What the earlier messages left in other modules, such as
// radio records and illumination, is not reset.
void UIMMI_HandlersResetForTest(void) {
    g_attachment_applied = 0;
    g_mode_applied = 0;
    g_screens_started = 0;
    g_mode3_keys = 0;
    g_identity_answer = 0;
    g_standby = 0;
    g_standby_reported = 0;
}

}  // extern "C"
