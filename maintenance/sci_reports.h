// The serial command interface's unsolicited output: the status lines
// ("TxRx:", "D:"), long frames sent in pieces, the over-the-air transfer
// notices, and the frames the radio's messages of families 0x1C00 and
// 0x2C00 produce in the "PERS task".
#pragma once

#include <cstdint>

#include "maintenance/sci_link.h"
#include "mmi/uimmi_keys.h"

struct OS_Message;

inline constexpr uint32_t SCI_LONG_PIECE = 180;       // characters per piece
inline constexpr uint32_t SCI_LONG_BUFFER = 360;      // continuation buffer
inline constexpr uint32_t SCI_LONG_MAX = 537;         // longest payload sent in pieces
inline constexpr uint32_t SCI_ERR_TEXT_TOO_LONG = 1037;
inline constexpr uint32_t SCI_ERR_EVENT_CODE = 991;
inline constexpr uint16_t SCI_QUALITY_A_UNKNOWN = 0xB0FF;
inline constexpr uint16_t SCI_QUALITY_B_UNKNOWN = 0xF0FF;
inline constexpr uint8_t SCI_EVENT_OTAP = 0x35;

// An over-the-air transfer step: phase 0 sending, 1 sent, 2 failed to send,
// 3 receiving, 4 received, 5 failed to receive; the file's id.
struct SCI_OtapEvent {
    uint32_t phase;
    uint32_t file_id;
};

extern "C" {
// ---- any task: posted to the "PERS task"
// "TxRx:%3u.%6u:%3u.%6u\r" of second, then first (in millionths).
void SCI_ReportTxRx(uint32_t first, uint32_t second);
// "D:..." of the level and the two qualities (0xB0FF / 0xF0FF unknown).
void SCI_ReportDecode(uint16_t level, uint16_t quality_a, uint16_t quality_b);
void SCI_PostOtapEvent(const SCI_OtapEvent* event);
// The key report hook the 'i' command installs (`UIMMI_SetKeyReportHook`):
// the record goes to the "PERS task", where, while reports are allowed, kind 1
// with input flag B becomes frame 'i' "02" + key (hex 2) and kind 2 with flag
// E frame 'i' "20" + value (hex 4) + second value (hex 2), each with the prompt.
void SCI_OnKeyReport(const UIMMI_KeyReportRecord* record);
// The radio status service's periodic status and frequency reports.
void SCI_PostStatusFrame(uint16_t level, uint16_t average1, uint16_t average2);
void SCI_PostFrequencyFrame(uint32_t rx, uint32_t tx);

// ---- "PERS task"
// Sends a payload of any length: up to 179 characters as one frame, longer
// ones in pieces of 180 as transmit space frees up, each continuation
// starting with '~'. A payload above 537 characters is cut (error 1037).
void SCI_SendLongFrame(char type, const char* text, uint32_t length);
void SCI_HandlePersMessage(SCI_Context* context, OS_Message* msg);
// The channel report 'p' '21' (state, number, value); unless forced the
// channel-name report follows. A value report (states 0..2) goes out only
// when its value changed and the channel-report switch is set, or forced.
void SCI_ReportChannel(bool force, bool changed);
// The channel-name report 'p' '31' of the current channel.
void SCI_ReportChannelName(bool force);
// The report code of an event of message 0x1D20 (0 with error 991 for the
// codes without one).
uint32_t SCI_TranslateEventCode(uint32_t event_code);
uint32_t SCI_TranslatePosition(uint32_t position);

// While transparent mode is active on a port bound to the interface and
// configuration 0x01092D is non-zero, asks the port manager to write that
// value (on) or 0 (off) into the port settings' last field.
void SCI_SetDataCallPortValue(bool on);
// A text is being sent (message 0x1C0F 2..5 until its end).
bool SCI_IsTextInProgress(void);
// The message key of the last call record (0x1C13).
uint32_t SCI_GetMessageKey(void);
bool SCI_IsDataCallUp(void);
bool SCI_IsDataCallEndPending(void);

void SCI_ReportsResetForTest(void);
}
