// The radio-user adapter (see the header).
#include "callproc/transmit/tx_user.h"

#include "callproc/audio/cp_audio_arbitration.h"
#include "callproc/audio/cp_audio_requests.h"
#include "callproc/audio/cp_audio_routes.h"
#include "callproc/core/cp_radio_mode.h"
#include "callproc/transmit/tx_access.h"
#include "callproc/transmit/tx_listener.h"
#include "callproc/transmit/tx_session.h"
#include "drivers/audio_services.h"
#include "pers/pers_rxgate.h"
#include "radio_hw/rh_services.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Two pairs of user and record: `user`/`owner` belong to the run being opened or active,
// `prev_user`/`prev_owner` to the one Close has taken out and Release has not yet let go. Stop and
// Release work on the second pair, so a new user can register while the old run ends.
struct Adapter {
    const CP_RadioUserOps* user;
    CP_TxOperatingRecord* owner;
    const CP_RadioUserOps* prev_user;
    CP_TxOperatingRecord* prev_owner;
    const CP_TxUserOps* steps;
    CP_TxOnCallback* on_callback;
};
Adapter g;

CP_TxOperatingRecord* RecordOf(IOTXRX_ModeDescriptor* d) {
    // The descriptor is the operating record's first member.
    return reinterpret_cast<CP_TxOperatingRecord*>(d);
}

// One user at a time: a second registration gets 1 without the controller being asked. The user is
// stored before the call, so the client table already finds it if the controller calls back during
// the change; a refusal takes it out again.
uint32_t Register(uint32_t mode, const CP_RadioUserOps* user) {
    if (g.user != nullptr) return 1;
    g.user = user;
    const uint32_t answer = IOTXRX_BeginChannelChange(mode, &CP_RadioUserTable);
    if (answer != 0) g.user = nullptr;
    return answer;
}

// ---- the controller's client table

uint8_t Query(uint32_t) {
    if (g.user == nullptr) {
        SYSERR_Report(CP_TXU_ERR_NO_USER, SYSERR_HERE(), 0, 0);
        return 1;
    }
    return g.user->query != nullptr ? g.user->query(1) : 1;
}

IOTXRX_ModeDescriptor* Open() {
    if (g.user == nullptr || g.user->create == nullptr) SYSERR_Fatal(CP_TXU_ERR_NO_USER, 1, SYSERR_HERE());
    g.owner = g.user->create();
    if (g.owner == nullptr) return nullptr;
    // The record carries the adapter's table, not the user's, so the machine's steps come to Step0
    // to Step6 first; the user's own table is picked up from `own_ops` in Start.
    g.owner->step_table = &CP_TxStepOps;
    g.owner->self = g.owner;
    return &g.owner->descriptor;
}

void Start(IOTXRX_ModeDescriptor* d) {
    if (d == nullptr) {
        SYSERR_Report(CP_TXU_ERR_START_NULL, SYSERR_HERE(), 0, 0);
        return;
    }
    if (g.owner == nullptr || g.user == nullptr) SYSERR_Fatal(CP_TXU_ERR_START_NULL, 1, SYSERR_HERE());
    CP_TxOperatingRecord* r = RecordOf(d);
    if (r != g.owner) SYSERR_Report(CP_TXU_ERR_START_OTHER, SYSERR_HERE(), 0, 0);
    RF_SetFrontEndGain(r->gain);
    // Receive mode 2 forces this gain to 0: with `alt_gain` 7, mode 1 sends 7 and mode 2 sends 0.
    RF_SetGain(r->rx_mode == 2 ? 0 : r->alt_gain);
    AUDIO_SetValue(r->audio_value);
    AUDIO_SetRoutingMode(r->audio_flag_2);
    RF_SetAudioOption(r->audio_option);
    CP_SetAudioRouteOption(r->route_option);
    // The reset comes first, since the raises build on it. With the flag set and `rx_mode` 2, mode
    // 0 is raised and then mode 2; `rx_mode` 0 raises nothing by itself.
    RF_ResetRxMode();
    if (r->audio_flag_1 != 0) RF_RaiseRxMode(0);
    if (r->rx_mode == 1 || r->rx_mode == 2) RF_RaiseRxMode(r->rx_mode);
    const uint8_t key = static_cast<uint8_t>(r->pers_key);
    PERS_PostEventWithKey(&key);
    CP_StartRfTrackerWith(&r->tracker_input, IOTXRX_GetBandwidth());
    PERS_ConfigureAudioPathA(r->audio_config);
    PERS_StartAudioPathA();
    if (g.user->started != nullptr) g.user->started(r);
    // Read after `started`, so a table the user puts into its record there still counts.
    g.steps = r->own_ops;
}

void Close(IOTXRX_ModeDescriptor* d) {
    if (d == nullptr) {
        SYSERR_Report(CP_TXU_ERR_CLOSE_NULL, SYSERR_HERE(), 0, 0);
        return;
    }
    if (g.owner == nullptr || g.user == nullptr) SYSERR_Fatal(CP_TXU_ERR_CLOSE_NULL, 1, SYSERR_HERE());
    if (RecordOf(d) != g.owner) SYSERR_Report(CP_TXU_ERR_CLOSE_OTHER, SYSERR_HERE(), 0, 0);
    // The pair is moved before `closed` is called, so Register no longer refuses a new user from
    // inside that callback.
    g.prev_owner = g.owner;
    g.prev_user = g.user;
    g.owner = nullptr;
    g.user = nullptr;
    if (g.prev_user->closed != nullptr) g.prev_user->closed(g.prev_owner);
}

