// Audio activity link (see the header). Every step runs in the "CP task".
#include "api/nvs_audio_link.h"

#include <cstring>

#include "net/ipsock.h"
#include "radio_hw/dsp_audioctl.h"
#include "storage/db_image.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Sends two-byte UDP datagrams that tell a configured endpoint when audio activity starts, goes on
// and stops. Opening is a chain in which each result starts the next step: OpenStep registers a
// client, OnOpen stores the socket and asks for the bind, and OnBind sets ready, after which
// ActivityChange and the keep-alive timer may send. The steps share g without a lock, because the
// open, close and activity entries and the timer post their work to the "CP task". A failed open
// or bind gives up the client again.
constexpr DB_ParamId kCfgLocalAddress = 0x01EC03;
constexpr DB_ParamId kCfgDestination = 0x01EC04;
constexpr uint32_t kErrAddress = NVS_ERR_AUDIO_LINK_ADDRESS;
constexpr uint32_t kErrOpen = NVS_ERR_AUDIO_LINK_OPEN;
constexpr uint32_t kErrBind = NVS_ERR_AUDIO_LINK_BIND;
constexpr uint32_t kErrClose = NVS_ERR_AUDIO_LINK_CLOSE;
constexpr uint32_t kErrBuffer = NVS_ERR_AUDIO_LINK_BUFFER;
constexpr uint8_t kStateActive = 1;

struct State {
    uint8_t client = IPSOCK_NONE;
    uint8_t socket = IPSOCK_NONE;
    uint32_t destination = 0;
    // Kept here and not on the stack of OnOpen, so the request passed by address outlives that
    // function.
    IPSOCK_BindRequest bind{};
    uint8_t sequence = 0;
    uint8_t ready = 0;
    uint8_t hook_installed = 0;
    OS_Timer* keepalive = nullptr;
};
State g{};

bool ReadAddress(DB_ParamId id, uint32_t* out) {
    uint8_t a[4] = {};
    if (!DB_ParamExists(nullptr, id, 0) || DB_ReadBytes(nullptr, id, 0, 4, 0, a, 0) != 4) return false;
    *out = uint32_t{a[0]} << 24 | uint32_t{a[1]} << 16 | uint32_t{a[2]} << 8 | a[3];
    return true;
}

void Unregister() {
    if (g.client != IPSOCK_NONE) IPSOCK_UnregisterClient(g.client);
    g.client = IPSOCK_NONE;
}

void StopKeepAlive() {
    if (g.keepalive != nullptr) OS_TimerDelete(&g.keepalive);
}

void SendDatagram(uint8_t state) {
    const uint8_t bytes[2] = {g.sequence, state};
    // Advances even if no buffer is found, so a lost datagram leaves a gap in the numbers. After
    // 255 comes 0.
    ++g.sequence;
    IPSOCK_Chain* chain = IPSOCK_AllocBuffer(sizeof bytes);
    if (chain == nullptr) {
        SYSERR_Report(kErrBuffer, SYSERR_CALLER(), state, 0);
        return;
    }
    IPSOCK_WriteBuffer(chain, bytes, sizeof bytes);
    IPSOCK_CheckBuffer(chain);
    const IPSOCK_SendRequest send{g.socket, chain, g.destination, NVS_AUDIO_LINK_PORT};
    IPSOCK_PostSendTo(&send);
}

void KeepAliveStep(void*) {
    // A step posted before the activity ended or the link closed can still run afterwards; these
    // tests drop it.
    if (g.keepalive != nullptr && g.ready != 0) SendDatagram(kStateActive);
}
void KeepAliveExpired() { OS_PostCall(OS_TASK_CP, &KeepAliveStep); }

void ActivityChange(void* payload) {
    const uint8_t state = *static_cast<const uint8_t*>(payload);
    // A change that arrives before the bind is done is dropped, not kept for later.
    if (g.ready == 0) return;
    SendDatagram(state);
    if (state == 0) {
        StopKeepAlive();
        return;
    }
    if (g.keepalive == nullptr) g.keepalive = OS_TimerCreate(&KeepAliveExpired);
    // A repeated active state reuses the timer and starts its 1000 ms again from this datagram.
    OS_TimerStartPeriodic(g.keepalive, NVS_AUDIO_KEEPALIVE_MS);
}

void ControllerNotify(uint32_t on) { NVS_AudioActivityHook(on != 0 ? 1 : 0); }

