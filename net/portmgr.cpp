// Serial port manager: the entry table, binding and unbinding in the
// "SISCM_LOW_LATENCY task", the default service, the serial-over-IP tunnel
// and its summary, and the journal's serial records.
#include "net/portmgr.h"

#include <cstring>

#include "drivers/port.h"
#include "location/gps/gps_ubx.h"
#include "maintenance/console.h"
#include "maintenance/pcprog.h"
#include "maintenance/sci_link.h"
#include "net/ipsock.h"
#include "net/serial_stream.h"
#include "net/standin_port_services.h"
#include "net/xlink.h"
#include "otap/otap_dblink.h"
#include "signalling/sig_services.h"
#include "storage/db_image.h"
#include "system/os_defer.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "trunked_app/map27/map27_task.h"

namespace {

constexpr uint32_t kLastFunction = 22;
constexpr uint32_t kFirstIpPort = 5;
constexpr uint32_t kLastIpPort = 9;
constexpr uint32_t kPipePort = 10;
constexpr uint32_t kTunnels = PORTMGR_TUNNEL_LAST - PORTMGR_TUNNEL_FIRST + 1;
constexpr uint8_t kRearmPasses = 4;
constexpr uint16_t kTunnelChunk = 64;
constexpr uint8_t kRestartCharacter = 0x5E;  // "^"

constexpr DB_ParamId kIpPortCount = 0x015EFF;
constexpr DB_ParamId kIpPortIndex = 0x015E00;
constexpr DB_ParamId kIpPortLinkType = 0x015E01;
constexpr DB_ParamId kIpPortNumber = 0x015E02;
constexpr DB_ParamId kIpAddress = 0x01EC03;

struct Entry {
    PORT_Port* port;
    const PORTMGR_ServiceRecord* ops;
    const PORTMGR_PairOps* pair_ops;
    uint32_t function;
    PORTMGR_TunnelContext* context;
    uint32_t peer;
    bool placed;  // put there by the test hook: one binding of its function may follow
    bool owned;   // the manager opened the port object (and so closes it)
};
constexpr Entry kFreeEntry{nullptr, nullptr, nullptr, PORTMGR_NO_FUNCTION, nullptr, PORTMGR_NO_PORT, false, false};

struct State {
    Entry ports[PORTMGR_PORTS];
    PORTMGR_TunnelContext tunnels[kTunnels];
    bool echo;  // a console has been bound once: the default service echoes
    PORTMGR_TunnelListener* listener;
    PORTMGR_PortChangeCallback* change;
    bool modems_shut;  // the shutdown step ran: the manager no longer runs
};
State Initial() {
    State s{};
    for (Entry& e : s.ports) e = kFreeEntry;
    return s;
}
State g = Initial();

[[noreturn]] void Fatal(uint32_t code, uint32_t info) { SYSERR_Fatal(code, info, SYSERR_CALLER()); }

bool IsTunnelCode(uint32_t f) { return f >= PORTMGR_TUNNEL_FIRST && f <= PORTMGR_TUNNEL_LAST; }
bool HasNoService(uint32_t f) { return f == PORTMGR_DEFAULT_FUNCTION || f == PORTMGR_NO_FUNCTION; }

// ---------------------------------------------------------------- opening

void OpenSerialLine(uint32_t index) {
    Entry& e = g.ports[index];
    const uint32_t result = PORT_OpenUart(index, &e.port, index);
    if (result != 0) Fatal(result, index);
    e.owned = true;
    PORT_SetSettings(e.port, &PORT_DEFAULT_SETTINGS);
}

struct IpPortConfig {
    uint32_t address;
    uint32_t link_type;
    uint16_t port_number;
};

uint32_t Db1Read(DB_ParamId id, uint32_t entry) { return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0); }

