// Hex-line framing: binary messages over a byte-stream port as text lines
// of lower-case hexadecimal digit pairs ended by a carriage return. A
// service registers its port once with a receive and a send-result
// callback, then posts messages (heap blocks this service owns from then
// on: freed after sending, when dropped, or after encoding); each complete
// received line reaches the receive callback as a heap block of the decoded
// bytes, which the receiver frees. Raw sends pass bytes through unencoded.
// All client state lives in the "PERS task"; the posting functions may be
// called from any task.
#pragma once

#include <cstdint>

#include "drivers/port.h"

inline constexpr uint32_t HEXLINE_MAX_CLIENTS = 11;
inline constexpr uint32_t HEXLINE_QUEUE_LIMIT = 20;
inline constexpr uint32_t HEXLINE_LINE_BYTES = 4096;  // hexadecimal characters of one line
inline constexpr uint8_t HEXLINE_RESULT_DROPPED = 0;
inline constexpr uint8_t HEXLINE_RESULT_QUEUED = 1;

// The received-line record: while collecting, data is the client's line
// buffer; when handed over, a heap block of count decoded bytes.
struct HEXLINE_Line {
    uint8_t* data;
    uint32_t count;
};
typedef void HEXLINE_ReceiveFn(const HEXLINE_Line* line);
typedef void HEXLINE_SendResultFn(const uint8_t* result);

// A client's key is its port object.
struct HEXLINE_OpenRecord {
    PORT_Port* port;
    HEXLINE_ReceiveFn* onReceive;
    HEXLINE_SendResultFn* onSendResult;  // may be null
};
struct HEXLINE_SendRecord {
    PORT_Port* port;
    uint8_t* data;  // heap block, owned by this service once posted
    uint32_t length;
    uint8_t raw;    // non-zero: send as is; zero: encode as a hex line
};

extern "C" {
// ---- any task: post to the "PERS task"
void HEXLINE_PostOpen(const HEXLINE_OpenRecord* record);
void HEXLINE_PostSend(const HEXLINE_SendRecord* record);

// ---- "PERS task"
// Registers a client and arms its port's receive notification. An
// eleventh client or a second one for the same port is a fatal stop.
void HEXLINE_Register(const HEXLINE_OpenRecord* record);
// Encodes (unless raw) and queues; the result goes to onSendResult.
void HEXLINE_Send(const HEXLINE_SendRecord* record);
// Reads every waiting byte of the port manager's entry into the line of
// the client of the entry's port object.
void HEXLINE_Receive(uint32_t port_index);
// Writes queued bytes of that client while the port has transmit space.
void HEXLINE_Pump(uint32_t port_index);

// The port notifications: post the port index (the port's id, given by the
// port manager) to the "PERS task".
void HEXLINE_OnRxNotify(uint32_t port_id);
void HEXLINE_OnTxNotify(uint32_t port_id);

// Writes the bytes as 2 x length lower-case hex digits (high nibble first)
// and a carriage return into out (2 x length + 1 bytes).
void HEXLINE_Encode(const uint8_t* data, uint32_t length, uint8_t* out);

// ---- tests
uint32_t HEXLINE_QueuedForTest(const PORT_Port* port);
void HEXLINE_ResetForTest(void);
}
