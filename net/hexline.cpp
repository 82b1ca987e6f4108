// Hex-line framing.
#include "net/hexline.h"

#include <cstring>

#include "drivers/port.h"
#include "net/portmgr.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

struct SendItem {
    uint8_t* data;
    uint32_t length;
    uint32_t written;
};

struct Client {
    PORT_Port* port;
    uint32_t queueLimit;
    uint8_t* line;  // HEXLINE_LINE_BYTES characters (heap)
    HEXLINE_ReceiveFn* onReceive;
    HEXLINE_SendResultFn* onSendResult;
    SendItem queue[HEXLINE_QUEUE_LIMIT];  // ring in order of sending
    uint32_t head;
    uint32_t queued;
    HEXLINE_Line received;
};

struct State {
    Client clients[HEXLINE_MAX_CLIENTS];
    uint32_t count;
};
State g{};

[[noreturn]] void Fatal(uint32_t code, uint32_t info) { SYSERR_Fatal(code, info, SYSERR_CALLER()); }

Client* Find(const PORT_Port* port) {
    for (uint32_t i = 0; i < g.count; ++i) {
        if (g.clients[i].port == port) return &g.clients[i];
    }
    return nullptr;
}

// The client of a port manager entry's object: fatal for an entry without
// an object or without a client.
Client& ClientOfEntry(uint32_t port_index) {
    PORT_Port* p = port_index < PORTMGR_PORTS ? PORTMGR_GetPortObject(port_index) : nullptr;
    if (p == nullptr) Fatal(port_index, 0);
    Client* c = Find(p);
    if (c == nullptr) Fatal(port_index, 1);
    return *c;
}

int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void CompleteLine(Client& c) {
    const uint32_t count = c.received.count;
    c.received.count = 0;
    if (count % 2 != 0) return;  // odd: dropped
    const uint32_t n = count / 2;
    auto* block = static_cast<uint8_t*>(OS_Malloc(n));
    for (uint32_t i = 0; i < n; ++i) {
        block[i] = static_cast<uint8_t>(HexValue(c.line[2 * i]) << 4 | HexValue(c.line[2 * i + 1]));
    }
    HEXLINE_Line handed{block, n};
    c.received = handed;
    if (c.onReceive != nullptr) {
        c.onReceive(&c.received);
    } else {
        OS_Free(block);
    }
    c.received = HEXLINE_Line{c.line, 0};
}

void Feed(Client& c, uint8_t b) {
    const bool end = b == '\r' || b == '#';
    if (!end && HexValue(b) < 0) return;  // anything else is ignored
    if (c.received.count == 0) {
        if (end) return;  // idle
        std::memset(c.line, 0, HEXLINE_LINE_BYTES);
        c.received = HEXLINE_Line{c.line, 1};
        c.line[0] = b;
        return;
    }
    if (c.received.count == HEXLINE_LINE_BYTES || end) {
        CompleteLine(c);  // the completing byte is not stored
        return;
    }
    c.line[c.received.count++] = b;
}

void ArmRx(PORT_Port* port) { PORT_NotifyRxAvailable(port, 1, 0, HEXLINE_OnRxNotify); }

void Queue(Client& c, uint8_t* data, uint32_t length) {
    if (data == nullptr || length == 0) Fatal(length, 2);
    uint8_t result = HEXLINE_RESULT_QUEUED;
    if (c.queued >= c.queueLimit) {
        OS_Free(data);
        result = HEXLINE_RESULT_DROPPED;
    } else {
        c.queue[(c.head + c.queued) % HEXLINE_QUEUE_LIMIT] = SendItem{data, length, 0};
        ++c.queued;
    }
    if (c.onSendResult != nullptr) c.onSendResult(&result);
    if (result == HEXLINE_RESULT_QUEUED && c.queued == 1) {
        PORT_NotifyTxSpace(c.port, 1, HEXLINE_OnTxNotify);
    }
}

void RegisterInPers(void* payload) { HEXLINE_Register(static_cast<const HEXLINE_OpenRecord*>(payload)); }
void SendInPers(void* payload) { HEXLINE_Send(static_cast<const HEXLINE_SendRecord*>(payload)); }
void ReceiveInPers(void* payload) {
    uint32_t port = 0;
    std::memcpy(&port, payload, sizeof port);
    HEXLINE_Receive(port);
}
void PumpInPers(void* payload) {
    uint32_t port = 0;
    std::memcpy(&port, payload, sizeof port);
    HEXLINE_Pump(port);
}

void PostPort(OS_CallFunction* fn, uint32_t port) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, fn, sizeof port);
    std::memcpy(p, &port, sizeof port);
    OS_SendCallMsg(OS_TASK_PERS);
}

}  // namespace

