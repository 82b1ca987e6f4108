// The channel operating record's transmit-key check and the transmit gate.
//
// A check that cannot answer yet (6) keeps its request and waits for the
// awaited report (the RF tracker's first report, the DMR services' key
// answer or a change of audio path A, through the path's single change hook)
// or for the 500 ms key timer, whose expiry answers 5 to transmit control. The request's reserved byte is the
// no-wait flag: set, a check that cannot answer yet answers 6 without
// keeping the request or waiting for a report (the immediate check).
#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/core/cp_channel_activation.h"
#include "callproc/scan/cp_scan_machine.h"
#include "callproc/scan/cp_scan_support.h"
#include "callproc/scan/cp_vote_mode.h"
#include "callproc/scan/cp_vote_sampler.h"
#include "callproc/transmit/tx_machine.h"
#include "dmr/dmr_services.h"
#include "drivers/audio_paths.h"
#include "drivers/audio_services.h"
#include "pers/pers_host.h"
#include "radio_hw/rh_services.h"
#include "radio_hw/txrx_ctrl.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "system/os_defer.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr uint8_t kKindDmr = 6;

uint8_t g_pending = 0;
CP_TxKeyRequest g_request{};
OS_Timer* g_key_timer = nullptr;

uint32_t Later(const CP_TxKeyRequest& r) {
    if (r.reserved == 0) CP_AddRfFirstReportHook(CP_OnRfFirstReport);
    return CP_KEY_LATER;
}

// Waits for audio path A's change (its single change hook).
uint32_t PathALater(const CP_TxKeyRequest& r) {
    if (r.reserved == 0) PERS_SetAudioPathAHook(CP_OnAudioPathAChange);
    return CP_KEY_LATER;
}

uint32_t CheckDmr(const CP_TxKeyRequest& r) {
    if (r.key_sequence == 0) return CP_KEY_GO;
    switch (r.transmit_reference) {
        case 0: return CP_KEY_GO;
        case 1:
        case 5: break;
        default:
            SYSERR_Report(CP_ERR_KEY_REFERENCE, SYSERR_HERE(), r.transmit_reference, 0);
            return CP_KEY_GO;
    }
    switch (CP_GetRfApplicationState()) {
        case CP_RF_STATE_BUSY: {
            const uint32_t answer = DMR_GetTxKeyAnswer();
            if (answer == CP_KEY_LATER && r.reserved == 0) DMR_SetKeyReadyHook(CP_OnDmrKeyReady);
            return answer;
        }
        case CP_RF_STATE_FREE:
            if (r.transmit_reference == 1) return CP_GetRfState() == CP_RF_STATE_BUSY ? 1 : 0;
            return CP_KEY_GO;
        default:
            if (r.reserved != 0) return CP_KEY_LATER;
            CP_AddRfFirstReportHook(CP_OnRfFirstReport);
            DMR_WatchChannel();
            return CP_KEY_LATER;
    }
}

uint32_t CheckAnalog(const CP_TxKeyRequest r) {
    const uint32_t rf = CP_GetRfState();
    if (r.argument != 0 && rf == CP_RF_STATE_NONE) {
        CP_AddRfFirstReportHook(CP_OnRfFirstReport);
        return CP_KEY_LATER;
    }
    if (r.key_sequence == 0) return CP_KEY_GO;
    switch (r.transmit_reference) {
        case 1:
            if (rf == CP_RF_STATE_BUSY) return 1;
            return rf == CP_RF_STATE_FREE ? CP_KEY_GO : Later(r);
        case 2: {
            if (rf != CP_RF_STATE_BUSY) return rf == CP_RF_STATE_FREE ? CP_KEY_GO : Later(r);
            if (!PERS_IsAudioPathAActive()) return CP_KEY_GO;
            const uint32_t rule = SIG_GetUnmuteRule();
            if (rule == 2 || rule == 3) return CP_KEY_GO;
            switch (PERS_GetAudioPathAValue()) {
                case 1: return CP_KEY_GO;
                case 2: return 2;
                default: return PathALater(r);
            }
        }
        case 3:
            if (rf != CP_RF_STATE_BUSY) return rf == CP_RF_STATE_FREE ? CP_KEY_GO : Later(r);
            if (!PERS_IsAudioPathAActive()) return 3;
            switch (PERS_GetAudioPathAValue()) {
                case 1: return 3;
                case 2: return CP_KEY_GO;
                default: return PathALater(r);
            }
        default: return CP_KEY_GO;
    }
}

