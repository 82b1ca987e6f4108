// The application API's frame.
#include "api/api_frame.h"

#include <cstring>

#include "api/api_launchers.h"
#include "api/api_location.h"
#include "api/api_notify.h"
#include "api/api_observe.h"
#include "api/api_peer_info.h"
#include "api/api_peer_lists.h"
#include "api/api_peer_messages.h"
#include "api/api_peer_voice.h"
#include "api/api_audio.h"
#include "api/api_bearers.h"
#include "api/api_network.h"
#include "api/api_radio.h"
#include "api/api_comms.h"
#include "api/api_emergency.h"
#include "api/api_identity.h"
#include "api/api_io.h"
#include "api/api_serial.h"
#include "api/api_sessions.h"
#include "api/api_status.h"
#include "api/api_talk.h"
#include "api/api_text.h"
#include "api/api_time.h"
#include "api/api_versions.h"
#include "api/nvs_lists.h"
#include "net/coap_message.h"
#include "net/coap_observe.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_defer.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Runs the CoAP server's single UDP endpoint and feeds messages to the API's modules. API_Start
// opens the socket and then starts the modules; the open and bind results come back through the
// forwarders, which copy each record from the "CP task" into a call-message, so that g is changed
// in the "PERS task". Once bound, a datagram passes from API_ForwardReceive to API_HandleDatagram
// and into the CoAP layer, and outgoing packets leave through API_Transmit. The work loop is
// driven by datagrams, send results and a service step that a timer posts again.
struct Endpoint {
    COAP_Socket* socket = nullptr;  // null: not active
    uint8_t client = IPSOCK_NONE;
    uint32_t state = API_STATE_IDLE;
    uint32_t local_address = 0;
    OS_Timer* service_timer = nullptr;
    bool deferred = false;  // a deferred run of the work loop is pending
};
Endpoint g;
// Kept outside Endpoint, so API_ResetForTest leaves an installed listener in place.
API_ListenerFn* g_test_listener = nullptr;

// The resource modules' starts, in order.
void (*const kStarts[])() = {
    API_StartAudio,         // audio
    API_StartIo,            // io
    API_StartNotifications,  // notifications
    API_StartVoice,         // voice
    API_StartEmergency,     // emergency
    API_StartComms,         // comms
    API_StartLaunchers,     // launchers
    API_StartLocation,      // location
    API_RegisterVersions,   // system versions
    API_StartTime,          // time
    API_StartTextMessages,  // text messages
    API_StartStatusMessages,  // status messages
    API_StartSerial,        // serial tunnel
    API_StartRadio,         // radio
    API_StartNetwork,       // network
    API_StartBearers,       // bearer
    API_StartIdentity,      // identity
    API_StartSubscriptions,  // subscriptions
    API_InstallDialCheck,   // voice dialler
};

[[noreturn]] void Fatal(uint32_t code, uint32_t info) { SYSERR_Fatal(code, info, SYSERR_CALLER()); }

// ---- CoAP drive

void WorkLoop(uint32_t) {
    g.deferred = false;
    for (;;) {
        // Work used up on the fourth step ends the run after four of the eleven; a longer backlog
        // reaches the deferral below.
        for (uint32_t i = 0; i < API_STEPS_IN_A_ROW; ++i) {
            COAP_ProcessStep();
            if (!COAP_WorkPending()) return;
        }
        if (!OS_DeferToBusyBee(WorkLoop, 0)) {
            g.deferred = true;
            return;
        }
    }
}

void ScheduleWork() {
    if (!g.deferred) WorkLoop(0);
}

void ServiceStep(void*) {
    ScheduleWork();
    // The timer's callback posts the next service step, so re-arming it here keeps the CoAP layer
    // running about once a second even without traffic. It is null before API_StartEndpoint.
    if (g.service_timer != nullptr) OS_TimerStart(g.service_timer, API_SERVICE_PERIOD_MS);
}

// ---- socket-layer results in the "PERS task"

void OnOpenResult(void* payload) {
    IPSOCK_OpenResult r;
    std::memcpy(&r, payload, sizeof r);
    if (r.failed != 0) Fatal(r.failed, 0);
    // A result that no longer matches a waiting endpoint, for instance after a reset, still
    // carries an open socket, which is closed here so that it is not left behind.
    if (g.state != API_STATE_OPENING || g.socket == nullptr) {
        IPSOCK_PostCloseSocket(r.socket);
        return;
    }
    g.socket->handle = r.socket;
    g.state = API_STATE_BINDING;
    const IPSOCK_BindRequest bind{r.socket, g.local_address, API_PORT};
    IPSOCK_PostBind(&bind);
}