bool FindIpPortConfig(uint32_t port_index, IpPortConfig* out) {
    if (port_index < kFirstIpPort || port_index > kLastIpPort) Fatal(port_index, 0);
    if (!DB_IsLoaded(1)) Fatal(port_index, 1);
    const uint32_t count = DB_GetEntryCount(nullptr, kIpPortCount);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = Db1Read(kIpPortIndex, i);
        if (index == 0xFFFF || index != port_index) continue;
        uint8_t a[4] = {};
        if (DB_ParamExists(nullptr, kIpAddress, 0)) DB_ReadBytes(nullptr, kIpAddress, 0, 4, 0, a, 0);
        out->address = uint32_t{a[0]} << 24 | uint32_t{a[1]} << 16 | uint32_t{a[2]} << 8 | a[3];
        out->link_type = Db1Read(kIpPortLinkType, i);
        out->port_number = static_cast<uint16_t>(Db1Read(kIpPortNumber, i));
        return true;
    }
    return false;
}

// Link type 1: UDP answering the last sender; 2: TCP server; anything else
// is the socket layer's "free" kind, which the port opener refuses.
uint32_t SocketKind(uint32_t link_type) {
    if (link_type == 1) return IPSOCK_KIND_UDP;
    if (link_type == 2) return IPSOCK_KIND_TCP;
    return IPSOCK_KIND_FREE;
}

void OpenIpPort(uint32_t index) {
    IpPortConfig c;
    if (!FindIpPortConfig(index, &c)) Fatal(index, 2);
    Entry& e = g.ports[index];
    const uint32_t result =
        PORT_OpenSocket(index - kFirstIpPort, &e.port, index, SocketKind(c.link_type), c.address, c.port_number);
    if (result != 0) Fatal(result, index);
    e.owned = true;
}

void PreparePort(uint32_t index, uint32_t function) {
    if (index >= PORTMGR_PORTS) Fatal(index, function);
    if (function > kLastFunction) Fatal(function, index);
    Entry& e = g.ports[index];
    // One port, one service: the binder must unbind the one it replaces.
    if (!HasNoService(e.function) && !(e.placed && e.function == function)) Fatal(index, function);
    e.placed = false;
    if (function == PORTMGR_FUNCTION_CONSOLE) g.echo = true;
    if (e.port == nullptr) {
        if (index >= kFirstIpPort && index <= kLastIpPort) OpenIpPort(index);
        if (index == 1 || index == 2) OpenSerialLine(index);
    }
    if (e.port != nullptr) PORT_CancelRxNotify(e.port);
    e.function = function;
}

// ---------------------------------------------------------------- summary

PORTMGR_TunnelSummary BuildTunnelSummary() {
    PORTMGR_TunnelSummary s{};
    uint32_t next_code = PORTMGR_TUNNEL_FIRST + 1;
    uint32_t next_port = kFirstIpPort;
    for (uint32_t line = 0; line < 3; ++line) {
        PORTMGR_TunnelRow& row = s.rows[line];
        row = PORTMGR_TunnelRow{PORTMGR_NO_FUNCTION, PORTMGR_NO_PORT, 0};
        const uint32_t f = g.ports[line].function;
        if (!(f >= PORTMGR_TUNNEL_FIRST + 1 && f <= PORTMGR_TUNNEL_LAST) && !HasNoService(f)) continue;
        for (uint32_t p = next_port; next_code <= PORTMGR_TUNNEL_LAST && p <= kLastIpPort; ++p) {
            const uint32_t pf = g.ports[p].function;
            if (!HasNoService(pf) && !IsTunnelCode(pf)) continue;
            IpPortConfig c;
            if (!DB_IsLoaded(1) || !FindIpPortConfig(p, &c) || c.link_type != 2) continue;
            row = PORTMGR_TunnelRow{next_code, p, c.port_number};
            ++next_code;
            next_port = p + 1;
            break;
        }
    }
    PORTMGR_CheckTunnelSummary(&s);
    return s;
}

void Publish() {
    if (g.listener != nullptr) {
        const PORTMGR_TunnelSummary s = BuildTunnelSummary();
        g.listener(&s);
    }
}

void Changed() {
    Publish();
    if (g.change != nullptr) g.change();
}

// ---------------------------------------------------------------- default service

void OnDefaultRx(uint32_t port_id);

void ArmDefault(PORT_Port* port) { PORT_NotifyRxAvailable(port, 1, 0, &OnDefaultRx); }

