// The serial command interface's link layer: binding to a serial port
// through the port manager (function code 3), assembling received lines
// into frames, validating and dispatching them to the command table,
// answering errors, and sending frames, event frames and raw text.
// Everything runs in the "PERS task" except SCI_Open and SCI_Close, which
// the port manager calls in the "SISCM_LOW_LATENCY task".
//
// Frame: type letter, payload length (2 hex digits), payload, checksum (2
// hex digits: the two's complement of the 8-bit sum of all preceding
// characters), CR (CR LF when configured).
#pragma once

#include <cstdint>

struct OS_Message;
struct PORT_Port;
struct PORTMGR_ServiceRecord;

inline constexpr uint32_t SCI_FUNCTION = 3;          // the port manager's function code
inline constexpr uint32_t SCI_LINE_BYTES = 180;      // received line, at most
inline constexpr uint32_t SCI_NO_PORT = 11;          // last bound port: none
inline constexpr uint32_t SCI_ABSENT = 0xFFFFFFFFu;  // an event frame value left out

// Result codes of the command handlers.
enum : uint32_t {
    SCI_OK = 0,
    SCI_UNKNOWN = 1,
    SCI_BAD_CHECKSUM = 2,
    SCI_BAD_PARAMETER = 3,
    SCI_BUSY = 5,
    SCI_NOT_ALLOWED = 6,
};

// Link modes.
enum : uint32_t { SCI_MODE_COMMAND = 0, SCI_MODE_TRANSPARENT = 1, SCI_MODE_TRANSPARENT_AT_START = 3 };

// Error reports.
inline constexpr uint32_t SCI_ERR_SHORT_WRITE = 67;
inline constexpr uint32_t SCI_ERR_LENGTH_FIELD = 601;

// Messages.
inline constexpr uint16_t SCI_MSG_STARTED = 0x2C2E;

struct SCI_Context {
    uint8_t escape_count;      // escape characters that end transparent mode
    uint8_t escape_char;       // '+' unless the 't' command gives another
    PORT_Port* port;
    uint32_t port_index;       // 0..10
    char line[SCI_LINE_BYTES];
    uint16_t line_length;
    uint32_t mode;             // SCI_MODE_*
    bool transparent;
    bool escape_detection_off;
    bool checksum_echo;        // 'f*' sets, 'f!' clears
    bool reports_held;         // reports held in transparent mode
    bool crlf;                 // line end CR LF instead of CR
    bool conventional;         // read once at open
};

// The report switches (read at open, changed by the parameter command).
struct SCI_ReportSwitches {
    bool enabled;         // every event frame and most reports
    bool extended;        // 'w' command groups and the signal-change report
    bool kind3_data;      // 'r' frames of address kind 3
    bool short_data;      // automatic 's' frames for received short data
    bool raw_short_data;  // 'q1' writes the payload only
    bool channel_name;
    bool channel;
    bool status;          // event 0x23
    bool audio_output;
    uint8_t d_mask;       // bits 1..4 suppress 'd' frames
    uint8_t ffsk_a;       // FFSK link options A and B
    uint8_t ffsk_b;
};

// An event frame for SCI_PostEventFrame.
struct SCI_EventFrame {
    uint8_t letter;  // the code
    uint32_t a;
    uint32_t b;
};

typedef void SCI_Completion(uint32_t value);
// Five operations, called with the transaction's progress (the FFSK data
// transaction the interface starts).
struct SCI_CompletionOpsRecord {
    SCI_Completion* ops[5];
};

// The event frames handed to SCI_SendEventFrame and the raw blocks (tests
// of the modules that send them).
struct SCI_LinkLog {
    uint32_t raw_blocks;
    uint32_t raw_bytes;    // of the last block
    uint32_t frames;
    char last_letter;
    uint32_t last_a;
    uint32_t last_b;
    uint32_t completions[5];
    uint32_t last_completion_value;
};

extern "C" {
extern const SCI_CompletionOpsRecord SCI_CompletionOps;
// The port manager's operations for function code 3.
extern const PORTMGR_ServiceRecord SCI_ServiceOps;

// ---- "SISCM_LOW_LATENCY task" (port manager)
uint32_t SCI_Open(PORT_Port* port);
void SCI_Close(PORT_Port* port);
// ---- run in the "PERS task" (posted by the close operation and the timer
// expiries of radio_hw/sci_requests.h)
// Frees the context and clears its pointer.
void SCI_ReleasePortRecord(void);
// The 500 ms start timer expired: a port in mode 3 enters transparent mode;
// the timer is deleted.
void SCI_OnDelayTimer(void);
// The receive timer's expiry (least form: recorded).
void SCI_OnReceiveTimer(void);

// ---- any task
// The port's receive callback: posts SCI_ReceiveBytes(port id) to the "PERS task".
void SCI_OnRxAvailable(uint32_t port_id);

// ---- "PERS task"
void SCI_ReceiveBytes(uint32_t port_id);
uint32_t SCI_HandleFrame(SCI_Context* context, uint32_t n, const char* line);
void SCI_SendFrame(SCI_Context* context, char type, uint32_t n, const char* payload);
void SCI_SendResult(SCI_Context* context, uint32_t class_digit, uint32_t code);
void SCI_WriteRaw(SCI_Context* context, const void* bytes, uint32_t length);
void SCI_WritePrompt(SCI_Context* context);
void SCI_WriteLineEnd(SCI_Context* context);
// Every message of the "PERS task" that its list route leaves; acts on
// families 0x1C00 and 0x2C00 only.
void SCI_OnPersMessage(OS_Message* msg);
// The event frame 'p' of code with a and b (SCI_ABSENT leaves one out).
void SCI_SendEventFrame(char code, uint32_t a, uint32_t b);
// Any task: the same, posted to the "PERS task".
void SCI_PostEventFrame(const SCI_EventFrame* frame);
void SCI_ApplyPortSettings(PORT_Port* port, bool transparent);

SCI_Context* SCI_GetContext(void);
// The port's receive notification: count and timeout, and arming it.
void SCI_SetReceiveNotify(uint16_t count, uint16_t timeout);
void SCI_RearmPort(SCI_Context* context);
// The transparent mode is active (false without a context).
bool SCI_IsTModeActive(void);
bool SCI_ReportsAllowed(void);
bool SCI_IsStarted(void);
SCI_ReportSwitches* SCI_GetReportSwitches(void);
void SCI_SetReportsEnabled(bool on);
// The 't' command is allowed (configuration).
bool SCI_IsTransparentAllowed(void);

// A block received in transparent mode from the FFSK link, forwarded raw.
void SCI_ForwardRawBlock(const uint8_t* data, uint32_t count);

// ---- tests
void SCI_SetTModeForTest(bool active);
const SCI_LinkLog* SCI_GetLinkLog(void);
void SCI_LinkResetForTest(void);
}