// ---- socket entries ("CP task")
void OnOpen(const void* record) {
    IPSOCK_OpenResult r;
    std::memcpy(&r, record, sizeof r);
    // The link was closed while the open was under way, so the result has no client to serve.
    if (g.client == IPSOCK_NONE) return;
    if (r.failed != 0) {
        SYSERR_Report(kErrOpen, SYSERR_CALLER(), r.failed, 0);
        Unregister();
        return;
    }
    g.socket = r.socket;
    uint32_t local = 0;
    if (!ReadAddress(kCfgLocalAddress, &local)) {
        SYSERR_Report(kErrAddress, SYSERR_CALLER(), kCfgLocalAddress, 0);
        IPSOCK_PostCloseSocket(g.socket);
        g.socket = IPSOCK_NONE;
        Unregister();
        return;
    }
    g.bind = IPSOCK_BindRequest{g.socket, local, NVS_AUDIO_LINK_PORT};
    IPSOCK_PostBind(&g.bind);
}

void OnBind(const void* record) {
    IPSOCK_BindResult r;
    std::memcpy(&r, record, sizeof r);
    // A result for a socket other than the present one belongs to an earlier opening.
    if (g.client == IPSOCK_NONE || r.socket != g.socket) return;
    if (r.result != IPSOCK_OK) {
        SYSERR_Report(kErrBind, SYSERR_CALLER(), r.result, 0);
        IPSOCK_PostCloseSocket(g.socket);
        g.socket = IPSOCK_NONE;
        Unregister();
        return;
    }
    // Installed once and left in place when the link closes; later activity then ends at the ready
    // test in ActivityChange.
    if (g.hook_installed == 0) {
        DSP_SetAudioCtlNotify(&ControllerNotify);
        g.hook_installed = 1;
    }
    g.ready = 1;
}

// The position decides which result a function receives: open first, bind second, send result
// last.
const IPSOCK_Client kClient = {{&OnOpen, &OnBind, nullptr, nullptr, &API_VoiceLinkOnSendResult}};

void OnClosed(const IPSOCK_Status* record) {
    // A failed close is reported, yet the client is still given up, so the link can be opened
    // again.
    if (record->status != IPSOCK_OK) SYSERR_Report(kErrClose, SYSERR_CALLER(), record->status, 0);
    g.socket = IPSOCK_NONE;
    Unregister();
}

void OpenStep(void*) {
    if (g.client != IPSOCK_NONE) return;
    // Read before the client is registered, so a missing address leaves nothing to undo.
    if (!ReadAddress(kCfgDestination, &g.destination)) {
        SYSERR_Report(kErrAddress, SYSERR_CALLER(), kCfgDestination, 0);
        return;
    }
    g.client = IPSOCK_RegisterClient(&kClient);
    if (g.client == IPSOCK_NONE) return;
    const IPSOCK_OpenRequest open{g.client, 0, IPSOCK_KIND_UDP};
    IPSOCK_PostOpenSocket(&open);
}

void CloseStep(void*) {
    if (g.client == IPSOCK_NONE) return;
    // Cleared at once, so activity is dropped while the socket closes. The client stays registered
    // until OnClosed, and OpenStep does nothing in the meantime.
    g.ready = 0;
    StopKeepAlive();
    if (g.socket != IPSOCK_NONE) {
        IPSOCK_PostCloseSocketNotify(g.socket, &OnClosed);
    } else {
        Unregister();
    }
}

}  // namespace

extern "C" {

void NVS_PostOpenAudioLink(void) { OS_PostCall(OS_TASK_CP, &OpenStep); }
void NVS_PostCloseAudioLink(void) { OS_PostCall(OS_TASK_CP, &CloseStep); }

void NVS_AudioActivityHook(uint8_t state) {
    *static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_CP, &ActivityChange, 1)) = state;
    OS_SendCallMsg(OS_TASK_CP);
}

bool NVS_IsAudioLinkReady(void) { return g.ready != 0; }
bool NVS_IsAudioLinkRegistered(void) { return g.client != IPSOCK_NONE; }

void NVS_AudioLinkResetForTest(void) { g = State{}; }
}

extern "C" {

// Send results are not acted on: the 8-byte result goes to the "CP task",
// where it is dropped (a failed send is neither retried nor reported).
void API_VoiceLinkOnSendResult(const void* result) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, &API_VoiceLinkDropSendResult, API_VOICE_LINK_SEND_RESULT_BYTES);
    std::memcpy(p, result, API_VOICE_LINK_SEND_RESULT_BYTES);
    OS_SendCallMsg(OS_TASK_CP);
}

void API_VoiceLinkDropSendResult(void* /*result*/) {}

}  // extern "C"