uint32_t DefaultOpen(PORT_Port* port) {
    PORT_Settings s;
    PORT_GetSettings(port, &s);
    s.baud_code = PORT_DEFAULT_SETTINGS.baud_code;
    PORT_SetSettings(port, &s);
    ArmDefault(port);
    return 0;
}
void DefaultClose(PORT_Port*) {}
constexpr PORTMGR_ServiceRecord kDefaultOps{&DefaultOpen, &DefaultClose};

void DefaultRxInSiscm(void* payload) {
    uint32_t index;
    std::memcpy(&index, payload, sizeof index);
    if (index >= PORTMGR_PORTS || g.ports[index].function != PORTMGR_DEFAULT_FUNCTION) return;
    PORT_Port* port = g.ports[index].port;
    const uint16_t waiting = PORT_GetRxCount(port);
    if (waiting == 0) return;  // nothing: the notification stays unarmed
    auto* buffer = static_cast<uint8_t*>(OS_Malloc(waiting));
    const uint16_t n = PORT_Read(port, buffer, waiting);
    if (n != waiting) SYSERR_Report(PORTMGR_ERR_SHORT_READ, SYSERR_CALLER(), n, waiting);
    for (uint16_t i = 0; i < n; ++i) {
        const uint8_t b = buffer[i];
        if (b == kRestartCharacter && OS_GetTimeMs() > PORTMGR_RESTART_GUARD_MS) {
            // The boot loader learns which serial line asked for the restart.
            if (index == 1) OS_SetResetCodeB('B');
            if (index == 2) OS_SetResetCodeB('C');
            SIG_PostPendingNotice();  // the restart request
            continue;
        }
        if (g.echo) {
            const uint8_t echo[2] = {b, ' '};
            PORT_Write(port, echo, sizeof echo);
        }
    }
    ArmDefault(port);
    OS_Free(buffer);
}

void OnDefaultRx(uint32_t port_id) {
    void* p = OS_AllocCallMsg(OS_TASK_SISCM_LOW_LATENCY, &DefaultRxInSiscm, sizeof port_id);
    std::memcpy(p, &port_id, sizeof port_id);
    OS_SendCallMsg(OS_TASK_SISCM_LOW_LATENCY);
}

void BindDefault(uint32_t index) {
    Entry& e = g.ports[index];
    e.function = PORTMGR_DEFAULT_FUNCTION;
    e.ops = &kDefaultOps;
    kDefaultOps.open(e.port);
}

// ---------------------------------------------------------------- unbinding

void ResetEntry(uint32_t index) {
    Entry& e = g.ports[index];
    // Serial lines 1 and 2 exist only while bound; an object the manager did
    // not open (a test's) is not its to close.
    if ((index == 1 || index == 2) && e.owned && e.port != nullptr) PORT_Close(&e.port);
    PORT_Port* keep = e.port;
    const bool owned = e.owned && keep != nullptr;
    e = kFreeEntry;
    e.port = keep;
    e.owned = owned;
    if (index == 0 && e.port != nullptr) BindDefault(0);
}

// ---------------------------------------------------------------- tunnel

void TunnelJob(uint32_t code);

void PostTunnelJob(uint32_t code) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, [](void* payload) {
        uint32_t c;
        std::memcpy(&c, payload, sizeof c);
        TunnelJob(c);
    }, sizeof code);
    std::memcpy(p, &code, sizeof code);
    OS_SendCallMsg(OS_TASK_PERS);
}

// Port callbacks carry the port index; the job needs the tunnel's code.
void OnTunnelEvent(uint32_t port_id) {
    if (port_id >= PORTMGR_PORTS) return;
    const Entry& e = g.ports[port_id];
    if (e.context == nullptr) return;
    PostTunnelJob(static_cast<uint32_t>(e.context - g.tunnels) + PORTMGR_TUNNEL_FIRST);
}

void ArmTunnel(PORTMGR_TunnelContext* c) {
    if (c->first == nullptr || c->second == nullptr) return;
    if (c->rearm == 0) c->rearm = kRearmPasses;
    if (c->firstBlocked) {
        PORT_NotifyTxSpace(c->second, kTunnelChunk, &OnTunnelEvent);
    } else {
        PORT_NotifyRxAvailable(c->first, 1, 0, &OnTunnelEvent);
    }
    if (c->secondBlocked) {
        PORT_NotifyTxSpace(c->first, kTunnelChunk, &OnTunnelEvent);
    } else {
        PORT_NotifyRxAvailable(c->second, 1, 0, &OnTunnelEvent);
    }
}

