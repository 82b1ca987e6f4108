// Stand-in until the DMR conventional services and the DMR layer are built:
// least forms that keep what they are told (state, hooks, listener, session
// value, current channel) and count the DSP messages (which then go to the
// MAC adapter); the entries the "CP task" core calls also record their call
// in the stand-ins' call log.
#include "dmr/dmr_services.h"

#include <cstring>

#include "callproc/core/cp_channel_activation.h"
#include "dmr/mac/dmr_mac.h"
#include "dmr/services/dmr_svc_config.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/util_standin_log.h"

namespace {

// The DMR side's channel callbacks: no end or stop step of its own yet.
constexpr CP_ChannelCallbacks kUserOps{nullptr, nullptr};

DMR_ServicesState g_s{};
DMR_Hook* g_key_ready = nullptr;
DMR_Hook* g_activity = nullptr;
DMR_Hook* g_look_back = nullptr;
uint32_t g_layer_state = 0;
bool g_below_limit = true;
uint32_t g_key_answer = 0;

void Reset() {
    g_s = DMR_ServicesState{};
    g_s.current_channel = DMR_NO_CHANNEL;
    g_key_ready = g_activity = g_look_back = nullptr;
    g_layer_state = 0;
    g_below_limit = true;
    g_key_answer = 0;
}

struct Init {
    Init() { Reset(); }
} g_init;

void CountDsp(uint32_t id) {
    if (id < sizeof g_s.dsp_messages / sizeof g_s.dsp_messages[0]) ++g_s.dsp_messages[id];
}

// Posts a copy of `bytes` to the "CP task", where `apply` takes it.
template <typename T>
void PostToCp(const T& value, OS_CallFunction* apply) {
    auto* p = static_cast<T*>(OS_AllocCallMsg(OS_TASK_CP, apply, sizeof(T)));
    std::memcpy(p, &value, sizeof(T));
    OS_SendCallMsg(OS_TASK_CP);
}

}  // namespace

extern "C" {

void DMR_StartConventionalServices(void) {
    g_s.started = 1;
    STANDIN_Call("DMR_StartConventionalServices", nullptr);
}

void DMR_SetCpHookEnabled(bool on) {
    g_s.cp_hook_enabled = on ? 1 : 0;
    STANDIN_Call("DMR_SetCpHookEnabled", nullptr, on ? 1 : 0);
}

void DMR_OnRequest1802(uint8_t value) {
    g_s.pair_byte = value;
    STANDIN_Call("DMR_OnRequest1802", nullptr, value);
}

void DMR_SendRequest(const OS_Message* msg) {
    ++g_s.send_requests;
    STANDIN_Call("DMR_SendRequest", msg);
}

const CP_ChannelCallbacks* DMR_GetChannelUserOps(void) { return &kUserOps; }

void DMR_LoadChannelBlock(uint16_t channel, uint16_t network, uint8_t block[DMR_CHANNEL_BLOCK_BYTES]) {
    // The block is the channel configuration section, filled in place (the
    // record keeps it aligned for the section).
    DMR_PrepareChannelConfig(channel, network, reinterpret_cast<DMR_ChannelConfig*>(block));
}

void DMR_PostChannelSelected(const DMR_SelectedChannel* selection) {
    PostToCp(*selection, [](void* p) {
        DMR_SelectedChannel s;
        std::memcpy(&s, p, sizeof s);
        g_s.current_channel = static_cast<uint16_t>(s.channel);
    });
}

void DMR_ResetCurrentChannel(void) { g_s.current_channel = DMR_NO_CHANNEL; }
uint16_t DMR_GetCurrentChannel(void) { return g_s.current_channel; }

uint32_t DMR_GetTxKeyAnswer(void) { return g_key_answer; }
void DMR_SetKeyReadyHook(DMR_Hook* hook) { g_key_ready = hook; }
void DMR_ClearKeyReadyHook(void) { g_key_ready = nullptr; }
void DMR_WatchChannel(void) { ++g_s.watches; }

void DMR_SetRxListener(const DMR_RxListener* listener) {
    PostToCp(*listener, [](void* p) {
        std::memcpy(&g_s.rx_listener, p, sizeof g_s.rx_listener);
        g_s.has_rx_listener = 1;
    });
}

void DMR_ClearRxListener(void) {
    OS_PostCall(OS_TASK_CP, [](void*) {
        g_s.rx_listener = DMR_RxListener{};
        g_s.has_rx_listener = 0;
    });
}

bool DMR_IsBusyStateOne(void) { return g_layer_state == 1; }
bool DMR_IsBusyStateTwo(void) { return g_layer_state == 2; }
bool DMR_IsBusyStateThree(void) { return g_layer_state == 3; }
bool DMR_IsCountBelowLimit(void) { return g_below_limit; }

void DMR_SetActivityHook(DMR_Hook* hook) { g_activity = hook; }
void DMR_SetLookBackHook(DMR_Hook* hook) { g_look_back = hook; }
void DMR_ClearLookBackHook(void) { g_look_back = nullptr; }

// The MAC adapter takes the DSP's DMR indications.
void DMR_MacTestOnDspMessage(uint32_t id, const void* payload) {
    CountDsp(id);
    DMR_MacOnDspMessage(id, payload);
}
void DMR_DataLinkOnDsp72(const void* payload) {
    CountDsp(72);
    DMR_MacOnDspMessage(72, payload);
}
void DMR_ServiceOnDspMessage(uint32_t id, const void* /*payload*/) { CountDsp(id); }

const DMR_ServicesState* DMR_GetServicesState(void) { return &g_s; }
DMR_Hook* DMR_GetActivityHook(void) { return g_activity; }
DMR_Hook* DMR_GetLookBackHook(void) { return g_look_back; }

void DMR_SetLayerStateForTest(uint32_t state, bool count_below_limit) {
    g_layer_state = state;
    g_below_limit = count_below_limit;
}

void DMR_SetTxKeyAnswerForTest(uint32_t answer) {
    g_key_answer = answer;
    if (answer != DMR_KEY_ANSWER_UNKNOWN && g_key_ready != nullptr) {
        DMR_Hook* hook = g_key_ready;
        g_key_ready = nullptr;
        hook();
    }
}

void DMR_ServicesResetForTest(void) { Reset(); }
}
