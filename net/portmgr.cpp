// Serial port manager calls over a port table and a small output queue.
#include "net/portmgr.h"

#include <cstring>

#include "drivers/port.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kUartEntries = 3;
constexpr uint32_t kErrOpenRefused = 1391;  // the UART of an entry would not open

struct Entry {
    bool bound;
    uint32_t function;
    PORT_Port* port;
    const PORTMGR_ServiceRecord* service;
};

struct State {
    Entry ports[PORTMGR_PORTS];
    bool registered;
    PORTMGR_SerialRecord12 registration;
    PORTMGR_SerialRecord20 queue[16];
    unsigned queued;
    bool modems_shut;  // the shutdown step ran: the manager no longer runs
};
State g;

void Release(void* buffer) {
    if (!g.registered || g.registration.release == nullptr) return;
    const PORTMGR_SentRecord r{buffer, {0, 0}};
    g.registration.release(&r);
}

// A binding on its way to the "SISCM_LOW_LATENCY task".
struct BindCall {
    uint32_t port_index;
    uint32_t function_code;
    const PORTMGR_ServiceRecord* service;
};

void BindInSiscm(void* payload) {
    BindCall c;
    std::memcpy(&c, payload, sizeof c);
    if (c.port_index >= PORTMGR_PORTS) SYSERR_Fatal(c.port_index, c.function_code, SYSERR_CALLER());
    const Entry& e = g.ports[c.port_index];
    // One port, one service: a second function on a bound port is a broken
    // configuration, not something to resolve by replacing the first.
    if (e.bound && e.function != c.function_code) SYSERR_Fatal(c.function_code, c.port_index, SYSERR_CALLER());
    PORTMGR_BindService(c.port_index, c.function_code, c.service);
}

void UnbindInSiscm(void* payload) {
    uint32_t index;
    std::memcpy(&index, payload, sizeof index);
    PORTMGR_UnbindPort(index);
}

}  // namespace