void ArmTunnelDeferred(uint32_t code) { ArmTunnel(&g.tunnels[code - PORTMGR_TUNNEL_FIRST]); }

// Moves what fits; true when it stopped for lack of transmit space.
bool TunnelCopy(PORT_Port* from, PORT_Port* to) {
    uint16_t waiting = PORT_GetRxCount(from);
    uint16_t space = PORT_GetTxSpace(to);
    while (waiting != 0 && space != 0) {
        uint16_t n = waiting < space ? waiting : space;
        if (n > kTunnelChunk) n = kTunnelChunk;
        uint8_t buffer[kTunnelChunk];
        n = PORT_Read(from, buffer, n);
        if (n == 0) break;
        const uint16_t written = PORT_Write(to, buffer, n);
        if (written != n) Fatal(written, n);
        waiting = static_cast<uint16_t>(waiting - n);
        space = static_cast<uint16_t>(space - n);
    }
    return space < kTunnelChunk;
}

void TunnelJob(uint32_t code) {
    PORTMGR_TunnelContext* c = &g.tunnels[code - PORTMGR_TUNNEL_FIRST];
    if (c->first == nullptr || c->second == nullptr) return;
    c->firstBlocked = TunnelCopy(c->first, c->second) ? 1 : 0;
    c->secondBlocked = TunnelCopy(c->second, c->first) ? 1 : 0;
    if (c->rearm == 0) return;
    if (--c->rearm == 0) {
        OS_RunOrDefer(&ArmTunnelDeferred, code);
    } else {
        ArmTunnel(c);
    }
}

void CopyTunnelSettings(PORTMGR_TunnelContext* c) {
    PORT_Settings s;
    PORT_GetSettings(c->second, &s);
    PORT_SetSettings(c->first, &s);
}

void OnTunnelSettings(uint32_t port_id) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, [](void* payload) {
        uint32_t index;
        std::memcpy(&index, payload, sizeof index);
        if (index >= PORTMGR_PORTS || !IsTunnelCode(g.ports[index].function)) return;
        PORTMGR_TunnelContext* c = g.ports[index].context;
        if (c != nullptr && c->first != nullptr && c->second != nullptr) CopyTunnelSettings(c);
    }, sizeof port_id);
    std::memcpy(p, &port_id, sizeof port_id);
    OS_SendCallMsg(OS_TASK_PERS);
}

uint32_t TunnelOpen(PORTMGR_TunnelContext* c, PORT_Port* first, PORT_Port* second) {
    if (c->first != nullptr || c->second != nullptr) Fatal(0, 0);
    c->first = first;
    c->second = second;
    CopyTunnelSettings(c);
    PORT_NotifySettingsChange(second, &OnTunnelSettings);
    ArmTunnel(c);
    return 0;
}

void TunnelClose(PORTMGR_TunnelContext* c, PORT_Port* first, PORT_Port* second) {
    if (c->first != first || c->second != second) Fatal(0, 0);
    c->first = nullptr;
    c->second = nullptr;
}

// ---------------------------------------------------------------- posting

struct BindCall {
    uint32_t port_index;
    uint32_t function_code;
    const PORTMGR_ServiceRecord* ops;
};
struct PairCall {
    uint32_t first, second, function_code;
    const PORTMGR_PairOps* ops;
    PORTMGR_TunnelContext* context;
};
struct SettingCall {
    uint32_t port_index, function_code, value;
    PORTMGR_SettingDone* done;
};

template <typename T>
void Post(OS_CallFunction* fn, const T& call) {
    void* p = OS_AllocCallMsg(OS_TASK_SISCM_LOW_LATENCY, fn, sizeof call);
    std::memcpy(p, &call, sizeof call);
    OS_SendCallMsg(OS_TASK_SISCM_LOW_LATENCY);
}

template <typename T>
T Payload(const void* payload) {
    T c;
    std::memcpy(&c, payload, sizeof c);
    return c;
}

}  // namespace

const PORTMGR_PairOps PORTMGR_TunnelOps{&TunnelOpen, &TunnelClose};

