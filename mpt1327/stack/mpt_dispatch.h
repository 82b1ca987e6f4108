// The "MPT task" (task 6): task entry, start of the stack, the module reset
// table, the dispatcher that routes every message of the task to the
// modules, and the received-codeword path. Also the hunt requests of the
// stack, the posting of the stack's timer events and the hardware-condition
// handlers that run in the "CP task".
#pragma once

#include <cstdint>

struct OS_Message;

// Message numbers of the "MPT task".
inline constexpr uint16_t MPT_MSG_CHANNEL_STATE = 0x102E;  // u32 carrier state (1 carrier, 2 none), s16 level
inline constexpr uint16_t MPT_MSG_SITE_LOCK = 0x103C;
inline constexpr uint16_t MPT_MSG_START = 0x103E;          // header + 20-byte start block
inline constexpr uint16_t MPT_MSG_TIMER_EVENT = 0x1045;    // header + u32 timer-event code 1..19
inline constexpr uint16_t MPT_MSG_RX_CODEWORD = 0x1046;    // 28 bytes, big-endian image
inline constexpr uint16_t MPT_MSG_MODEM_WORD = 0x1047;
inline constexpr uint16_t MPT_MSG_LEND_REQUEST = 0x1048;
inline constexpr uint16_t MPT_MSG_CARRIER = 0x104A;        // event: 1 carrier, 0 none
inline constexpr uint16_t MPT_MSG_TUNE_FAILED = 0x104C;
inline constexpr uint16_t MPT_MSG_LINK_CLEARED = 0x6C00;   // event from the codeword interface

inline constexpr uint32_t MPT_MSG_RX_CODEWORD_BYTES = 28;
inline constexpr uint32_t MPT_START_BLOCK_BYTES = 20;
inline constexpr uint32_t MPT_MODULE_COUNT = 24;

// Flags byte (byte 8) of MPT_MSG_RX_CODEWORD.
inline constexpr uint8_t MPT_CW_TRAFFIC_SYNC = 0x01;  // traffic-channel or data sync word detected
inline constexpr uint8_t MPT_CW_CONTROL_SYNC = 0x02;  // control-channel sync word detected
inline constexpr uint8_t MPT_CW_CODEWORD = 0x04;      // the message carries a codeword
inline constexpr uint8_t MPT_CW_FAILED = 0x08;        // the codeword failed its check bits
inline constexpr uint8_t MPT_CW_WEAK = 0x10;          // dispatcher's copy only: weak codeword

// Source kinds (byte 20).
inline constexpr uint8_t MPT_SOURCE_STACK = 1;
inline constexpr uint8_t MPT_SOURCE_RECEIVER = 4;

// MPT_MSG_RX_CODEWORD decoded from (and encoded to) its big-endian image.
struct MPT_RxCodeword {
    uint8_t flags;
    uint16_t checkWord;   // the codeword's check word as received
    int16_t levels[4];    // receive values for the trunking core's level samples
    uint8_t source;
    uint8_t info[6];      // the 48 information bits, most significant first
};

// The 20-byte start block the trunked application builds (a big-endian
// image in the start message). The word at offset 8 is one field: 1 = a
// full start after a mode change (200 ms wait, service kind 1, timers, hunt
// and options record), anything else a restart that only clears marks.
struct MPT_StartBlock {
    uint32_t startKind;        // bytes 0-3, passed to the registration module and the hunt
    uint8_t personality;       // byte 4
    uint32_t fullStart;        // bytes 8-11
    uint32_t parameter;        // bytes 12-15
    uint8_t optionA;           // byte 16, trunking call-setting byte A
    uint8_t callMode;          // byte 17
    uint8_t optionB;           // byte 18
};

extern "C" {
// Image coding (the buffers are the message bodies after the 8-byte header).
void MPT_DecodeRxCodeword(const uint8_t body[MPT_MSG_RX_CODEWORD_BYTES - 8], MPT_RxCodeword* out);
void MPT_EncodeRxCodeword(const MPT_RxCodeword* in, uint8_t body[MPT_MSG_RX_CODEWORD_BYTES - 8]);
void MPT_DecodeStartBlock(const uint8_t image[MPT_START_BLOCK_BYTES], MPT_StartBlock* out);
void MPT_EncodeStartBlock(const MPT_StartBlock* in, uint8_t image[MPT_START_BLOCK_BYTES]);

// Task entry (declared for the task table in mpt1327/mpt_task.h).
void MPT_Start(const OS_Message* msg);
void MPT_DispatchMessage(OS_Message* msg);

// Calls the 24 module resets in table order ("CP task" on 0x1859, "MPT
// task" at the end of a stop).
void MPT_ResetModules(void);
// Row 7 of the reset table: this module's own state (the 100 ms timer handle).
void MPT_ResetTaskModule(void);

// Posts the hunt request {type, channel word, second word} to the
// acquisition machine and marks the stack hunting (status bit 0).
void MPT_PostChannelEvent(uint32_t type, uint16_t channel, uint16_t second);

// Posts MPT_MSG_TIMER_EVENT with the code (1..19) to the "MPT task"; the
// stack's timers call it from their expiry.
void MPT_PostTimerEvent(uint32_t code);

// Hardware condition, in the "CP task": 0x0801 raises it, 0x0802 clears it.
void MPT_OnHwConditionRaised(void);
void MPT_OnHwConditionCleared(void);
void MPT_PostCpEvent104B(void);     // the 100 ms timer's expiry
void MPT_DeleteHwNotifyTimer(void);
}
