// The transceiver listener, the diagnostics records and the notices (see
// the header).
#include "callproc/transmit/tx_listener.h"

#include <cstring>

#include "callproc/audio/cp_audio_arbitration.h"
#include "callproc/audio/cp_audio_requests.h"
#include "callproc/audio/cp_audio_routes.h"
#include "callproc/core/cp_sig_adapter.h"
#include "callproc/core/cp_radio_mode.h"
#include "callproc/core/cp_patterns.h"
#include "callproc/core/cp_tone_path.h"
#include "callproc/transmit/tx_access.h"
#include "callproc/transmit/tx_machine.h"
#include "callproc/transmit/tx_session.h"
#include "callproc/transmit/tx_user.h"
#include "drivers/audio_route.h"
#include "pers/pers_rxgate.h"
#include "radio_hw/dsp_messages.h"
#include "radio_hw/rx_status.h"
#include "radio_hw/rh_services.h"
#include "radio_hw/txrx_ctrl.h"
#include "signalling/codeword/sig_owner.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/smlog.h"
#include "system/syserr.h"

namespace {

// Turns the transceiver controller's callbacks into calls on the transmit session and the on/off
// machine, and turns receive-side reports into messages and journal records. CP_TxListenerInit
// registers the handler table and starts the session, then the machine. CP_TransceiverReady stores
// the mode descriptor and hands Provider to the machine, which calls it later to fetch the step
// table. RF states hop from CP_RfStateReport through a call-message to CP_RfStateRecord. The
// single record g carries the descriptor, the last journaled states and the smoothed level between
// these paths.
constexpr uint32_t kNoState = 0xFFFFFFFF;
constexpr uint32_t kRxTask = OS_TASK_CP;
constexpr uint32_t kIgnoredEvent = 2;  // the controller ignores it

struct Listener {
    const IOTXRX_ModeDescriptor* info;
    // Starts outside the real states so that the first report of state 0 is journaled too.
    // last_rx_state starts at 0 instead, so a first "inactive" report writes no record.
    uint32_t last_rf_state = kNoState;
    uint64_t rf_time_ms;
    uint32_t last_rx_state;
    uint64_t rx_time_ms;
    uint32_t startup_value = CP_DIAG_STARTUP_NONE;
    uint8_t startup_written;
    // receive-level smoothing
    uint8_t level_active;
    int16_t level;
    uint64_t level_time_ms;
    OS_Timer* level_timer;
};
Listener g;

// Zero lies outside the range, which lets g.level = 0 stand for "no level yet".
bool ValidLevel(int16_t level) { return level >= -1199 && level <= -1; }

void WriteDiagnostic(uint8_t code) {
    uint8_t* cursor = nullptr;
    SMLOG_RecordBuffer* record = SMLOG_BeginRecord(CP_DIAG_LOG_TYPE, &cursor);
    if (record == nullptr) return;
    SMLOG_PutU32(&cursor, static_cast<uint32_t>(OS_GetTimeMs()));
    SMLOG_PutPosition(&cursor);
    SMLOG_PutU8(&cursor, code);
    SMLOG_CommitRecord(record);
}

// The radio user's step table from the current information record, after
// telling the controller that the receive side is up.
const CP_TxUserOps* Provider() {
    // Runs when the machine takes the provider, on entering idle or receive after transmission,
    // not when the provider is registered. Returning null leaves the machine on the table it
    // already has.
    IOTXRX_HandlerReport(0, IOTXRX_HANDLER_ACTIVATED, 0);
    if (g.info == nullptr) return nullptr;
    // The cast holds only if the descriptor passed to CP_TransceiverReady really is a
    // CP_TxOperatingRecord.
    return reinterpret_cast<const CP_TxOperatingRecord*>(g.info)->step_table;
}

// ---- the controller's slots

void Activate(const IOTXRX_ModeDescriptor* d) { CP_TransceiverReady(d); }
void Deactivate(IOTXRX_HandlerArg) { CP_TransceiverLost(); }
IOTXRX_HandlerArg Enter(IOTXRX_HandlerArg value) {
    CP_TransceiverStopped();
    return value;
}
uint8_t Busy(uint32_t) { return CP_TxSessionBusy(); }

// ---- posted work

void RfStateRun(void* payload) { CP_RfStateRecord(*static_cast<const uint32_t*>(payload)); }

void LevelRun(void*) {
    // An expiry posted just before the level was stopped can still arrive here; it must not touch
    // the kept level.
    if (g.level_active == 0) return;
    const int16_t now = RXSTAT_GetLastRssi();
    if (!ValidLevel(now)) return;
    // Each reading counts for half: a level of -900 followed by readings of -1000 and -1000 gives
    // -950, then -975. With no valid level stored, the reading is taken as it is. An invalid
    // reading has already returned, leaving level and time unchanged.
    g.level = ValidLevel(g.level) ? static_cast<int16_t>((g.level + now) / 2) : now;
    g.level_time_ms = OS_GetTimeMs();
}
void LevelTimer() { OS_PostCall(OS_TASK_CP, LevelRun); }

// The receive-audio gate's decision (1 open, 0 closed) as receive activity,
// and the start and stop of the smoothed receive level (the gate runs in the
// "CP task").
void ActivityListener(const uint32_t* decision) {
    const CP_RxReport report{*decision};
    CP_RxActivityReport(&report);
    CP_RxActivityLevel(*decision);
}

void PostToPers(uint16_t number, const uint8_t* body, uint16_t body_length) {
    // The header takes 8 of the 16 bytes, so a body may be at most 8 bytes long. The length field
    // counts the header too: a 4-byte body gives 12.
    uint8_t buffer[16] = {};
    const OS_Message header{static_cast<uint16_t>(8 + body_length), number, 0};
    std::memcpy(buffer, &header, sizeof header);
    std::memcpy(buffer + 8, body, body_length);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(buffer));
}

}  // namespace