extern "C" {

void HEXLINE_PostOpen(const HEXLINE_OpenRecord* record) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, RegisterInPers, sizeof(HEXLINE_OpenRecord));
    std::memcpy(p, record, sizeof(HEXLINE_OpenRecord));
    OS_SendCallMsg(OS_TASK_PERS);
}

void HEXLINE_PostSend(const HEXLINE_SendRecord* record) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, SendInPers, sizeof(HEXLINE_SendRecord));
    std::memcpy(p, record, sizeof(HEXLINE_SendRecord));
    OS_SendCallMsg(OS_TASK_PERS);
}

void HEXLINE_Register(const HEXLINE_OpenRecord* record) {
    if (record->port == nullptr) Fatal(0, 3);
    if (g.count >= HEXLINE_MAX_CLIENTS) Fatal(g.count, 4);
    if (Find(record->port) != nullptr) Fatal(PORT_GetId(record->port), 5);
    Client& c = g.clients[g.count];
    c = Client{};
    c.port = record->port;
    c.queueLimit = HEXLINE_QUEUE_LIMIT;
    c.line = static_cast<uint8_t*>(OS_Malloc(HEXLINE_LINE_BYTES));
    c.onReceive = record->onReceive;
    c.onSendResult = record->onSendResult;
    c.received = HEXLINE_Line{c.line, 0};
    ++g.count;
    ArmRx(c.port);
}

void HEXLINE_Send(const HEXLINE_SendRecord* record) {
    Client* c = Find(record->port);
    if (c == nullptr) Fatal(record->port != nullptr ? PORT_GetId(record->port) : 0, 6);
    if (record->raw != 0) {
        Queue(*c, record->data, record->length);
        return;
    }
    if (record->data == nullptr || record->length == 0) Fatal(record->length, 7);
    auto* line = static_cast<uint8_t*>(OS_Malloc(2 * record->length + 1));
    HEXLINE_Encode(record->data, record->length, line);
    OS_Free(record->data);
    Queue(*c, line, 2 * record->length + 1);
}

void HEXLINE_Receive(uint32_t port_index) {
    Client& c = ClientOfEntry(port_index);
    const uint16_t waiting = PORT_GetRxCount(c.port);
    if (waiting == 0) Fatal(port_index, 8);
    auto* buffer = static_cast<uint8_t*>(OS_Malloc(waiting));
    if (PORT_Read(c.port, buffer, waiting) != waiting) Fatal(port_index, waiting);
    for (uint16_t i = 0; i < waiting; ++i) Feed(c, buffer[i]);
    OS_Free(buffer);
    ArmRx(c.port);
}

void HEXLINE_Pump(uint32_t port_index) {
    Client& c = ClientOfEntry(port_index);
    while (c.queued > 0) {
        const uint16_t space = PORT_GetTxSpace(c.port);
        if (space == 0) break;
        SendItem& item = c.queue[c.head];
        const uint32_t remaining = item.length - item.written;
        const uint16_t n = static_cast<uint16_t>(remaining < space ? remaining : space);
        if (PORT_Write(c.port, item.data + item.written, n) != n) Fatal(port_index, n);
        item.written += n;
        if (item.written < item.length) break;  // keeps its place
        OS_Free(item.data);
        c.head = (c.head + 1) % HEXLINE_QUEUE_LIMIT;
        --c.queued;
    }
    if (c.queued > 0) PORT_NotifyTxSpace(c.port, 1, HEXLINE_OnTxNotify);
}

void HEXLINE_OnRxNotify(uint32_t port_id) { PostPort(ReceiveInPers, port_id); }
void HEXLINE_OnTxNotify(uint32_t port_id) { PostPort(PumpInPers, port_id); }

void HEXLINE_Encode(const uint8_t* data, uint32_t length, uint8_t* out) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (uint32_t i = 0; i < length; ++i) {
        out[2 * i] = static_cast<uint8_t>(kDigits[data[i] >> 4]);
        out[2 * i + 1] = static_cast<uint8_t>(kDigits[data[i] & 0x0F]);
    }
    out[2 * length] = '\r';
}

uint32_t HEXLINE_QueuedForTest(const PORT_Port* port) {
    const Client* c = Find(port);
    return c != nullptr ? c->queued : 0;
}

void HEXLINE_ResetForTest(void) {
    for (uint32_t i = 0; i < g.count; ++i) {
        Client& c = g.clients[i];
        for (uint32_t k = 0; k < c.queued; ++k) OS_Free(c.queue[(c.head + k) % HEXLINE_QUEUE_LIMIT].data);
        OS_Free(c.line);
    }
    g = State{};
}
}