// Needs Close to have run first, because it asks the user in the previous pair. Without such a
// user, or without a `stop` operation, the answer is 1; an answer of 0 leaves the end to `done`.
int32_t Stop(IOTXRX_ModeDescriptor* d, IOTXRX_ClientDone* done) {
    if (d == nullptr) SYSERR_Report(CP_TXU_ERR_STOP_FLAG, SYSERR_HERE(), 0, 0);
    CP_StopRfStateTracker(1);
    if (g.prev_user != nullptr && g.prev_user->stop != nullptr && g.prev_owner != nullptr) {
        const uint8_t answer = g.prev_user->stop(g.prev_owner, done);
        // Cleared only after the user's `stop`, so steps taken during it still reach the owner.
        g.steps = nullptr;
        return answer;
    }
    g.steps = nullptr;
    return 1;
}

void Release(IOTXRX_ModeDescriptor* d) {
    if (d == nullptr) SYSERR_Report(CP_TXU_ERR_RELEASE_FLAG, SYSERR_HERE(), 0, 0);
    if (g.prev_user != nullptr && g.prev_user->released != nullptr && g.prev_owner != nullptr) {
        g.prev_user->released(g.prev_owner);
    }
    g.prev_user = nullptr;
    g.prev_owner = nullptr;
    // With the controller idle the current pair is dropped too; otherwise it is kept, as it may
    // belong to a user that registered after Close.
    if (IOTXRX_ModeIdle() != 0) {
        g.owner = nullptr;
        g.user = nullptr;
    }
}

// ---- the machine's step operations: the adapter's part, then the owner's

void Forward(unsigned n) {
    if (g.steps != nullptr && g.steps->op[n] != nullptr) g.steps->op[n]();
}

void Step0() {
    CP_AudioOutputTestStep();
    Forward(0);
}

void Step1() {
    PERS_PostEvent(CP_TXU_EVT_RX, 0, 0, 0);
    if (IOTXRX_GetRxFrequency() != 0 && !CP_IsRfTrackerActive()) CP_StartRfStateTracker();
    Forward(1);
}

void Step2() { Forward(2); }

void Step3() {
    CP_StopRfStateTracker(1);  // no receiver while keyed; restarted after the transmission
    CP_AudioOutputTxStep();
    CP_NotifyTxReference(0);
    if (PERS_IsAudioPathBActive() && CP_GetRadioModeRecord()->mode != 2) AUDIO_PathBPause();
    Forward(3);
}

void Step4() {
    PERS_PostEvent(CP_TXU_EVT_TX, 0, 0, 0);
    CP_TxSessionKeyed();
    CP_NotifyTxReference(0);
    CP_RunTransmitOnCallback(CP_GetTxState());
    Forward(4);
}

void Step5() {
    // Called at each end of transmission, whether or not Step3 paused the path.
    AUDIO_PathBResume();
    CP_NotifyPers0C06();
    const OS_Message m{8, CP_TX_MSG_TX_OFF, 0};
    OS_PostMessage(OS_TASK_CP, &m);
    Forward(5);
}

void Step6() { Forward(6); }

}  // namespace

extern "C" {

const IOTXRX_ModeClient CP_RadioUserTable{Query, Open, Start, Close, Stop, Release};
const CP_TxUserOps CP_TxStepOps{{Step0, Step1, Step2, Step3, Step4, Step5, Step6}};

uint32_t CP_RegisterTxOps(const CP_RadioUserOps* user) { return Register(1, user); }
uint32_t CP_RegisterTxOpsSlot1(const CP_RadioUserOps* user) { return Register(2, user); }

uint8_t CP_CallWhenTransmitting(CP_TxOnCallback* function) {
    // There is room for one pending function: the same one may be given again, a different one is
    // reported and gets 0.
    if (g.on_callback != nullptr && g.on_callback != function) {
        SYSERR_Report(CP_TXU_ERR_CALLBACK_TAKEN, SYSERR_CALLER(), 0, 0);
        return 0;
    }
    const uint8_t transmitting = CP_GetTxState();
    if (transmitting != 0) {
        g.on_callback = nullptr;
        function(transmitting);
        return 1;
    }
    g.on_callback = function;
    return 1;
}

void CP_RunTransmitOnCallback(uint8_t transmitting) {
    CP_TxOnCallback* fn = g.on_callback;
    // Cleared before the call, so the function runs once and may register itself again from
    // inside; clearing afterwards would lose that registration.
    g.on_callback = nullptr;
    if (fn != nullptr) fn(transmitting);
}

void CP_RequestRadioUserTx(const OS_Message* msg) {
    const auto* body = reinterpret_cast<const uint8_t*>(msg + 1);
    // The second body word packs three fields: bits 31 to 24 the slot byte, bit 23 the report tag,
    // bit 22 the key flag. 0x05C00000 gives 5, 1 and 1.
    const uint32_t tag_word = be::Get32(body + 4);
    CP_TxRequestRecord q{};
    CP_TxInitRequest(&q);
    q.request_kind = be::Get32(body);
    q.slot = CP_TxAllocSlot(static_cast<uint8_t>(tag_word >> 24), &CP_TxPersOps);
    q.record_type = 4;
    q.activity_kind = 13;
    q.key_flag = static_cast<uint8_t>(tag_word >> 22 & 1);
    q.report_tag = static_cast<uint8_t>(tag_word >> 23 & 1);
    CP_TxRequest(&q, nullptr, 0);
}

void CP_EndRadioUserTx(void) {
    if (CP_TxRouteAKeep() != 0) CP_TxActivityEvent(13, 0);
}

void CP_TxGetUserInfoForTest(CP_TxUserInfo* out) {
    *out = CP_TxUserInfo{g.user, g.owner, g.prev_user, g.prev_owner, g.steps, g.on_callback};
}

void CP_TxUserResetForTest(void) { g = Adapter{}; }
}
