// The MPT1327 codeword interface: the stack run against a peer on the MAP27
// serial link instead of the air. The "MPT_PAI task" plays the peer's
// channel content (control-channel streams, inserts, traffic blocks) to the
// stack as received codewords and channel reports, and sends the stack's
// transmissions to the peer as blocks. Used only while active (the
// configuration's field 0x18C00 set and the reset done).
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t MPT_MSG_RX_RESET = 0x7400;  // to the "MPT_PAI task"
inline constexpr uint16_t MPT_MSG_PAI_BLOCK = 0x7000;  // a block from the peer

extern "C" {
// Task entry of the "MPT_PAI task" (declared for the task table in mpt1327/mpt_task.h).
// void MPT_PaiTaskInit(void); void MPT_PaiHandleMessage(OS_Message* msg);

uint32_t MPT_PaiIsActive(void);
uint32_t MPT_PaiHasCarrier(void);
void MPT_PaiTune(uint16_t channel);
void MPT_PaiStartSyncSearch(uint8_t mode, uint16_t word1, uint16_t word2);
void MPT_PaiStopSyncSearch(void);
void MPT_PaiRequestStop(void);
// Transmit side: sends every codeword the stack has queued; returns when the
// transmission has ended.
void MPT_PaiTransmit(uint8_t options);
void MPT_PaiSetKeyed(uint8_t on);
void MPT_PaiSetControlChannelMode(uint8_t on);
// Row 17 of the stack's module reset table.
void MPT_PaiReset(void);

// Tests: forces the active field (as the reset would set it).
void MPT_SetPaiActiveForTest(uint32_t active);
}