PORTMGR_TunnelContext* PORTMGR_GetTunnelContext(uint32_t function_code) {
    if (!IsTunnelCode(function_code)) Fatal(function_code, 0);
    return &g.tunnels[function_code - PORTMGR_TUNNEL_FIRST];
}

extern "C" {

void PORTMGR_InitPorts(void) {
    for (Entry& e : g.ports) e = kFreeEntry;
    OpenSerialLine(0);
    BindDefault(0);
    for (uint32_t index : {3u, 4u}) {
        const uint32_t result = PORT_OpenBroadcast(index, &g.ports[index].port);
        if (result != 0) Fatal(result, index);
        g.ports[index].owned = true;
        BindDefault(index);
    }
    const uint32_t result = PORT_OpenPipe(kPipePort, &g.ports[kPipePort].port);
    if (result != 0) Fatal(result, kPipePort);
    g.ports[kPipePort].owned = true;
    BindDefault(kPipePort);
}

uint32_t PORTMGR_MapPortCode(uint32_t code) {
    switch (code) {
        case 0:
        case 4: return 0;
        case 1: return 1;
        case 2: return 2;
        case 3:
        case 10:
        case 12: return PORTMGR_NO_PORT;
        case 5:
        case 6:
        case 7:
        case 8:
        case 9: return code;
        case 11: return kPipePort;
        default: Fatal(code, 0);
    }
}
uint32_t PORTMGR_MapFunctionCode(uint32_t configured) { return PORTMGR_MapPortCode(configured); }

bool PORTMGR_IsPortFunction(uint32_t function_code, uint32_t port_index) {
    return port_index < PORTMGR_PORTS && g.ports[port_index].function == function_code;
}

void PORTMGR_CheckPortIndex(uint32_t port_index) {
    if (port_index > 10) Fatal(port_index, 0);
}

uint32_t PORTMGR_GetPortFunction(uint32_t port_index) {
    PORTMGR_CheckPortIndex(port_index);
    return g.ports[port_index].function;
}

PORT_Port* PORTMGR_GetPortObject(uint32_t port_index) {
    return port_index < PORTMGR_PORTS ? g.ports[port_index].port : nullptr;
}
PORT_Port* PORTMGR_GetPort(uint32_t port_index) { return PORTMGR_GetPortObject(port_index); }

uint32_t PORTMGR_FindPortByObject(const PORT_Port* port) {
    if (port == nullptr) return PORTMGR_NO_PORT;
    for (uint32_t i = 0; i < PORTMGR_PORTS; ++i) {
        if (g.ports[i].port == port) return i;
    }
    return PORTMGR_NO_PORT;
}

void PORTMGR_FindPortsByFunction(uint32_t function_code, uint32_t* first, uint32_t* second) {
    if (function_code > kLastFunction) Fatal(function_code, 0);
    *first = *second = PORTMGR_NO_PORT;
    for (uint32_t i = 0; i < PORTMGR_PORTS; ++i) {
        if (g.ports[i].function != function_code) continue;
        if (*first == PORTMGR_NO_PORT) {
            *first = i;
        } else {
            *second = i;
            return;
        }
    }
}

void PORTMGR_GetServiceOps(uint32_t port_index, PORTMGR_ServiceRecord* out) {
    PORTMGR_CheckPortIndex(port_index);
    const PORTMGR_ServiceRecord* s = g.ports[port_index].ops;
    *out = s != nullptr ? *s : PORTMGR_ServiceRecord{nullptr, nullptr};
}

bool PORTMGR_GetBoundFunction(uint32_t port_index, uint32_t* function_code) {
    if (port_index >= PORTMGR_PORTS || HasNoService(g.ports[port_index].function)) return false;
    *function_code = g.ports[port_index].function;
    return true;
}

void PORTMGR_CheckTunnelSummary(const PORTMGR_TunnelSummary* summary) {
    for (uint32_t line = 0; line < 3; ++line) {
        const PORTMGR_TunnelRow& row = summary->rows[line];
        if (row.ip_port == PORTMGR_NO_PORT) continue;
        const bool port_ok = row.ip_port >= kFirstIpPort && row.ip_port <= kLastIpPort;
        const bool code_ok = row.function == PORTMGR_NO_FUNCTION || IsTunnelCode(row.function);
        if (!port_ok || !code_ok) Fatal(row.ip_port, line);
    }
}

void PORTMGR_SetTunnelListener(PORTMGR_TunnelListener* listener) {
    g.listener = listener;
    Publish();
}

void PORTMGR_RegisterPortChangeCallback(PORTMGR_PortChangeCallback* callback) { g.change = callback; }

void PORTMGR_BindService(uint32_t port_index, uint32_t function_code, const PORTMGR_ServiceRecord* ops) {
    PreparePort(port_index, function_code);
    Entry& e = g.ports[port_index];
    e.ops = ops;
    e.pair_ops = nullptr;
    e.context = nullptr;
    if (ops != nullptr && ops->open != nullptr) {
        const uint32_t result = ops->open(e.port);
        if (result != 0) Fatal(result, port_index);
    }
    Changed();
}

void PORTMGR_BindPair(uint32_t first, uint32_t second, uint32_t function_code, const PORTMGR_PairOps* ops,
                      PORTMGR_TunnelContext* context) {
    if (context == nullptr) Fatal(first, function_code);
    PreparePort(first, function_code);
    PreparePort(second, function_code);
    Entry& a = g.ports[first];
    Entry& b = g.ports[second];
    a.context = context;
    a.pair_ops = ops;
    a.ops = nullptr;
    a.peer = second;
    b.context = context;
    b.pair_ops = nullptr;
    b.ops = nullptr;
    b.peer = first;
    if (ops == nullptr || ops->open == nullptr) Fatal(first, function_code);
    const uint32_t result = ops->open(context, a.port, b.port);
    if (result != 0) Fatal(result, first);
    Changed();
}

void PORTMGR_UnbindService(uint32_t port_index) {
    PORTMGR_CheckPortIndex(port_index);
    Entry& e = g.ports[port_index];
    if (HasNoService(e.function)) return;
    if (e.context == nullptr) {
        if (e.port != nullptr) PORT_CancelRxNotify(e.port);
        if (e.ops != nullptr && e.ops->close != nullptr) e.ops->close(e.port);
        ResetEntry(port_index);
    } else if (e.peer == PORTMGR_NO_PORT) {
        if (e.port != nullptr) PORT_CancelRxNotify(e.port);
        if (e.pair_ops != nullptr && e.pair_ops->close != nullptr) e.pair_ops->close(e.context, e.port, nullptr);
        ResetEntry(port_index);
    } else {
        const uint32_t owner = e.pair_ops != nullptr ? port_index : e.peer;
        Entry& o = g.ports[owner];
        if (o.pair_ops == nullptr) Fatal(port_index, owner);
        const uint32_t peer = o.peer;
        Entry& p = g.ports[peer];
        if (o.port != nullptr) PORT_CancelRxNotify(o.port);
        if (p.port != nullptr) PORT_CancelRxNotify(p.port);
        if (o.pair_ops->close != nullptr) o.pair_ops->close(o.context, o.port, p.port);
        ResetEntry(peer);
        ResetEntry(owner);
    }
    Changed();
}
void PORTMGR_UnbindPort(uint32_t port_index) { PORTMGR_UnbindService(port_index); }

void PORTMGR_PostBindService(uint32_t port_index, uint32_t function_code, const PORTMGR_ServiceRecord* ops) {
    Post(
        [](void* payload) {
            const auto c = Payload<BindCall>(payload);
            PORTMGR_BindService(c.port_index, c.function_code, c.ops);
        },
        BindCall{port_index, function_code, ops});
}

void PORTMGR_PostBindPair(uint32_t first, uint32_t second, uint32_t function_code, const PORTMGR_PairOps* ops,
                          PORTMGR_TunnelContext* context) {
    Post(
        [](void* payload) {
            const auto c = Payload<PairCall>(payload);
            PORTMGR_BindPair(c.first, c.second, c.function_code, c.ops, c.context);
        },
        PairCall{first, second, function_code, ops, context});
}

void PORTMGR_PostUnbindPort(uint32_t port_index) {
    Post([](void* payload) { PORTMGR_UnbindService(Payload<uint32_t>(payload)); }, port_index);
}

void PORTMGR_PostSetBaudCode(uint32_t port_index, uint32_t function_code, uint32_t baud_code,
                             PORTMGR_SettingDone* done) {
    Post(
        [](void* payload) {
            const auto c = Payload<SettingCall>(payload);
            if (!PORTMGR_IsPortFunction(c.function_code, c.port_index)) return;
            PORT_Port* port = g.ports[c.port_index].port;
            PORT_Settings s;
            PORT_GetSettings(port, &s);
            s.baud_code = c.value;
            PORT_SetSettings(port, &s);
            if (c.done != nullptr) c.done(c.port_index, c.value);
        },
        SettingCall{port_index, function_code, baud_code, done});
}

void PORTMGR_PostSetPortSetting(uint32_t port_index, uint32_t function_code, uint32_t code,
                                PORTMGR_SettingDone* done) {
    PORTMGR_PostSetBaudCode(port_index, function_code, code, done);
}

void PORTMGR_SetPortSettingsValue(void* payload) {
    const auto c = Payload<SettingCall>(payload);
    if (!PORTMGR_IsPortFunction(c.function_code, c.port_index)) return;
    PORT_Port* port = g.ports[c.port_index].port;
    PORT_Settings s;
    PORT_GetSettings(port, &s);
    s.tx_delay_ms = static_cast<uint16_t>(c.value);  // bytes 10-11: the port layer's last field
    PORT_SetSettings(port, &s);
}

void PORTMGR_PostSetSettingsTail(uint32_t port_index, uint32_t function_code, uint16_t value) {
    Post(&PORTMGR_SetPortSettingsValue, SettingCall{port_index, function_code, value, nullptr});
}

const PORTMGR_ServiceRecord* PORTMGR_StartServiceFor(uint32_t function_code) {
    switch (function_code) {
        case CONSOLE_FUNCTION: return &CONSOLE_ServiceOps;  // the test console
        case SCI_FUNCTION: return &SCI_ServiceOps;  // the serial command interface
        case 4: return MAP27_GetService();  // the MAP27 link's own attach and detach
        case 6: return &GPS_ServiceOps;     // the GPS receiver's own port service
        case PCPROG_FUNCTION: return &PCPROG_ServiceOps;  // the serial programming protocol
        case XLINK_FUNCTION: return &XLINK_ServiceOps;  // the external link
        case PORTMGR_SERIAL_FUNCTION: return &PORTMGR_SerialServiceOps;
        case OTAP_DBLINK_FUNCTION: return &OTAP_DbLinkServiceOps;  // the database update link
        default: return PORTMGR_StandinServiceFor(function_code);
    }
}

// A stream port's modem emulation hears the line through the stream's
// reading: stopping it is the entry's shutdown step.
void PORTMGR_ShutdownModems(void) {
    for (uint32_t i = 0; i < PORTMGR_PORTS; ++i) {
        if (g.ports[i].function == PORTMGR_SERIAL_FUNCTION) PORTMGR_SerialStopReading(g.ports[i].port);
    }
    g.modems_shut = true;
}
bool PORTMGR_IsRunning(void) { return !g.modems_shut; }

void PORTMGR_PostSerialRecord12(const PORTMGR_SerialRecord12* record) { HEXLINE_PostOpen(record); }

void PORTMGR_PostSerialRecord20(const PORTMGR_SerialRecord20* record) { HEXLINE_PostSend(record); }

// ---- test hooks

void PORTMGR_TestSetPort(uint32_t port_index, uint32_t function_code, PORT_Port* port) {
    if (port_index >= PORTMGR_PORTS) return;
    g.ports[port_index] = kFreeEntry;
    g.ports[port_index].port = port;
    g.ports[port_index].function = function_code;
    g.ports[port_index].placed = true;
}

void PORTMGR_TestSetDefault(uint32_t port_index, PORT_Port* port) {
    if (port_index >= PORTMGR_PORTS) return;
    g.ports[port_index] = kFreeEntry;
    g.ports[port_index].port = port;
    BindDefault(port_index);
}

void PORTMGR_ResetForTest(void) {
    g = Initial();
    HEXLINE_ResetForTest();
}

}  // extern "C"
