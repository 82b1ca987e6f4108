// Serial stream service: per-port transmit streams, the receive and
// transmit-space notifications posted to the "CP task", and the pump.
#include "net/serial_stream.h"

#include <cstring>

#include "drivers/port.h"
#include "net/portmgr.h"
#include "system/os_defer.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_ring.h"

namespace {

struct State {
    UTIL_Ring* stream[PORTMGR_PORTS];  // null while the port is not in the service
    const PORTMGR_SerialUpperOps* upper;
};
State g;

bool InService(uint32_t port_index) {
    PORTMGR_CheckPortIndex(port_index);
    return PORTMGR_IsPortFunction(PORTMGR_SERIAL_FUNCTION, port_index);
}

// The index of a port object that carries the service, PORTMGR_NO_PORT
// otherwise. The object is looked up rather than asked for its id: a serial
// line's object is gone once its port is unbound.
uint32_t ServedIndex(PORT_Port* port) {
    if (port == nullptr) return PORTMGR_NO_PORT;
    const uint32_t index = PORTMGR_FindPortByObject(port);
    if (index == PORTMGR_NO_PORT || !InService(index)) return PORTMGR_NO_PORT;
    return index;
}

void PostToCp(OS_CallFunction* fn, uint32_t port_index) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, fn, sizeof port_index);
    std::memcpy(p, &port_index, sizeof port_index);
    OS_SendCallMsg(OS_TASK_CP);
}

uint32_t PayloadIndex(const void* payload) {
    uint32_t index;
    std::memcpy(&index, payload, sizeof index);
    return index;
}

void ReceiveInCp(void* payload);
void PumpInCp(void* payload);
void OnRxAvailable(uint32_t port_id) { PostToCp(&ReceiveInCp, port_id); }
void OnTxSpace(uint32_t port_id) { PostToCp(&PumpInCp, port_id); }

void ArmRx(uint32_t port_index) {
    if (!InService(port_index)) return;
    PORT_NotifyRxAvailable(PORTMGR_GetPort(port_index), 1, 0, &OnRxAvailable);
}

void ArmTx(uint32_t port_index) {
    if (!InService(port_index)) return;
    PORT_NotifyTxSpace(PORTMGR_GetPort(port_index), 1, &OnTxSpace);
}

// Re-arms now when the system is quiet, else once the "BUSY_BEE task" finds
// it so: a fast line must not starve the other tasks.
void Rearm(OS_DeferFunction* arm, uint32_t port_index) {
    if (OS_DeferToBusyBee(arm, port_index)) arm(port_index);
}

void ReceiveInCp(void* payload) {
    const uint32_t index = PayloadIndex(payload);
    if (!InService(index)) return;
    PORT_Port* port = PORTMGR_GetPort(index);
    uint8_t buffer[PORTMGR_SERIAL_READ_MAX];
    const uint16_t n = PORT_Read(port, buffer, sizeof buffer);
    if (n != 0 && g.upper != nullptr && g.upper->receive != nullptr) g.upper->receive(port, buffer, n);
    Rearm(&ArmRx, index);
}

void PumpInCp(void* payload) {
    const uint32_t index = PayloadIndex(payload);
    if (!InService(index)) return;
    UTIL_Ring* ring = g.stream[index];
    if (ring == nullptr) SYSERR_Fatal(index, 0, SYSERR_CALLER());
    PORT_Port* port = PORTMGR_GetPort(index);
    const uint16_t queued = UTIL_RingCount(ring);
    const uint16_t space = PORT_GetTxSpace(port);
    if (queued == 0 || space == 0) return;
    uint16_t n = space < PORTMGR_SERIAL_PUMP_MAX ? space : PORTMGR_SERIAL_PUMP_MAX;
    if (n > queued) n = queued;
    uint8_t buffer[PORTMGR_SERIAL_PUMP_MAX];
    UTIL_RingRead(ring, buffer, n);
    const uint16_t written = PORT_Write(port, buffer, n);
    if (written != n) SYSERR_Fatal(written, index, SYSERR_CALLER());
    if (UTIL_RingIsEmpty(ring)) return;
    Rearm(&ArmTx, index);
}

