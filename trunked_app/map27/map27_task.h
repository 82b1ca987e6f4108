// The "MAP27 task" (task 11): the MAP27 data-terminal link. It frames,
// checks, sequences and acknowledges the blocks exchanged with a data
// terminal on a serial port and hands received blocks to the "PERS task"
// (0x6000) or, for codeword blocks, to the "MPT_PAI task" (0x7000). In
// transparent mode (mode 1) the port is handed to the application protocol
// and blocks are written unframed through the port manager.
//
// The task also keeps the newest trunking trace lines it was given (0x3800)
// for inspection, whatever becomes of them on the link.
#pragma once

#include <cstdint>

#include "system/os_msg.h"

struct PORT_Port;
struct PORTMGR_ServiceRecord;

// Messages.
inline constexpr uint16_t MAP27_MSG_DATA = 0x3000;        // a block to send (application protocol)
inline constexpr uint16_t MAP27_MSG_MODE = 0x3001;        // start the link in mode 0, 1 or 2
inline constexpr uint16_t MAP27_MSG_TRUNK_BLOCK = 0x3800; // a block to send (trunking core)
inline constexpr uint16_t MAP27_MSG_CODEWORDS = 0x6800;   // a block to send (codeword interface)
inline constexpr uint16_t MAP27_MSG_TICK = 0x6400;        // 40 ms service tick, to itself
inline constexpr uint16_t MAP27_MSG_RECEIVED = 0x6000;    // to "PERS task": a received block
inline constexpr uint16_t MAP27_MSG_LINK_STATE = 0x6001;  // to "PERS task": link up or down
inline constexpr uint16_t MAP27_MSG_SEND_FAILED = 0x6002; // to "PERS task": a send failure
inline constexpr uint16_t MAP27_MSG_CODEWORD_RECEIVED = 0x7000;  // to "MPT_PAI task"

// 0x3000, 0x3800, 0x6800, 0x6000, 0x7000: a heap block and its length (the
// receiver frees the block).
struct MAP27_BlockMessage {
    OS_Message header;
    OS_Ptr32<uint8_t> block;
    uint32_t length;
};
static_assert(sizeof(MAP27_BlockMessage) == 16);

struct MAP27_ModeMessage {
    OS_Message header;
    uint32_t mode;  // 0 or 2 framed link, 1 transparent
};
static_assert(sizeof(MAP27_ModeMessage) == 12);

struct MAP27_LinkStateMessage {
    OS_Message header;
    uint8_t connected;  // 1 or 0
    uint8_t spare;
    uint16_t max_length;  // maximum data length
};
static_assert(sizeof(MAP27_LinkStateMessage) == 12);

inline constexpr uint32_t MAP27_FAIL_REFUSED = 0;    // queue full or block longer than 2048 bytes
inline constexpr uint32_t MAP27_FAIL_RING_FULL = 2;  // a built frame dropped
struct MAP27_SendFailedMessage {
    OS_Message header;
    uint32_t reason;
};
static_assert(sizeof(MAP27_SendFailedMessage) == 12);

inline constexpr uint32_t MAP27_QUEUE_ENTRIES = 40;
inline constexpr uint32_t MAP27_RING_ENTRIES = 40;
inline constexpr uint32_t MAP27_TICK_MS = 40;
inline constexpr uint32_t MAP27_LR_RETRY_MS = 1000;
inline constexpr uint32_t MAP27_ACTIVITY_MS = 15000;
inline constexpr uint32_t MAP27_LT_RETRIES = 10;
inline constexpr uint32_t MAP27_ACTIVITY_COUNT = 3;

// Configuration: the baud-rate code of the MAP27 port (one byte).
inline constexpr uint32_t MAP27_PARAM_BAUD = 0x010925;

// Error reports.
inline constexpr uint32_t MAP27_ERR_TICK_MODE = 0x156;
inline constexpr uint32_t MAP27_ERR_MESSAGE = 0x179;
inline constexpr uint32_t MAP27_ERR_BAUD = 0x241;
inline constexpr uint32_t MAP27_ERR_FRAME_TYPE = 920;
inline constexpr uint32_t MAP27_ERR_RX_TYPE = 847;
inline constexpr uint32_t MAP27_ERR_LR_STATE = 1174;
inline constexpr uint32_t MAP27_ERR_LA_STATE = 1294;
inline constexpr uint32_t MAP27_ERR_LT_STATE = 1392;
inline constexpr uint32_t MAP27_ERR_OVERWRITE = 2417;

// Trunking trace lines the task keeps (the newest ones).
inline constexpr uint32_t MAP27_KEPT_LINES = 16;
inline constexpr uint32_t MAP27_KEPT_LINE_BYTES = 81;

// A snapshot of the link variables (tests, diagnostics).
struct MAP27_LinkView {
    uint8_t state;  // 0 idle, 1 LR sent, 2 connected
    uint8_t mode;   // 0xFF until the first mode message
    uint8_t n1, k, version;  // own LR fields
    uint8_t vs, va, vr;
    uint8_t peer_credit;
    uint8_t retries;
    uint8_t activity;
    uint8_t connected;
    uint16_t max_length;
    uint32_t pending_lt_length;
    uint32_t queued;      // blocks in the send queue
    uint32_t ring;        // frames in the transmit ring
    uint32_t lt_timer_ms; // LT retransmission time
    bool has_port;
};

extern "C" {
void MAP27_TaskInit(void);
void MAP27_TaskHandleMessage(OS_Message* msg);
void MAP27_HandleMessage(OS_Message* msg);

// The port manager's operations: attach answers 0 (the port is kept with
// the configured baud-rate code); detach forgets the port.
uint32_t MAP27_AttachPort(PORT_Port* port);
void MAP27_DetachPort(PORT_Port* port);
// {MAP27_AttachPort, MAP27_DetachPort}, for the port manager's binding.
const PORTMGR_ServiceRecord* MAP27_GetService(void);

void MAP27_BuildFrame(uint8_t type);
void MAP27_SendAck(void);
void MAP27_SetLinkState(uint8_t state);

void MAP27_GetLinkView(MAP27_LinkView* out);

// Trace lines taken (0x3800) since the start or the last reset.
uint32_t MAP27_GetTraceLineCount(void);
// Line index (0 the oldest kept) copied to out (at most size - 1 bytes and
// a terminating zero); its length, 0 when not kept.
uint32_t MAP27_GetTraceLine(uint32_t index, char* out, uint32_t size);
// Tests: the link back to its power-on state (timers deleted, queues freed)
// and the kept lines forgotten.
void MAP27_ResetForTest(void);
}