extern "C" {

const IOTXRX_ProtocolHandler CP_TxListener = [] {
    IOTXRX_ProtocolHandler h{};
    h.partner_slot = IOTXRX_SLOT_NONE;
    h.activate = Activate;
    h.deactivate = Deactivate;
    h.enter = Enter;
    h.radio_off = CP_TxReleaseAll;
    h.busy = Busy;
    h.lock_notice = CP_TxInhibitCondition;
    return h;
}();

void CP_TxListenerInit(void) {
    IOTXRX_SetCallbackSlot(0, &CP_TxListener);
    CP_TxSessionInit();
    IOTXRX_InitTxTimeout();
    CP_TxMachineStart();
    if (g.level_timer == nullptr) g.level_timer = OS_TimerCreate(LevelTimer);
    g.level = 0;
    g.level_time_ms = 0;
    PERS_RxGateAddListener(ActivityListener);
}

void CP_TransceiverReady(const IOTXRX_ModeDescriptor* info) {
    g.info = info;
    if (info == nullptr) SYSERR_Report(CP_TXL_ERR_NO_INFO, SYSERR_HERE(), 0, 0);
    IO_CodecApplyMode1Blocks();
    IO_CodecApplyMode2Blocks();
    // Must be set before the test key below, because the receive state that follows the test key
    // is where the machine picks the provider up.
    CP_SetTxUserOpsProvider(Provider);
    if (info == nullptr || info->kind != CP_TXL_KIND_NO_TEST_KEY) {
        // Zero means that a session was busy and no test key was raised. A null descriptor also
        // takes this path, after having been reported above.
        if (CP_TxTestKeyDirect() == 0) SYSERR_Report(CP_TXL_ERR_TEST_KEY, SYSERR_HERE(), 0, 0);
    }
    // Sampled before the write below, which would otherwise make the comparison always false.
    const bool changed = CP_GetRadioModeRecord()->mode != 1;
    CP_ModifyRadioModeRecord()->mode = 1;
    IOTXRX_HandlerReport(0, kIgnoredEvent, changed ? 1 : 0);
    // Pairs with RF_Prepare(4) in CP_TransceiverLost. The machine pairs the same two calls with 1,
    // and inhibit condition 1 does so with 2, so the arguments must stay distinct.
    RF_ReceiveReady(4);
}

void CP_TransceiverLost(void) {
    CP_TxAbortAll();
    RF_Prepare(4);
    IOTXRX_HandlerReport(0, IOTXRX_HANDLER_DEACTIVATED, 0);
}

void CP_TransceiverStopped(void) {
    CP_ClearAudioRequest(0);
    DSP_SendMsg90(0);
    AUDIO_RoutingStop();
    DSP_SendMsg101(0);
    CP_DataBuffersStop();
}

// Conditions 0 and 2 hold an error bit for as long as they are on; condition 1 sets no bit and
// works on the receive side instead. The abort argument matters only when a condition comes on: it
// decides whether a running session is ended or left alone.
void CP_TxInhibitCondition(uint32_t abort, uint32_t which, uint32_t on) {
    switch (which) {
        case 0:
            if (on == 0) {
                CP_TxClearErrorBits(CP_TXERR_HW_2);
                return;
            }
            // The bit goes in before the abort, so the mask already shows the cause while the
            // session is being ended.
            CP_TxSetErrorBits(CP_TXERR_HW_2);
            if (abort != 0) CP_TxAbortSession();
            CP_TxCallLinkHook();
            return;
        case 2:
            if (on == 0) {
                CP_TxClearErrorBits(CP_TXERR_HW_1);
                return;
            }
            CP_TxSetErrorBits(CP_TXERR_HW_1);
            if (abort != 0) CP_TxAbortSession();
            return;
        case 1:
            if (on == 0) {
                RF_ReceiveReady(2);
            } else if (abort != 0) {
                RF_Prepare(2);
            }
            return;
        default: SYSERR_Report(CP_TXL_ERR_CONDITION, SYSERR_HERE(), which, on);
    }
}

const IOTXRX_ModeDescriptor* CP_TxCurrentInfo(void) { return g.info; }

void CP_RfStateReport(uint32_t state) {
    auto* p = static_cast<uint32_t*>(OS_AllocCallMsg(OS_TASK_CP, RfStateRun, sizeof(uint32_t)));
    *p = state;
    OS_SendCallMsg(OS_TASK_CP);
}

void CP_RfStateRecord(uint32_t state) {
    uint8_t body[4];
    be::Put32(body, state);
    PostToPers(CP_TXL_MSG_RF_STATE, body, sizeof body);
    if (state != 0) g.rf_time_ms = OS_GetTimeMs();
    // Every report has been forwarded above, but the journal gets changes only. Codes 4 and 5
    // belong to receive activity, hence the limit of 3. A higher state does not replace the
    // remembered one, so the series 2, 7, 2 writes a single record.
    if (state != g.last_rf_state && state <= 3) {
        g.last_rf_state = state;
        WriteDiagnostic(static_cast<uint8_t>(state));
    }
}

// Posts its event on every report, repeated or not, while the journal record is written on a
// change only. States other than 0 and 1 are dropped before they can alter last_rx_state.
void CP_RxActivityReport(const CP_RxReport* record) {
    const uint32_t state = record->state;
    if (state == 0) {
        OS_PostEvent(kRxTask, 0x0804, 0);
    } else if (state == 1) {
        g.rx_time_ms = OS_GetTimeMs();
        OS_PostEvent(kRxTask, 0x0803, 0);
    } else {
        return;
    }
    if (state != g.last_rx_state) {
        g.last_rx_state = state;
        WriteDiagnostic(state == 1 ? CP_DIAG_RX_ACTIVE : CP_DIAG_RX_INACTIVE);
    }
}

void CP_RxLevelReport(const CP_RxReport* record) {
    if (record->state == 1) OS_PostEvent(OS_TASK_PERS, 0x0402, 0);
    if (record->state == 2) OS_PostEvent(OS_TASK_PERS, 0x0403, 0);
}

void CP_RxActivityLevel(uint32_t state) {
    if (state == 1 && g.level_active == 0) {
        const int16_t level = RXSTAT_GetLastRssi();
        // Forgets the previous reception's level, so the first valid reading starts a new average.
        // Repeated reports of 1 do not come here and leave the running average alone.
        g.level = 0;
        g.level_time_ms = 0;
        if (ValidLevel(level)) {
            g.level = level;
            g.level_time_ms = OS_GetTimeMs();
        }
        if (g.level_timer == nullptr) g.level_timer = OS_TimerCreate(LevelTimer);
        OS_TimerStartPeriodic(g.level_timer, CP_TXL_LEVEL_PERIOD_MS);
        g.level_active = 1;
    } else if (state == 0 && g.level_active != 0) {
        if (g.level_timer != nullptr) OS_TimerStop(g.level_timer);
        // The level and its time survive the stop; they are cleared at the next start.
        g.level_active = 0;
    }
}

void CP_SetStartupDiagnostic(uint32_t value) {
    // CP_DIAG_STARTUP_NONE does not overwrite a value set earlier. Once the record is written, a
    // later value no longer reaches the journal.
    if (value != CP_DIAG_STARTUP_NONE) g.startup_value = value;
    if (g.startup_written == 0) SMLOG_RegisterStateCallback(CP_WriteStartupDiagnostic);
}

void CP_WriteStartupDiagnostic(uint32_t available) {
    if (available == 0 || g.startup_written != 0) return;
    // Marked before writing, so the startup record is attempted once even if the callback is
    // called again.
    g.startup_written = 1;
    WriteDiagnostic(static_cast<uint8_t>(g.startup_value));
}

void CP_NotifyPers0C04(void) { OS_PostEvent(OS_TASK_PERS, 0x0C04, 0); }
void CP_NotifyPers0C05(void) { OS_PostEvent(OS_TASK_PERS, 0x0C05, 0); }
void CP_NotifyPers0C06(void) { OS_PostEvent(OS_TASK_PERS, 0x0C06, 0); }

void CP_NotifyTxReference(uint8_t arg) {
    // Stays 0 unless database 1 is loaded, exactly one element is read and it equals the current
    // reference; a failed read is therefore reported as "not the same".
    uint8_t same = 0;
    if (DB_IsLoaded(1)) {
        uint32_t first = 0;
        if (DB_ReadArray(nullptr, CP_TXL_PARAM_REFERENCE, 0, 1, 3, &first, 0) == 1) {
            same = IOTXRX_GetTxReference() == first ? 1 : 0;
        }
    }
    const uint8_t body[4] = {same, arg, 0, 0};
    PostToPers(CP_TXL_MSG_TX_REFERENCE, body, sizeof body);
}

void CP_ReleaseSignallingOwner(void) {
    const uint32_t owner = SIG_GetChannelOwner();
    if (owner == 0) return;
    SIG_ReleaseChannel(owner);
    OS_PostEvent(OS_TASK_PERS, 0x0C13, 0);
}

void CP_NotifySignallingOwner(void) {
    if (SIG_GetChannelOwner() != 0) OS_PostEvent(OS_TASK_PERS, 0x0C14, 0);
}

void CP_RequestAudioPathsByMode(const uint32_t* record) {
    // Mode 0 requests nothing and mode 1 requests both paths; any other value is treated as fatal.
    if (record[0] == 0) return;
    if (record[0] != 1) SYSERR_Fatal(record[0], 0, SYSERR_HERE());
    CP_RequestAudioPath4();
    CP_RequestAudioPath5();
}

void CP_TxGetRxLevelInfoForTest(CP_RxLevelInfo* out) {
    *out = CP_RxLevelInfo{g.level_active, g.level, g.level_time_ms, g.last_rf_state, g.last_rx_state};
}

void CP_TxListenerResetForTest(void) { g = Listener{}; }
}