void StopKeyTimer() {
    if (g_key_timer != nullptr) OS_TimerStop(g_key_timer);
}

void Recheck() {
    if (g_pending == 0) return;
    g_pending = 0;
    StopKeyTimer();
    const CP_TxKeyRequest request = g_request;
    const uint32_t answer = CP_CheckTxKey(&request);
    if (answer != CP_KEY_LATER) CP_PostTxKeyResult(answer);
}

bool ActiveNetworkIsDmr() {
    return CP_GetActiveNetwork() != CP_CHANNEL_NONE && CP_GetActiveNetworkKind() == kKindDmr;
}

}  // namespace

extern "C" {

uint32_t CP_CheckTxKey(const CP_TxKeyRequest* request) {
    const uint32_t answer = ActiveNetworkIsDmr() ? CheckDmr(*request) : CheckAnalog(*request);
    if (answer == CP_KEY_LATER && request->reserved == 0) {
        if (g_pending != 0) SYSERR_Report(CP_ERR_KEY_PENDING, SYSERR_HERE(), 0, 0);
        g_request = *request;
        g_pending = 1;
        if (g_key_timer == nullptr) g_key_timer = OS_TimerCreateEventForTask(CP_EVT_KEY_TIMEOUT, OS_TASK_CP);
        OS_TimerStart(g_key_timer, CP_KEY_TIMER_MS);
    }
    return answer;
}

void CP_CancelTxKeyCheck(void) {
    if (g_pending == 0) return;
    g_pending = 0;
    StopKeyTimer();
    CP_RemoveRfFirstReportHook(CP_OnRfFirstReport);
    PERS_ClearAudioPathAHook(CP_OnAudioPathAChange);
}

uint8_t CP_TxKeyCheckPending(void) { return g_pending; }

uint32_t CP_CheckTxKeyNow(void) {
    const CP_TxKeyRequest request{IOTXRX_GetTxReference(), 16, 0, 1, 1};
    switch (CP_CheckTxKey(&request)) {
        case CP_KEY_GO: return 2;
        case CP_KEY_LATER: return 0;
        default: return 1;
    }
}

// A timeout event that was already queued when the awaited report completed
// the check finds nothing pending: it must not answer 5 for it.
void CP_OnTxKeyTimeout(const OS_Message* /*msg*/) {
    if (g_pending == 0) return;
    CP_PostTxKeyResult(CP_KEY_TIMED_OUT);
    CP_CancelTxKeyCheck();
}

uint32_t CP_OnRfFirstReport(uint32_t value) {
    CP_RemoveRfFirstReportHook(CP_OnRfFirstReport);
    Recheck();
    return value;
}

void CP_OnDmrKeyReady(void) {
    DMR_ClearKeyReadyHook();
    Recheck();
}

void CP_OnAudioPathAChange(void) {
    PERS_ClearAudioPathAHook(CP_OnAudioPathAChange);
    Recheck();
}

void CP_TxKeyCheckForgetForTest(void) {
    g_pending = 0;
    g_key_timer = nullptr;
}

void CP_ResetTxKeyCheck(void) {
    g_pending = 0;
    if (g_key_timer != nullptr) OS_TimerDelete(&g_key_timer);
}

// ---- transmit gate

void CP_HandleTxGate(const OS_Message* /*msg*/) {
    const bool sampler_running = CP_SamplerIsActive() && !CP_SamplerIsHeld();
    const bool scan_or_vote = CP_ScanPermitsActivation() != 0 || CP_VoteModeIsActive();
    if (sampler_running || !scan_or_vote || IOTXRX_QueryRegisteredHook() != 0) {
        CP_TxStepDone();
        return;
    }
    if (OS_DeferToBusyBee(CP_TxGateDeferred, 0)) {
        CP_TxStepDone();
        return;
    }
    CP_TxPauseGuard();
}

void CP_TxGateDeferred(uint32_t /*arg*/) {
    CP_TxResumeGuard();
    CP_TxStepDone();
}

}  // extern "C"
