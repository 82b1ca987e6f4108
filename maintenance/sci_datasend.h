// The serial command interface's short data over the FFSK link: the 'a'
// (addressed) and 's' (short form) sends, each run as a data transaction of
// call processing (kind 10) whose start hands the bytes to the message-send
// service, and the output of a received short-data message ('q1' and the
// automatic short-data report), read from the service's two receive slots.
// Everything runs in the "PERS task".
#pragma once

#include <cstdint>

struct SCI_Context;

inline constexpr uint32_t SCI_DATA_SEND_KIND = 10;  // the transaction kind and its end reason
inline constexpr uint32_t SCI_DATA_SEND_USER1 = 4;
inline constexpr uint32_t SCI_DATA_SEND_USER2 = 1;
inline constexpr uint32_t SCI_SHORT_DATA_MAX = 128;  // payload of a received message, at most
// The job a data send's transaction owns: u8 1 addressed ('a') / 0 short
// ('s'), u32 value, u32 data length, then the data (big-endian image).
inline constexpr uint32_t SCI_DATA_JOB_HEAD = 9;

extern "C" {
// 's': value (hex 2), then 8 address characters and the payload.
uint32_t SCI_CmdSendShortData(SCI_Context* context, uint32_t length, const char* payload);
// 'a': value (hex 2), then the frame type digit, two subtype digits, 8
// address characters and the payload.
uint32_t SCI_CmdSendData(SCI_Context* context, uint32_t length, const char* payload);

// The oldest received short-data message (the first receive slot while it
// holds more than its head, else the second) written to the port, whole
// ("s", length, payload, checksum) or, with payload_only, just its payload;
// then that slot is released.
void SCI_WriteShortData(SCI_Context* context, bool payload_only);
// 'q1' in conventional operation (the raw short-data switch chooses the form).
uint32_t SCI_QueryShortData(SCI_Context* context);
// The automatic report of a received short-data message: in command mode,
// with the short-data report switch set and reports allowed, the whole
// frame, then the prompt unless the raw short-data switch is set.
void SCI_ReportShortData(void);
}
