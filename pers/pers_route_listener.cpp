// Default-route listener over the socket layer: a UDP socket bound to port
// 520 takes RIP version 1 responses, the first entry for destination
// 0.0.0.0 gives (source address, metric), and a change of that pair goes to
// every registered listener.
#include "pers/pers_route_listener.h"

#include <cstring>

#include "net/ipsock_holder.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_ptrarray.h"

namespace {

constexpr uint8_t kRipResponse = 2, kRipVersion = 1;
constexpr uint16_t kFamilyIp = 2;
constexpr uint32_t kHeaderBytes = 4;      // command, version, zero
constexpr uint32_t kEntryHeadBytes = 4;   // address family, zero
constexpr uint32_t kEntryBodyBytes = 16;  // address, two zero words, metric
constexpr uint32_t kMaxReachable = 15;

struct Listener {
    uint32_t state;
    uint8_t client;
    uint8_t socket;
    uint32_t gateway;
    uint32_t metric;
    UTIL_PtrArray* listeners;
    OS_Timer* timer;
};
constexpr Listener kInitial{PERS_ROUTE_IDLE, IPSOCK_NONE, IPSOCK_NONE, 0, PERS_ROUTE_UNREACHABLE, nullptr, nullptr};
Listener g = kInitial;

constexpr IPSOCK_Client kClient = [] {
    IPSOCK_Client c{};
    c.entry[IPSOCK_ENTRY_OPEN] = PERS_RouteOnOpenResult;
    c.entry[IPSOCK_ENTRY_BIND] = PERS_RouteOnBindResult;
    c.entry[IPSOCK_ENTRY_RECEIVE] = PERS_RouteOnReceive;
    return c;
}();

template <typename Record>
void PostToCp(OS_CallFunction* fn, const void* record) {
    std::memcpy(OS_AllocCallMsg(OS_TASK_CP, fn, sizeof(Record)), record, sizeof(Record));
    OS_SendCallMsg(OS_TASK_CP);
}

template <typename Record>
Record Copy(const void* payload) {
    Record r;
    std::memcpy(&r, payload, sizeof r);
    return r;
}

void OpenDoneCall(void* p) {
    const auto r = Copy<IPSOCK_OpenResult>(p);
    PERS_RouteOpenDone(&r);
}
void BindDoneCall(void* p) {
    const auto r = Copy<IPSOCK_BindResult>(p);
    PERS_RouteBindDone(&r);
}
void ReceiveCall(void* p) {
    const auto r = Copy<IPSOCK_Receive>(p);
    PERS_RouteReceive(&r);
}
void TimeoutCall(void*) { PERS_RouteTimeout(); }

void* AsItem(PERS_RouteListener* fn) { return reinterpret_cast<void*>(fn); }

void Tell(void* item, void* context) {
    const auto* pair = static_cast<const uint32_t*>(context);
    reinterpret_cast<PERS_RouteListener*>(item)(pair[0], pair[1]);
}

}  // namespace