void OnBindResult(void* payload) {
    IPSOCK_BindResult r;
    std::memcpy(&r, payload, sizeof r);
    if (g.state != API_STATE_BINDING) return;
    if (r.result != IPSOCK_OK || r.local_port != API_PORT) Fatal(r.result, r.local_port);
    g.state = API_STATE_BOUND;
    // Set only now, because sending needs the bound socket; the service step then works off
    // whatever the CoAP layer has pending.
    g.socket->transmit = API_Transmit;
    API_RunServiceStep();
}

void OnSendResult(void*) { ScheduleWork(); }

void OnReceive(void* payload) {
    IPSOCK_Receive r;
    std::memcpy(&r, payload, sizeof r);
    API_HandleDatagram(&r);
}

// Copies a record of the socket layer into a call-message for the "PERS
// task".
template <typename Record>
void Forward(const void* record, OS_CallFunction* fn) {
    // Runs in the "CP task", so it touches nothing of g. Only the record itself is copied: a
    // buffer chain it points to passes to the "PERS task" handler, which has to free it.
    void* copy = OS_AllocCallMsg(OS_TASK_PERS, fn, sizeof(Record));
    std::memcpy(copy, record, sizeof(Record));
    OS_SendCallMsg(OS_TASK_PERS);
}

// Position ties a forwarder to its event: slots 0, 1, 4 and 10 of the 14 are used, so adding or
// dropping a nullptr would send results to the wrong handler.
const IPSOCK_Client kClient = {{
    API_ForwardOpenResult, API_ForwardBindResult, nullptr, nullptr, API_ForwardSendResult, nullptr, nullptr,
    nullptr, nullptr, nullptr, API_ForwardReceive, nullptr, nullptr, nullptr,
}};

uint32_t ReadLocalAddress() {
    uint8_t bytes[4] = {};
    uint32_t count = 0;
    DB_ReadParamIfLoaded(API_PARAM_LOCAL_ADDRESS, 0, sizeof bytes, bytes, &count);
    // A short or failed read gives 0 rather than a partial address; the bytes 1, 2, 3, 4 give
    // 0x01020304.
    return count == sizeof bytes ? be::Get32(bytes) : 0;
}

COAP_Endpoint Ipv4(uint32_t address, uint16_t port) {
    COAP_Endpoint e{};
    e.kind = COAP_ENDPOINT_IPV4;
    be::Put32(e.address, address);
    e.port = port;
    return e;
}

}  // namespace

