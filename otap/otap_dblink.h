// The database update link: replays a recording of binary programming
// commands into the radio's own programming engine. The link is the
// service of function code 17 on fan-out port 3; the engine is bound to
// fan-out port 4 for the replay, and the two ports are joined so that what
// one writes the other receives. One recorded line is sent at a time; the
// engine's prompt '>' ends its answer, which is checked before the next
// line goes out.
//
// Recording: command lines, each a command code byte (bit 7 set) and its
// raw bytes, with DLE (0x10) before every CR, DLE, '>' and '^' inside the
// line, ended by CR. A lone CR is an empty line and is skipped.
// "FS_CLIENT task" (the open and close run in the port manager's task).
#pragma once

#include <cstdint>

#include "storage/fs_api.h"

struct PORT_Port;
struct PORTMGR_ServiceRecord;

inline constexpr uint32_t OTAP_DBLINK_FUNCTION = 17;  // the port manager's function code
inline constexpr uint32_t OTAP_DBLINK_PORT = 3;        // the link's fan-out port
inline constexpr uint32_t OTAP_DBLINK_ENGINE_PORT = 4;  // the engine's fan-out port
inline constexpr uint32_t OTAP_DBLINK_BUFFER = 600;     // answer, transmit and line limit
inline constexpr uint32_t OTAP_DBLINK_LOG_BYTES = 20;   // bytes of a sent line in the log

// Results of a replay (the engine's own error codes pass through as well).
inline constexpr uint32_t OTAP_DBLINK_OK = 0;
inline constexpr uint32_t OTAP_DBLINK_CHALLENGE = 25;
inline constexpr uint32_t OTAP_DBLINK_BAD_LINE = 133;
inline constexpr uint32_t OTAP_DBLINK_BAD_ANSWER = 135;

// Reports.
inline constexpr uint32_t OTAP_DBLINK_ERR_LINE_LONG = 113;
inline constexpr uint32_t OTAP_DBLINK_ERR_NO_PORT = 131;
inline constexpr uint32_t OTAP_DBLINK_ERR_UNTERMINATED = 158;
inline constexpr uint32_t OTAP_DBLINK_ERR_RX_FULL = 190;
inline constexpr uint32_t OTAP_DBLINK_ERR_NULL_PORT = 226;
inline constexpr uint32_t OTAP_DBLINK_ERR_PORT_HELD = 227;
inline constexpr uint32_t OTAP_DBLINK_ERR_NO_ENGINE_PORT = 240;

typedef void OTAP_DbLinkCompletion(uint32_t result);

// The answer collected since the last line: unescaped bytes, at most 600
// kept (more marks it overflowed, and it checks as 135).
struct OTAP_DbLinkAnswer {
    uint32_t count;
    bool escape;
    bool overflow;
    uint8_t bytes[OTAP_DBLINK_BUFFER];
};

extern "C" {
// Replays the recording of `length` bytes at `position` of the open file;
// the completion gets the result once the ports are released. A replay
// already running or a zero length is a fatal stop.
void OTAP_DbPatchLinkStart(FS_FileHandle* file, uint32_t position, uint32_t length,
                           OTAP_DbLinkCompletion* completion);
bool OTAP_DbLinkActive(void);

// Service operations of function code 17 ("SISCM_LOW_LATENCY task").
uint32_t OTAP_DbLinkOpen(PORT_Port* port);
void OTAP_DbLinkClose(PORT_Port* port);
extern const PORTMGR_ServiceRecord OTAP_DbLinkServiceOps;

// ---- the framing and checks (no state of their own)
// Scans a recording's bytes for the first CR preceded by an even number of
// consecutive DLE bytes: 0 with *length up to and including that CR; 158
// when the bytes end first (*length = count, the line as it is); 113 when
// 600 bytes hold no such CR (*length = 0).
uint32_t OTAP_DbLinkScanLine(const uint8_t* data, uint32_t count, uint32_t* length);
// Takes one received byte into the answer: true when it is the prompt (an
// unescaped '>', stored as well).
bool OTAP_DbLinkTakeByte(OTAP_DbLinkAnswer* answer, uint8_t b);
// The answer's verdict: 0 (empty, a bare prompt, a data frame), the error
// frame's code, 25 (challenge) or 135.
uint32_t OTAP_DbLinkCheckBytes(const OTAP_DbLinkAnswer* answer);
// The check of the link's current answer; a finding other than 0 becomes
// the replay's recorded result.
uint32_t OTAP_DbLinkCheckAnswer(void);

void OTAP_DbLinkResetForTest(void);
}