extern "C" {

void PERS_RouteListenerInit(void) {
    if (g.client != IPSOCK_NONE || g.listeners != nullptr || g.timer != nullptr || g.socket != IPSOCK_NONE ||
        g.state != PERS_ROUTE_IDLE) {
        SYSERR_Fatal(0, g.state, SYSERR_HERE());
    }
    g.client = IPSOCK_RegisterClient(&kClient);
    if (g.client > IPSOCK_SLOTS - 1) SYSERR_Fatal(0, g.client, SYSERR_HERE());
    g.listeners = UTIL_PtrArrayCreateDefault();
    UTIL_PtrArraySetDestructor(g.listeners, nullptr);  // the items are functions
    g.timer = OS_TimerCreate(PERS_RouteTimerExpired);
    g.state = PERS_ROUTE_OPENING;
    const IPSOCK_OpenRequest open{g.client, 0, IPSOCK_KIND_UDP};
    IPSOCK_PostOpenSocket(&open);
}

void PERS_RouteAddListener(PERS_RouteListener* fn) {
    if (g.listeners == nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    fn(g.gateway, g.metric);
    UTIL_PtrArrayRemove(g.listeners, AsItem(fn));
    UTIL_PtrArrayAdd(g.listeners, AsItem(fn));
}

void PERS_RouteOnOpenResult(const void* record) { PostToCp<IPSOCK_OpenResult>(OpenDoneCall, record); }
void PERS_RouteOnBindResult(const void* record) { PostToCp<IPSOCK_BindResult>(BindDoneCall, record); }
void PERS_RouteOnReceive(const void* record) { PostToCp<IPSOCK_Receive>(ReceiveCall, record); }

void PERS_RouteOpenDone(const IPSOCK_OpenResult* r) {
    if (r->failed != 0) SYSERR_Fatal(0, r->socket, SYSERR_HERE());
    if (g.state != PERS_ROUTE_OPENING) {
        IPSOCK_PostCloseSocket(r->socket);  // not asked for (any more)
        return;
    }
    g.state = PERS_ROUTE_BINDING;
    g.socket = r->socket;
    const IPSOCK_BindRequest bind{g.socket, 0, PERS_ROUTE_PORT};
    IPSOCK_PostBind(&bind);
}

void PERS_RouteBindDone(const IPSOCK_BindResult* r) {
    if (g.state != PERS_ROUTE_BINDING) return;
    if (r->result != 0 || r->local_port != PERS_ROUTE_PORT) SYSERR_Fatal(0, r->result, SYSERR_HERE());
    g.state = PERS_ROUTE_LISTENING;
}

void PERS_RouteReceive(const IPSOCK_Receive* r) {
    if (g.state != PERS_ROUTE_LISTENING || IPSOCK_GetBufferLength(r->chain) < PERS_ROUTE_MIN_DATAGRAM) {
        IPSOCK_FreeBuffer(r->chain);
        return;
    }
    UTIL_PbufHolder* h = IPSOCK_BufferToHolder(r->chain);  // frees the socket buffer
    if (h == nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    uint8_t head[kHeaderBytes + kEntryHeadBytes];
    UTIL_PbufHolderRead(h, head, sizeof head);
    if (head[0] == kRipResponse && head[1] == kRipVersion && be::Get16(head + kHeaderBytes) == kFamilyIp) {
        // Entries one by one; the first entry's head is read already. The
        // family of later entries is not looked at.
        while (h->remaining >= kEntryBodyBytes) {
            uint8_t body[kEntryBodyBytes];
            UTIL_PbufHolderRead(h, body, sizeof body);
            if (be::Get32(body) == 0) {
                PERS_RouteUpdate(r->source, be::Get32(body + 12));
                break;
            }
            if (h->remaining < kEntryHeadBytes + kEntryBodyBytes) break;
            UTIL_PbufHolderRead(h, head, kEntryHeadBytes);
        }
    }
    UTIL_PbufHolderFree(h);
}

void PERS_RouteUpdate(uint32_t gateway, uint32_t metric) {
    if (g.listeners == nullptr) SYSERR_Fatal(0, metric, SYSERR_HERE());
    if (metric <= kMaxReachable) {
        OS_TimerStart(g.timer, PERS_ROUTE_TIMEOUT_MS);
    } else {
        OS_TimerStop(g.timer);
    }
    if (gateway == g.gateway && metric == g.metric) return;
    g.gateway = gateway;
    g.metric = metric;
    uint32_t pair[2] = {gateway, metric};
    UTIL_PtrArrayForEach(g.listeners, Tell, pair);
}

void PERS_RouteTimerExpired(void) { OS_PostCall(OS_TASK_CP, TimeoutCall); }

void PERS_RouteTimeout(void) { PERS_RouteUpdate(g.gateway, PERS_ROUTE_UNREACHABLE); }

void PERS_RouteGetStateForTest(PERS_RouteState* out) {
    *out = PERS_RouteState{g.state, g.client, g.socket, g.gateway, g.metric,
                           g.timer != nullptr && OS_TimerIsRunning(g.timer) ? OS_TimerRemainingMs(g.timer) : 0};
}

void PERS_RouteResetForTest(void) {
    // Each test boot starts with a fresh heap and socket layer: the array and
    // the timer of an earlier boot are forgotten, not freed.
    g = kInitial;
}

}  // extern "C"
