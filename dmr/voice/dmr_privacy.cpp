// DMR voice privacy sequencing: the machine that hands the DSP key and IV of
// one direction at a time, its DSP answers and the starts and stops of the
// transmitter, the call tracker and Tier III. Runs in the "CP task".
#include "dmr/voice/dmr_privacy.h"

#include <cstring>

#include "callproc/core/cp_services.h"
#include "callproc/core/fsm_table.h"
#include "dmr/voice/dmr_privacy_store.h"
#include "radio_hw/dsp_messages.h"
#include "signalling/stun/sig_stun.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// ---- records

struct TxRecord {
    uint16_t key_id;
    uint32_t key_type;
    uint32_t iv;
    uint8_t active;
    uint8_t pending;
    DMR_PrivacyTxDone* done;
};

struct RxRecord {
    uint16_t key_id;
    uint32_t key_type;
    uint16_t iv_high;
    uint16_t iv_low;
    uint8_t active;
    uint8_t pending;
};

TxRecord g_tx{};
RxRecord g_rx{};
DMR_PrivacyNotify* g_notify = nullptr;

// The DSP value request of a transmit IV: u16 4, then the answer code 1.
constexpr uint8_t kIvRequest[4] = {0x00, 0x04, 0x01, 0x00};

void Wipe(void* p, uint32_t n) {
    volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
    for (uint32_t i = 0; i < n; ++i) b[i] = 0;
}

// Key words the DSP takes for a key type (the rest of the 16 are zero).
uint32_t KeyWords(uint32_t type) {
    switch (type) {
        case 1: return 3;
        case 2: return 4;
        case 4: return 8;
        case 5: return 16;
        default: return 0;
    }
}

// Gives the DSP the selected key for a direction (zeros when the record's
// key is not the selected one).
void LoadKey(uint16_t direction, uint16_t key_id, uint32_t key_type) {
    uint8_t material[DMR_KEY_MATERIAL_BYTES] = {};
    DMR_GetSelectedKey(key_id, key_type, material);
    DSP_PrivacyKeyRequest request{direction, static_cast<uint16_t>(key_type), key_id, {}};
    const uint32_t words = KeyWords(key_type);
    for (uint32_t i = 0; i < words; ++i) {
        request.words[i] = static_cast<uint16_t>(material[2 * i] << 8 | material[2 * i + 1]);
    }
    DSP_LoadPrivacyKey(&request);
    Wipe(material, sizeof material);
    Wipe(&request, sizeof request);
}

void LoadIv(uint16_t direction, uint16_t high, uint16_t low) {
    const DSP_PrivacyIvRequest request{direction, high, low};
    DSP_SetPrivacyIv(&request);
}

void Notify(uint32_t direction, uint32_t result) {
    if (g_notify != nullptr) g_notify(direction, result, 0, 0, 0, 0);
}