extern "C" {

void PORTMGR_PostUnbindPort(uint32_t port_index) {
    void* p = OS_AllocCallMsg(OS_TASK_SISCM_LOW_LATENCY, UnbindInSiscm, sizeof port_index);
    std::memcpy(p, &port_index, sizeof port_index);
    OS_SendCallMsg(OS_TASK_SISCM_LOW_LATENCY);
}

void PORTMGR_UnbindPort(uint32_t port_index) {
    if (port_index >= PORTMGR_PORTS) SYSERR_Fatal(port_index, 0, SYSERR_CALLER());
    Entry& e = g.ports[port_index];
    if (!e.bound) return;
    const PORTMGR_ServiceRecord* service = e.service;
    e.bound = false;
    e.function = 0;
    e.service = nullptr;
    if (service != nullptr && service->close != nullptr) service->close(e.port);
}

uint32_t PORTMGR_GetPortFunction(uint32_t port_index) {
    return port_index < PORTMGR_PORTS && g.ports[port_index].bound ? g.ports[port_index].function
                                                                    : PORTMGR_NO_FUNCTION;
}

void PORTMGR_GetServiceOps(uint32_t port_index, PORTMGR_ServiceRecord* out) {
    if (port_index >= PORTMGR_PORTS) SYSERR_Fatal(port_index, 0, SYSERR_CALLER());
    const PORTMGR_ServiceRecord* s = g.ports[port_index].bound ? g.ports[port_index].service : nullptr;
    *out = s != nullptr ? *s : PORTMGR_ServiceRecord{nullptr, nullptr};
}

void PORTMGR_PostBindService(uint32_t port_index, uint32_t function_code, const PORTMGR_ServiceRecord* service) {
    const BindCall c{port_index, function_code, service};
    void* p = OS_AllocCallMsg(OS_TASK_SISCM_LOW_LATENCY, BindInSiscm, sizeof c);
    std::memcpy(p, &c, sizeof c);
    OS_SendCallMsg(OS_TASK_SISCM_LOW_LATENCY);
}

uint32_t PORTMGR_MapFunctionCode(uint32_t configured) {
    switch (configured) {
        case 0:
        case 4: return 0;
        case 1: return 1;
        case 2: return 2;
        case 5:
        case 6:
        case 7:
        case 8:
        case 9: return configured;
        case 11: return 10;
        default: return PORTMGR_NO_PORT;  // 3, 10, 12 and anything else: none
    }
}

bool PORTMGR_GetBoundFunction(uint32_t port_index, uint32_t* function_code) {
    if (port_index >= PORTMGR_PORTS || !g.ports[port_index].bound) return false;
    *function_code = g.ports[port_index].function;
    return true;
}

void PORTMGR_PostSerialRecord12(const PORTMGR_SerialRecord12* record) {
    g.registration = *record;
    g.registered = true;
}

void PORTMGR_PostSerialRecord20(const PORTMGR_SerialRecord20* record) {
    if (g.queued == sizeof g.queue / sizeof g.queue[0]) {
        Release(record->buffer);  // the port cannot take more: the buffer goes back unsent
        return;
    }
    g.queue[g.queued++] = *record;
}

bool PORTMGR_IsPortFunction(uint32_t function_code, uint32_t port_index) {
    if (port_index >= PORTMGR_PORTS) return false;
    return g.ports[port_index].bound && g.ports[port_index].function == function_code;
}

void PORTMGR_CheckPortIndex(uint32_t port_index) {
    if (port_index > 10) SYSERR_Fatal(port_index, 0, SYSERR_CALLER());
}

void PORTMGR_BindService(uint32_t port_index, uint32_t function_code, const PORTMGR_ServiceRecord* service) {
    const uint32_t caller = SYSERR_CALLER();
    if (port_index >= PORTMGR_PORTS) SYSERR_Fatal(port_index, 0, caller);
    Entry& e = g.ports[port_index];
    if (e.bound && e.service != nullptr && e.service->close != nullptr) e.service->close(e.port);
    // Entries 0..2 are the UART ports of the same index; the port id is the
    // entry index, which the service gets back in every callback.
    if (e.port == nullptr && port_index < kUartEntries && PORT_OpenUart(port_index, &e.port, port_index) != 0) {
        SYSERR_Report(kErrOpenRefused, caller, port_index, function_code);
        e = Entry{};
        return;
    }
    e.bound = true;
    e.function = function_code;
    e.service = service;
    if (service->open != nullptr && service->open(e.port) != 0) SYSERR_Fatal(function_code, port_index, caller);
}

PORT_Port* PORTMGR_GetPort(uint32_t port_index) {
    return port_index < PORTMGR_PORTS && g.ports[port_index].bound ? g.ports[port_index].port : nullptr;
}

uint32_t PORTMGR_FindPortByObject(const PORT_Port* port) {
    if (port == nullptr) return PORTMGR_NO_PORT;
    for (uint32_t i = 0; i < PORTMGR_PORTS; ++i) {
        if (g.ports[i].port == port) return i;
    }
    return PORTMGR_NO_PORT;
}

void PORTMGR_TestSetPort(uint32_t port_index, uint32_t function_code, PORT_Port* port) {
    if (port_index >= PORTMGR_PORTS) return;
    g.ports[port_index] = Entry{true, function_code, port, nullptr};
}

const PORTMGR_SerialRecord12* PORTMGR_TestRegistration(void) { return g.registered ? &g.registration : nullptr; }
unsigned PORTMGR_TestQueuedCount(void) { return g.queued; }
const PORTMGR_SerialRecord20* PORTMGR_TestQueuedAt(unsigned index) {
    return index < g.queued ? &g.queue[index] : nullptr;
}

void PORTMGR_TestSendAll(void) {
    const unsigned n = g.queued;
    g.queued = 0;
    for (unsigned i = 0; i < n; ++i) Release(g.queue[i].buffer);
}

// The dial-up modem emulation of the entries is not built yet: each
// entry's shutdown step has nothing to close, so only the flag changes.
void PORTMGR_ShutdownModems(void) { g.modems_shut = true; }
bool PORTMGR_IsRunning(void) { return !g.modems_shut; }

void PORTMGR_ResetForTest(void) { g = State{}; }

}  // extern "C"