extern "C" {

void API_Start(void) {
    // The endpoint comes first: it sets the CoAP limits and makes API_IsActive true before any
    // module creates its resources.
    API_StartEndpoint(ReadLocalAddress());
    for (auto* start : kStarts) start();
}

void API_StartEndpoint(uint32_t local_address) {
    if (g.socket != nullptr || g.state != API_STATE_IDLE) Fatal(g.state, 0);
    if (COAP_SetLimits(API_LIMIT_PER_ENDPOINT, API_LIMIT_TOTAL) != COAP_OK) Fatal(1, 0);
    COAP_Socket* s = COAP_NewSocket();
    if (s == nullptr || s->alive != 0 || s->transmit != nullptr) Fatal(2, 0);
    s->alive = 1;
    s->handle = COAP_NO_HANDLE;
    s->local = Ipv4(local_address, API_PORT);
    g.socket = s;
    g.local_address = local_address;
    g.service_timer = OS_TimerCreate(API_RunServiceStep);
    g.client = IPSOCK_RegisterClient(&kClient);
    if (g.client == IPSOCK_NONE) Fatal(3, 0);
    const IPSOCK_OpenRequest open{g.client, 0, IPSOCK_KIND_UDP};
    IPSOCK_PostOpenSocket(&open);
    // Setting the state after the post is early enough, because the open result reaches this task
    // as a later call-message and not during this call.
    g.state = API_STATE_OPENING;
}

bool API_IsActive(void) { return g.socket != nullptr; }
int32_t API_GetCoapHandle(void) { return g.socket != nullptr ? g.socket->handle : -1; }
uint32_t API_GetLocalAddress(void) { return g.local_address; }
uint16_t API_GetPort(void) { return API_PORT; }
uint32_t API_GetEndpointState(void) { return g.state; }

// Posting instead of calling lets the timer and code inside the CoAP layer ask for work without
// nesting the work loop.
void API_RunServiceStep(void) { OS_PostCall(OS_TASK_PERS, ServiceStep); }

void API_PostMessageCopy(const OS_Message* msg, uint32_t size, OS_CallFunction* handler) {
    if (msg == nullptr || msg->length < size) return;
    void* copy = OS_AllocCallMsg(OS_TASK_PERS, handler, size);
    // Copied from the header on, so offsets in a handler count from the start of the message. A
    // 24-byte message offered with size 28 has been dropped above.
    std::memcpy(copy, msg, size);
    OS_SendCallMsg(OS_TASK_PERS);
}

void API_OfferMessage(OS_Message* msg) {
    // No call's result is looked at, so one listener cannot keep a message from the next; all get
    // the same message, not a copy.
    API_OfferToNotifications(msg);
    API_TextListener(msg);
    API_StatusListener(msg);
    API_VoiceListener(msg);
    API_EmergencyListener(msg);
    API_CommsListener(msg);
    API_IdentityListener(msg);
    API_OfferToRadio(msg);
    API_OfferToNetwork(msg);
    API_BearerListener(msg);
    API_AudioListener(msg);
    if (g_test_listener != nullptr) g_test_listener(msg);
}

void API_ForwardOpenResult(const void* record) { Forward<IPSOCK_OpenResult>(record, OnOpenResult); }
void API_ForwardBindResult(const void* record) { Forward<IPSOCK_BindResult>(record, OnBindResult); }
void API_ForwardSendResult(const void* record) { Forward<IPSOCK_Status>(record, OnSendResult); }
void API_ForwardReceive(const void* record) { Forward<IPSOCK_Receive>(record, OnReceive); }

void API_HandleDatagram(const IPSOCK_Receive* record) {
    // This handler owns the chain, so a datagram dropped before the bind has its buffer freed
    // here, as a delivered one has at the end.
    if (g.state != API_STATE_BOUND || g.socket == nullptr) {
        IPSOCK_FreeBuffer(record->chain);
        return;
    }
    if (record->socket != g.socket->handle) Fatal(record->socket, g.socket->handle);
    COAP_Packet packet{};
    packet.source = Ipv4(record->source, record->source_port);
    packet.destination = g.socket->local;
    uint16_t length = 0;
    uint8_t* copy = IPSOCK_CopyBufferOut(record->chain, &length);
    packet.data = copy;
    packet.length = length;
    COAP_ReceiveEntry* receive = g.socket->receive != nullptr ? g.socket->receive : COAP_HandleIncomingPacket;
    receive(g.socket->handle, &packet);
    ScheduleWork();
    // packet.data points to this copy, so it may go only after the receive entry and ScheduleWork
    // have returned.
    OS_Free(copy);
    IPSOCK_FreeBuffer(record->chain);
}

bool API_Transmit(uint8_t handle, const COAP_Packet* packet) {
    if (g.socket == nullptr || handle != g.socket->handle) Fatal(handle, 0);
    if (packet->destination.kind != COAP_ENDPOINT_IPV4 || !COAP_EndpointEqual(&packet->source, &g.socket->local)) {
        Fatal(packet->destination.kind, 1);
    }
    IPSOCK_Chain* chain = IPSOCK_AllocBuffer(packet->length);
    // Running out of buffers is the one failure reported to the caller; the mismatches checked
    // around it are fatal.
    if (chain == nullptr) return false;
    if (IPSOCK_WriteBuffer(chain, packet->data, packet->length) != packet->length) Fatal(packet->length, 2);
    const IPSOCK_SendRequest send{handle, chain, be::Get32(packet->destination.address), packet->destination.port};
    IPSOCK_PostSendTo(&send);
    API_RunServiceStep();
    return true;
}

void API_SetTestListener(API_ListenerFn* fn) { g_test_listener = fn; }

void API_ResetForTest(void) {
    // Drops the socket and timer pointers without releasing them. The state is idle again, so
    // API_StartEndpoint can be called anew.
    g = Endpoint{};
    API_TimeResetForTest();
    API_SerialResetForTest();
    API_VersionsResetForTest();
    API_TextResetForTest();
    API_StatusResetForTest();
    API_NotifyResetForTest();
    API_LaunchersResetForTest();
    API_LocationResetForTest();
    API_AudioResetForTest();
    API_IoResetForTest();
    API_EmergencyResetForTest();
    API_CommsResetForTest();
    API_TalkResetForTest();
    API_SessionsResetForTest();
    API_PeerMsgResetForTest();
    API_PeerInfoResetForTest();
    API_PeerVoiceResetForTest();
    API_PeerListsResetForTest();
    API_NetworkResetForTest();
    API_BearersResetForTest();
    API_RadioResetForTest();
    API_IdentityResetForTest();
    API_ObserveResetForTest();
    // The trunked application's member list lives from the first list on.
    NVS_ListsResetForTest();
}
}
