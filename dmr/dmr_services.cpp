// The names other subsystems use for the conventional DMR services (see the
// header): the hook adapters, the transmit-key wait, the count check and
// message 0x1802 in their first form, the DSP message receivers, the gate
// and level inputs of the "PERS task" and the payload channel's service
// layer.
#include "dmr/dmr_services.h"

#include "dmr/l2/dmr_l2_ops.h"
#include "dmr/mac/dmr_mac.h"
#include "dmr/voice/dmr_privacy.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "pers/pers_signal_report.h"
#include "system/util_standin_log.h"

namespace {

DMR_ServicesState g_s{};
DMR_Hook* g_activity = nullptr;
DMR_Hook* g_look_back = nullptr;
DMR_Hook* g_key_ready = nullptr;
uint8_t g_key_armed = 0;
uint32_t g_key_answer = DMR_KEY_ANSWER_GO;
DMR_LevelCallback* g_level = nullptr;

// The payload channel's service layer.
struct PayloadService {
    DMR_PrivacyKeyCompletion* key_completion;
    DMR_CompletionHook* hook;
    uint16_t channel;
    uint32_t state[2];  // by outcome kind
};
PayloadService g_p{nullptr, nullptr, DMR_NO_CHANNEL, {0, 0}};

// The session's level report as the "PERS task" record.
void LevelToCallback(const DMR_SvcLevel* level) {
    DMR_LevelCallback* const callback = g_level;
    if (callback == nullptr) return;
    PERS_LinkLevel record{};
    record.level = level->level;
    record.valid = level->busy;
    callback(&record);
}

// The privacy machine's answer to a transmit set-up: (0, IV), or (0, 0)
// when the set-up was abandoned.
void KeyDone(uint32_t, uint32_t iv) {
    DMR_PrivacyKeyCompletion* const completion = g_p.key_completion;
    g_p.key_completion = nullptr;
    if (completion != nullptr) completion(iv == 0 ? 1 : 0, iv);
}

// The privacy machine's outcome: (1 a received call's set-up or 0, 1
// accepted or 0 refused).
void PrivacyOutcome(uint32_t direction, uint32_t result, uint32_t, uint32_t, uint32_t, uint32_t) {
    const uint32_t kind = direction != 0 ? 1 : 0;
    g_p.state[kind] = result != 0 ? 1 : 0;
    if (g_p.hook != nullptr) g_p.hook(kind, result != 0 ? 1 : 0);
}

void CountDsp(uint32_t id) {
    if (id < sizeof g_s.dsp_messages / sizeof g_s.dsp_messages[0]) ++g_s.dsp_messages[id];
}

// The busy filter: tells scanning, passes the value on unchanged.
uint32_t ActivityFilter(uint32_t value) {
    if (g_activity != nullptr) g_activity();
    return value;
}

uint32_t LostFilter(uint32_t value) {
    if (g_look_back != nullptr) g_look_back();
    return value;
}

void KeyReady() {
    DMR_Hook* hook = g_key_ready;
    g_key_ready = nullptr;
    if (hook != nullptr) hook();
}

void KeyWaitDone(uint8_t go) {
    g_key_armed = 0;
    g_key_answer = go != 0 ? DMR_KEY_ANSWER_GO : DMR_KEY_ANSWER_REFUSED;
    KeyReady();
}

// The wait answered at once: the hook runs later in the "CP task", never
// inside the key check that armed the wait.
void KeyReadyLater(void*) { KeyReady(); }

}  // namespace