void ApplySettings(uint32_t port_index, void (*change)(PORT_Settings*, uint32_t), uint32_t value) {
    PORT_Port* port = PORTMGR_GetPort(port_index);
    PORT_Settings s;
    PORT_GetSettings(port, &s);
    change(&s, value);
    PORT_SetSettings(port, &s);
}

}  // namespace

const PORTMGR_ServiceRecord PORTMGR_SerialServiceOps{&PORTMGR_SerialOpen, &PORTMGR_SerialClose};

extern "C" {

void PORTMGR_SetSerialUpperOps(const PORTMGR_SerialUpperOps* ops) { g.upper = ops; }

uint32_t PORTMGR_SerialOpen(PORT_Port* port) {
    const uint32_t index = PORT_GetId(port);
    PORTMGR_CheckPortIndex(index);
    if (g.stream[index] != nullptr) UTIL_RingFree(g.stream[index]);  // a close that never came
    g.stream[index] = UTIL_RingCreate(PORTMGR_SERIAL_STREAM_BYTES);
    PORTMGR_SerialSetBaudCode(5, index);
    if (g.upper != nullptr && g.upper->open != nullptr) g.upper->open(index);
    return 0;
}

void PORTMGR_SerialClose(PORT_Port* port) {
    const uint32_t index = PORT_GetId(port);
    PORTMGR_CheckPortIndex(index);
    PORT_CancelRxNotify(port);
    if (g.stream[index] != nullptr) {
        UTIL_RingFree(g.stream[index]);  // unsent bytes are lost with it
        g.stream[index] = nullptr;
    }
    if (g.upper != nullptr && g.upper->close != nullptr) g.upper->close(index);
}

PORT_Port* PORTMGR_SerialStartReading(uint32_t port_index) {
    if (!InService(port_index)) return nullptr;
    PORT_Port* port = PORTMGR_GetPort(port_index);
    PORT_NotifyRxAvailable(port, 1, 0, &OnRxAvailable);
    return port;
}

void PORTMGR_SerialStopReading(PORT_Port* port) {
    if (ServedIndex(port) == PORTMGR_NO_PORT) return;
    PORT_CancelRxNotify(port);
}

void PORTMGR_SerialSetBaudCode(uint32_t baud_code, uint32_t port_index) {
    if (!InService(port_index)) return;
    ApplySettings(port_index, [](PORT_Settings* s, uint32_t v) { s->baud_code = v; }, baud_code);
}

void PORTMGR_SerialSetMode(uint32_t mode, uint32_t port_index) {
    if (!InService(port_index)) return;
    if (mode > 2) {
        SYSERR_Report(PORTMGR_ERR_SERIAL_MODE, SYSERR_CALLER(), mode, port_index);
        mode = 0;
    }
    ApplySettings(port_index, [](PORT_Settings* s, uint32_t v) { s->flow_mode = v; }, mode);
}

uint32_t DIALUP_WritePppFrame(PORT_Port* port, const uint8_t* data, uint32_t length) {
    if (length > PORTMGR_SERIAL_WRITE_MAX) SYSERR_Fatal(length, 0, SYSERR_CALLER());
    const uint32_t index = ServedIndex(port);
    if (index == PORTMGR_NO_PORT) return 0;
    UTIL_Ring* ring = g.stream[index];
    if (ring == nullptr) SYSERR_Fatal(index, 0, SYSERR_CALLER());
    // A frame goes whole or not at all: a part of one would corrupt the
    // stream for the peer.
    if (UTIL_RingCount(ring) + length > PORTMGR_SERIAL_STREAM_BYTES) return 0;
    const uint32_t appended = UTIL_RingWrite(ring, data, length);
    if (appended != length) SYSERR_Fatal(appended, index, SYSERR_CALLER());
    PORT_NotifyTxSpace(port, 1, &OnTxSpace);
    return length;
}

uint32_t PORTMGR_SerialTestQueued(uint32_t port_index) {
    return port_index < PORTMGR_PORTS && g.stream[port_index] != nullptr ? UTIL_RingCount(g.stream[port_index])
                                                                         : 0;
}

void PORTMGR_SerialResetForTest(void) {
    for (UTIL_Ring*& r : g.stream) {
        if (r != nullptr) UTIL_RingFree(r);
        r = nullptr;
    }
    g.upper = nullptr;
}

}  // extern "C"
