// Trunking trace lines and the trunking quality journal.
//
// The trunking core and both trunking protocols write short text lines
// about hunting, the acquisition machine, call states and service changes.
// A line is "05 ", the uptime as "ssss.mmm ", its text (at most 67
// characters) and " \r"; it leaves as a heap text in message 0x3800 to the
// "MAP27 task", which sends it over the data-terminal link.
//
// Gates (all must allow a line): the current state's trace switch bit 1
// (hunt events, state-machine lines, call states, service mode; posted
// records take bit 2 or bit 1), console tracing (option byte D bit 2), and
// the trace length limit (0 until the application sets one: no line).
//
// Significant events also go to the event journal as "DMR_MPT_TRUNK_QOS"
// records (TRK_JournalQosEvent).
//
// Any task: each line is built on the caller's stack and handed on as a
// message; the only shared values are the last "SIGNAL" pair and the gates.
#pragma once

#include <cstdint>

#include "system/os_msg.h"
#include "system/os_ptr32.h"

// Message to the "MAP27 task": a trace line to send (heap text, flagged).
inline constexpr uint16_t TRK_MSG_TRACE_LINE = 0x3800;

// Longest line ever written, prefix and line end included.
inline constexpr uint32_t TRK_TRACE_MAX_LINE = 81;
// The text part of a line (after prefix and time stamp).
inline constexpr uint32_t TRK_TRACE_TEXT_BUDGET = 67;
// "05 " plus "ssss.mmm ".
inline constexpr uint32_t TRK_TRACE_HEAD_BYTES = 12;
// Room for building one line (more than the longest written line).
inline constexpr uint32_t TRK_TRACE_BUFFER_BYTES = 160;

// Posted trace records: text, then its length in the last byte (at most 65).
inline constexpr uint32_t TRK_TRACE_RECORD_BYTES = 32;
inline constexpr uint32_t TRK_TRACE_RECORD_MAX_TEXT = 65;

// Error reports.
inline constexpr uint32_t TRK_ERR_HUNT_LINE_TOO_LONG = 950;
inline constexpr uint32_t TRK_ERR_FSM_LINE_TOO_LONG = 419;

// Hunt event types (TRK_TraceHuntEvent).
inline constexpr uint32_t TRK_HUNT_EVENT_SIGNAL = 17;
inline constexpr uint32_t TRK_HUNT_EVENT_COUNT = 26;

// QoS journal record kinds.
inline constexpr uint32_t TRK_QOS_TRAFFIC_QUALITY = 0;
inline constexpr uint32_t TRK_QOS_SERVICE_CHANGE = 1;
inline constexpr uint32_t TRK_QOS_HUNT_STARTED = 2;
inline constexpr uint32_t TRK_QOS_SERVICE_LOST_TICK = 3;
inline constexpr uint32_t TRK_QOS_CONTROL_QUALITY = 4;
// Journal type of the QoS records and their data bytes (header excluded).
inline constexpr uint32_t TRK_QOS_LOG_TYPE = 1;
inline constexpr uint32_t TRK_QOS_DATA_BYTES = 60;
inline constexpr uint32_t TRK_QOS_MEASUREMENTS = 6;

// Message 0x3800: 16 bytes, heap-built (kind 126); the text buffer then
// belongs to the "MAP27 task".
struct TRK_TraceLineMsg {
    OS_Message header;  // length 16, number 0x3800, kind OS_MSG_KIND_HEAP_BUILT
    OS_Ptr32<char> text;
    uint32_t length;
};
static_assert(sizeof(TRK_TraceLineMsg) == 16);

extern "C" {
// ---- output

// Lengths above 81 are dropped; otherwise the text goes to the "MAP27 task"
// as a heap copy in message 0x3800. No gate is checked here.
void TRK_WriteTraceLine(const char* text, uint32_t length);
// Writes a finished line when console tracing is on and the line's length
// is within the trace length limit (and 81).
void TRK_WriteTraceIfAllowed(const char* line, uint32_t length);

// ---- formatting (each returns the position after what it wrote; no
// terminating zero is written)

// "05 ".
char* TRK_FormatTracePrefix(char* out);
// Seconds modulo 10000 in four digits, '.', milliseconds in three digits,
// ' ' ("0042.007 ").
char* TRK_FormatTimeStamp(char* out, uint64_t uptime_ms);
// Prefix and time stamp of now: the start of every line.
char* TRK_FormatTraceLine(char* buffer);
// " \r".
char* TRK_FormatTraceEndOfLine(char* end);
// Four lower-case hexadecimal digits of the low 16 bits.
char* TRK_FormatHex4(char* out, uint32_t value);
// Four decimal digits; "0000" for values of 10000 and above.
char* TRK_FormatDec4(char* out, uint32_t value);
// label then four decimal digits of value, only when both fit in *budget
// (which is counted down); otherwise nothing.
char* TRK_FormatDec4Text(char* out, uint32_t* budget, const char* label, uint32_t value);

// ---- lines

// Hunt event type 0..25 with its values (others write nothing); type 17
// ("SIGNAL") only when (a, b) differ from the last "SIGNAL" line's.
void TRK_TraceHuntEvent(uint32_t type, uint32_t a, uint32_t b);
// A hunt line: text, then the fields of format class 0..9.
void TRK_TraceHuntLine(const char* text, uint32_t length, uint32_t format_class, uint32_t a,
                       uint32_t b);
// "label state[ extra][ aaaa][ bbbb]" (a and b as hexadecimal, only when
// non-zero); extra may be null or empty.
void TRK_TraceFsmLine(const char* label, const char* state, const char* extra, uint32_t a,
                      uint32_t b);
// "Old -> New" over the six call-state names (0..5; others write nothing).
void TRK_TraceCallState(uint32_t new_state, uint32_t old_state);
// "SVC MPT mode" .. "NO SVC mode unknown"; protocol index 0 MPT1327,
// 1 DMR Tier III, other unknown.
void TRK_TraceServiceMode(uint8_t in_service, uint32_t protocol_index);

// Posts a 32-byte record (text, length in the last byte) to the "CP task",
// where TRK_WriteTraceRecord writes it as a "G " line. Any task.
void TRK_PostTraceRecord(const uint8_t* record);
// "CP task": the line of a posted record (nothing when its length byte
// exceeds 65; the text never reaches past the record's 31 text bytes).
void TRK_WriteTraceRecord(const uint8_t* record);

// ---- QoS journal

// One "DMR_MPT_TRUNK_QOS" record of the given kind, when the channel
// attribute is 1 or 2 and a journal buffer is free.
void TRK_JournalQosEvent(uint32_t kind);

// Tests: forget the last "SIGNAL" pair.
void TRK_TraceResetForTest(void);
}