extern "C" {

void DMR_OnRequest1802(uint8_t value) {
    g_s.pair_byte = value;
    STANDIN_Call("DMR_OnRequest1802", nullptr, value);
}

bool DMR_IsCountBelowLimit(void) { return true; }

void DMR_SetActivityHook(DMR_Hook* hook) {
    g_activity = hook;
    if (hook != nullptr) {
        DMR_SvcSetBusyFilter(ActivityFilter);
    } else {
        DMR_SvcClearBusyFilter();
    }
}

void DMR_SetLookBackHook(DMR_Hook* hook) {
    g_look_back = hook;
    DMR_SvcSetLostHook(LostFilter);
}

void DMR_ClearLookBackHook(void) {
    g_look_back = nullptr;
    DMR_SvcClearLostHook();
}

DMR_Hook* DMR_GetActivityHook(void) { return g_activity; }
DMR_Hook* DMR_GetLookBackHook(void) { return g_look_back; }

uint32_t DMR_GetTxKeyAnswer(void) {
    // A wait the session dropped (its session ended, or another wait took
    // its place) never answers: the key is refused rather than left waiting.
    if (g_key_armed != 0 && DMR_SvcChannelFreePending(KeyWaitDone) == 0) {
        g_key_armed = 0;
        g_key_answer = DMR_KEY_ANSWER_REFUSED;
    }
    return g_key_armed != 0 ? DMR_KEY_ANSWER_UNKNOWN : g_key_answer;
}
void DMR_SetKeyReadyHook(DMR_Hook* hook) { g_key_ready = hook; }
void DMR_ClearKeyReadyHook(void) { g_key_ready = nullptr; }

void DMR_WatchChannel(void) {
    if (g_key_armed != 0) return;
    g_key_armed = 1;
    const uint8_t go = DMR_SvcWaitChannelFree(KeyWaitDone);
    if (go == 0) return;  // armed: KeyWaitDone follows
    g_key_armed = 0;
    g_key_answer = DMR_KEY_ANSWER_GO;
    OS_PostCall(OS_TASK_CP, KeyReadyLater);
}

// The MAC adapter takes the DSP's DMR indications.
void DMR_MacTestOnDspMessage(uint32_t id, const void* payload) {
    CountDsp(id);
    DMR_MacOnDspMessage(id, payload);
}
void DMR_DataLinkOnDsp72(const void* payload) {
    CountDsp(72);
    DMR_MacOnDspMessage(72, payload);
}
// The DSP's privacy answers, big-endian: 87 key loaded and 88 IV loaded
// {u16 direction, u16 error}; 89 the key and IV a received call announced
// {u16 key type, u16 key id, u32 IV}; 90 is taken without action.
void DMR_ServiceOnDspMessage(uint32_t id, const void* payload) {
    CountDsp(id);
    const auto* p = static_cast<const uint8_t*>(payload);
    const auto u16 = [p](uint32_t at) { return static_cast<uint16_t>(p[at] << 8 | p[at + 1]); };
    switch (id) {
        case 87:
            DMR_PrivacyOnKeyLoaded(u16(0), u16(2));
            break;
        case 88:
            DMR_PrivacyOnIvLoaded(u16(0), u16(2));
            break;
        case 89: {
            const DMR_PrivacyRxInfo info{u16(0), u16(2), static_cast<uint32_t>(u16(4)) << 16 | u16(6)};
            DMR_PrivacyRxUpdate(&info);
            break;
        }
        default:
            break;
    }
}

// ---- the receive-audio gate and the signal report

bool DMR_IsRxGateAllowed(void) { return DMR_L2SessionMode() == 1; }
bool DMR_IsRxGateAllowedInService(void) { return DMR_IsRxGateAllowed() && g_p.state[1] == 1; }

void DMR_SetLevelCallback(DMR_LevelCallback* callback) {
    g_level = callback;
    DMR_SvcSetLevelHook(callback != nullptr ? LevelToCallback : nullptr);
}

// ---- the payload channel's service layer

bool DMR_RequestPrivacyKey(uint16_t* keyParameter, uint32_t* keyReference, DMR_PrivacyKeyCompletion* completion) {
    g_p.key_completion = completion;
    if (DMR_PrivacyStartTx(keyParameter, keyReference, KeyDone) != 0) return true;
    g_p.key_completion = nullptr;
    return false;
}

void DMR_ResetPrivacy(void) {
    g_p.key_completion = nullptr;
    if (DMR_PrivacyTxSetUp() != 0) DMR_PrivacyStop(DMR_PRIV_TX);
}

void DMR_InstallCompletionHook(DMR_CompletionHook* hook) {
    g_p.hook = hook;
    DMR_SetPrivacyNotify(PrivacyOutcome);
}

void DMR_NotifyServiceChannel(uint16_t channelWord) { g_p.channel = channelWord; }
uint16_t DMR_GetServiceChannel(void) { return g_p.channel; }

void DMR_ResetServiceState(uint32_t which) {
    if (which < 2) g_p.state[which] = 0;
}
uint32_t DMR_GetServiceState(uint32_t which) { return which < 2 ? g_p.state[which] : 0; }

bool DMR_ServiceAsksRxEvent(void) { return g_p.hook == nullptr; }

// ---- the adapters of 0x1CBE

void DMR_SvcAdapterKind2(OS_Message* msg) { STANDIN_Call("DMR_SvcAdapterKind2", msg); }
void DMR_SvcAdapterKind7(OS_Message* msg) { STANDIN_Call("DMR_SvcAdapterKind7", msg); }

const DMR_ServicesState* DMR_GetServicesState(void) { return &g_s; }
void DMR_SetServiceStateForTest(uint32_t which, uint32_t value) {
    if (which < 2) g_p.state[which] = value;
}

void DMR_ServicesResetForTest(void) {
    g_s = DMR_ServicesState{};
    g_activity = g_look_back = g_key_ready = nullptr;
    g_key_armed = 0;
    g_key_answer = DMR_KEY_ANSWER_GO;
    g_level = nullptr;
    g_p = PayloadService{nullptr, nullptr, DMR_NO_CHANNEL, {0, 0}};
    DMR_SvcSessionResetForTest();
}
}