// A transmit set-up that ends without privacy: the transmitter hears (0, 0).
void TxAbandoned() {
    if (g_tx.done == nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    g_tx.done(0, 0);
}

// ---- entry actions

void EnterIdle();
void EnterTxIv() {
    g_tx.active = 1;
    g_tx.pending = 0;
    CP_RequestDspValue(kIvRequest, DMR_PrivacyOnIv);
}
void EnterTxKey() { LoadKey(DMR_PRIV_TX, g_tx.key_id, g_tx.key_type); }
void EnterTxIvLoad() {
    LoadIv(DMR_PRIV_TX, static_cast<uint16_t>(g_tx.iv >> 16), static_cast<uint16_t>(g_tx.iv));
}
void EnterRxKey() {
    g_rx.active = 1;
    g_rx.pending = 0;
    LoadKey(DMR_PRIV_RX, g_rx.key_id, g_rx.key_type);
}
void EnterRxIvLoad() { LoadIv(DMR_PRIV_RX, g_rx.iv_high, g_rx.iv_low); }
// The running states do nothing on entry, but must be entered.
void EnterRunning() {}

struct PrivacyMachine {
    static constexpr uint32_t kStates = 8;
    static constexpr uint32_t kEvents = 9;
    static constexpr uint32_t I = 9;   // ignored
    static constexpr uint32_t X = 11;  // invalid: fatal stop with state and event
    static constexpr uint32_t kNext[kStates][kEvents] = {
        //  start tx, start rx, IV got, key ok, IV ok, new IV, stop tx, stop rx, abort
        {1, 5, X, X, X, X, I, I, I},  // idle
        {X, I, 2, X, X, X, I, I, 0},  // transmit IV
        {X, I, X, 3, X, X, I, I, 0},  // transmit key
        {X, I, X, X, 4, X, I, I, 0},  // transmit IV load
        {X, I, X, X, X, X, 0, I, X},  // transmit running
        {I, X, X, 6, X, I, I, I, 0},  // receive key
        {I, X, X, X, 7, I, I, I, 0},  // receive IV load
        {I, 5, X, X, X, 6, I, 0, X},  // receive running
    };
    static constexpr FsmAction* kActions[kStates] = {&EnterIdle,     &EnterTxIv,  &EnterTxKey,    &EnterTxIvLoad,
                                                     &EnterRunning,  &EnterRxKey, &EnterRxIvLoad, &EnterRunning};
    static constexpr FsmOptions kOptions{.initialState = DMR_PRIV_IDLE,
                                         .startRunsAction = true,
                                         .invalid = FsmInvalidMode::kFatal,
                                         .unexpected = FsmUnexpectedMode::kFatal};
};
using Fsm = FsmTable<PrivacyMachine>;
static_assert(Fsm::kIgnore == PrivacyMachine::I && Fsm::kUnexpected == PrivacyMachine::X);
static_assert(Fsm::kNoEvent == DMR_PRIV_NO_EVENT);

// Back in idle: a held start is taken up, receive first.
void EnterIdle() {
    g_tx.active = 0;
    g_rx.active = 0;
    if (g_rx.pending != 0) {
        Fsm::Dispatch(DMR_PRIV_EV_START_RX);
    } else if (g_tx.pending != 0) {
        Fsm::Dispatch(DMR_PRIV_EV_START_TX);
    }
}

// ---- full stun and posted calls

void StopBoth() {
    DMR_PrivacyStop(DMR_PRIV_TX);
    DMR_PrivacyStop(DMR_PRIV_RX);
}

void StunCall(void* payload) {
    uint32_t state;
    std::memcpy(&state, payload, sizeof state);
    DMR_OnStunChange(&state);
}

// Stun changes come from any task: the store acts on them in the "CP task".
void StunListener(const uint32_t* state) {
    const uint32_t value = state != nullptr ? *state : 0;
    void* payload = OS_AllocCallMsg(OS_TASK_CP, &StunCall, sizeof value);
    std::memcpy(payload, &value, sizeof value);
    OS_SendCallMsg(OS_TASK_CP);
}

void PostState(uint8_t key_ok, uint8_t force) { DMR_PostPrivacyStateKeyOk(key_ok, force, 0); }

}  // namespace

extern "C" {

void DMR_PrivacyInit(uint8_t no_profile, uint16_t channel) {
    CP_ResetDspValueRequest();
    if (Fsm::Machine() == nullptr) {
        // The store's RAM as at start; everything in it is read again from
        // the settings when a profile is loaded.
        DMR_PrivacyStoreClearRam();
        g_tx = TxRecord{};
        g_rx = RxRecord{};
        Fsm::Start();
    } else if (Fsm::Record().state == DMR_PRIV_TX_IV) {
        // The IV request just forgotten is never answered: end that set-up
        // now as an answer for a stopped transmission would.
        g_tx.active = 0;
        g_tx.pending = 0;
        g_rx.pending = 0;
        TxAbandoned();
        Fsm::Dispatch(DMR_PRIV_EV_ABORT);
    }
    DMR_SetPrivacyStopHook(&StopBoth);
    if (no_profile != 0) {
        DMR_ClearPrivacyProfile();
    } else {
        DMR_LoadPrivacyProfile(channel);
    }
    DMR_PostPrivacyConfig(channel);
    SIG_AddStunListener(&StunListener);
    // The transmitter's done-callback stays: a key or IV answer still due
    // for a set-up in progress ends that set-up through it.
    DMR_PrivacyTxDone* const done = g_tx.done;
    g_tx = TxRecord{};
    g_tx.done = done;
    g_rx = RxRecord{};
}

void DMR_PrivacyPostInit(uint8_t no_profile, uint16_t channel) {
    struct Args {
        uint8_t no_profile;
        uint16_t channel;
    };
    const Args args{no_profile, channel};
    void* payload = OS_AllocCallMsg(
        OS_TASK_CP,
        [](void* p) {
            Args a;
            std::memcpy(&a, p, sizeof a);
            DMR_PrivacyInit(a.no_profile, a.channel);
        },
        sizeof args);
    std::memcpy(payload, &args, sizeof args);
    OS_SendCallMsg(OS_TASK_CP);
}

uint8_t DMR_PrivacyStartTx(uint16_t* key_id, uint32_t* key_type, DMR_PrivacyTxDone* done) {
    const uint16_t id = DMR_SelectedKeyId();
    const uint32_t type = DMR_SelectedKeyType();
    *key_id = id;
    *key_type = type;
    if (DMR_IsSelectedKey(id, type) == 0) {
        PostState(DMR_PrivacyLastKeyOk(), 1);
        return 0;
    }
    DMR_PrivacyStop(DMR_PRIV_RX);
    g_tx.key_id = id;
    g_tx.key_type = type;
    g_tx.done = done;
    g_tx.pending = 1;
    Fsm::Dispatch(DMR_PRIV_EV_START_TX);
    return 1;
}

void DMR_PrivacyStartRx(uint16_t key_id, uint32_t key_type, uint32_t iv) {
    if (DMR_GetServiceFlag() == 0) {
        PostState(1, 1);
        Notify(1, 1);
        return;
    }
    if (DMR_IsSelectedKey(key_id, key_type) == 0) {
        PostState(0, 0);  // key mismatch
        Notify(1, 0);
        return;
    }
    g_rx.pending = 1;
    g_rx.key_id = key_id;
    g_rx.key_type = key_type;
    g_rx.iv_high = static_cast<uint16_t>(iv >> 16);
    g_rx.iv_low = static_cast<uint16_t>(iv);
    PostState(1, 0);
    Notify(1, 1);
    Fsm::Dispatch(DMR_PRIV_EV_START_RX);
}

void DMR_PrivacyRxUpdate(const DMR_PrivacyRxInfo* info) {
    const bool active = g_rx.active != 0;
    const bool selected = DMR_IsSelectedKey(info->keyId, info->keyType) != 0;
    const bool differs = info->keyId != g_rx.key_id || info->keyType != g_rx.key_type;
    if ((selected || !active) && (differs || !active)) {
        DMR_PrivacyStartRx(info->keyId, info->keyType, info->iv);
        return;
    }
    g_rx.iv_high = static_cast<uint16_t>(info->iv >> 16);
    g_rx.iv_low = static_cast<uint16_t>(info->iv);
    Notify(1, 1);
    Fsm::Dispatch(DMR_PRIV_EV_NEW_RX_IV);
}

uint8_t DMR_PrivacyTxSetUp(void) { return g_tx.active != 0 || g_tx.pending != 0 ? 1 : 0; }

void DMR_PrivacyStop(uint32_t direction) {
    if (direction > DMR_PRIV_TX) SYSERR_Fatal(direction, 0, SYSERR_HERE());
    DMR_PrivacyStopDir(direction);
    DMR_PostPrivacyStateKeyOk(DMR_PrivacyLastKeyOk(), 0, 1);
}

void DMR_PrivacyStopDir(uint32_t direction) {
    if (direction == DMR_PRIV_TX) {
        g_tx.active = 0;
        Fsm::Dispatch(DMR_PRIV_EV_STOP_TX);
        DSP_StopPrivacy(DMR_PRIV_TX);
    } else if (direction == DMR_PRIV_RX) {
        g_rx.active = 0;
        Fsm::Dispatch(DMR_PRIV_EV_STOP_RX);
        DSP_StopPrivacy(DMR_PRIV_RX);
    } else {
        SYSERR_Fatal(direction, 1, SYSERR_HERE());
    }
    PostState(1, 1);
}

void DMR_PrivacyRxEnd(void) {
    Notify(0, 1);
    // A receive set-up still waiting for the DSP ends with its answer
    // instead of running on after the call.
    g_rx.active = 0;
    Fsm::Dispatch(DMR_PRIV_EV_STOP_RX);
    DSP_StopPrivacy(DMR_PRIV_RX);
}

void DMR_PrivacyOnIv(const uint8_t* value) {
    if (g_tx.active != 0) {
        g_tx.iv = be::Get32(value);
        Fsm::Dispatch(DMR_PRIV_EV_IV_OBTAINED);
        return;
    }
    TxAbandoned();
    Fsm::Dispatch(DMR_PRIV_EV_ABORT);
}

void DMR_PrivacyOnKeyLoaded(uint16_t direction, uint16_t error) {
    if (error != 0) SYSERR_Fatal(error, direction, SYSERR_HERE());
    if (direction == DMR_PRIV_TX) {
        if (g_tx.active != 0) {
            Fsm::Dispatch(DMR_PRIV_EV_KEY_LOADED);
            return;
        }
        TxAbandoned();
        Fsm::Dispatch(DMR_PRIV_EV_ABORT);
    } else if (direction == DMR_PRIV_RX) {
        Fsm::Dispatch(g_rx.active != 0 ? DMR_PRIV_EV_KEY_LOADED : DMR_PRIV_EV_ABORT);
    } else {
        Fsm::Dispatch(DMR_PRIV_EV_KEY_LOADED);
    }
}

void DMR_PrivacyOnIvLoaded(uint16_t direction, uint16_t error) {
    if (error != 0) SYSERR_Fatal(error, direction, SYSERR_HERE());
    if (direction == DMR_PRIV_TX) {
        if (g_tx.active != 0) {
            if (g_tx.done == nullptr) SYSERR_Fatal(0, 1, SYSERR_HERE());
            g_tx.done(0, g_tx.iv);
            Fsm::Dispatch(DMR_PRIV_EV_IV_LOADED);
            return;
        }
        DSP_StopPrivacy(DMR_PRIV_TX);
        TxAbandoned();
        Fsm::Dispatch(DMR_PRIV_EV_ABORT);
    } else if (direction == DMR_PRIV_RX) {
        if (g_rx.active != 0) {
            Fsm::Dispatch(DMR_PRIV_EV_IV_LOADED);
            return;
        }
        DSP_StopPrivacy(DMR_PRIV_RX);
        Fsm::Dispatch(DMR_PRIV_EV_ABORT);
    } else {
        Fsm::Dispatch(DMR_PRIV_EV_IV_LOADED);
    }
}

void DMR_SetPrivacyNotify(DMR_PrivacyNotify* function) {
    if (function != nullptr) g_notify = function;
}

void DMR_PrivacyDispatch(uint32_t event) { Fsm::Dispatch(event); }

void DMR_PrivacyGetStateForTest(DMR_PrivacyMachineState* out) {
    const FsmRecord& r = Fsm::Record();
    *out = DMR_PrivacyMachineState{};
    out->running = Fsm::Machine() != nullptr ? r.running : 0;
    out->state = r.state;
    out->prev_state = r.prevState;
    out->last_event = Fsm::LastEvent();
    out->tx_key_id = g_tx.key_id;
    out->tx_key_type = g_tx.key_type;
    out->tx_iv = g_tx.iv;
    out->tx_active = g_tx.active;
    out->tx_pending = g_tx.pending;
    out->rx_key_id = g_rx.key_id;
    out->rx_key_type = g_rx.key_type;
    out->rx_iv = static_cast<uint32_t>(g_rx.iv_high) << 16 | g_rx.iv_low;
    out->rx_active = g_rx.active;
    out->rx_pending = g_rx.pending;
    out->tx_done = g_tx.done;
    out->notify = g_notify;
}

void DMR_PrivacyResetForTest(void) {
    Fsm::ResetForTest();
    g_tx = TxRecord{};
    g_rx = RxRecord{};
    g_notify = nullptr;
}
}
