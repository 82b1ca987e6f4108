// The MPT1327 codeword interface: the stack run against a peer on the MAP27
// serial link instead of the air. The "MPT_PAI task" plays the peer's
// channel content (control-channel streams, inserts, traffic blocks) to the
// stack as received codewords and channel reports, one codeword per 50 ms
// tick on the channel the stack is tuned to, and sends the stack's
// transmissions to the peer as blocks paced by their air time. Used only
// while active (the configuration's field 0x18C00 set and the reset done).
//
// State belongs to the "MPT_PAI task"; the tune, the sync search, the
// transmission and the status readers run in the "MPT task" and take the
// interface's nested scheduler lock where they touch the shared tables.
#pragma once

#include <cstdint>

#include "system/os_msg.h"
#include "system/os_ptr32.h"

inline constexpr uint16_t MPT_MSG_RX_RESET = 0x7400;   // to the "MPT_PAI task"
inline constexpr uint16_t MPT_MSG_PAI_BLOCK = 0x7000;  // a block from the peer
inline constexpr uint16_t MPT_MSG_CODEWORD = MPT_MSG_PAI_BLOCK;
// A block for the peer, to the "MAP27 task" (same body as MPT_MSG_CODEWORD).
inline constexpr uint16_t MAP27_MSG_CODEWORD_BLOCK = 0x6800;

// Body of MPT_MSG_CODEWORD and MAP27_MSG_CODEWORD_BLOCK (16 bytes): a data
// block on the checked heap and its length; the receiving task releases it.
struct MPT_PaiBlockMessage {
    OS_Message header;
    OS_Ptr32<uint8_t> block;
    uint32_t length;
};
static_assert(sizeof(MPT_PaiBlockMessage) == 16);

// Error reports.
inline constexpr uint32_t MPT_PAI_ERR_INSERT_NO_BLOCK = 1472;
inline constexpr uint32_t MPT_PAI_ERR_INSERT_TABLE_FULL = 1473;
// A segment refused: too short for its item count, more items than the block
// sized at its first segment holds, or a later segment without a first.
inline constexpr uint32_t MPT_PAI_ERR_SEGMENT_REFUSED = 1474;
// A traffic block refused while four are queued.
inline constexpr uint32_t MPT_PAI_ERR_TRAFFIC_FULL = 1475;
// A stream of fewer than 2 items refused (the old stream of the channel stays).
inline constexpr uint32_t MPT_PAI_ERR_STREAM_TOO_SHORT = 1476;

// Block types of the link.
inline constexpr uint8_t MPT_PAI_TYPE_STREAM = 2;
inline constexpr uint8_t MPT_PAI_TYPE_SEGMENT = 3;
inline constexpr uint32_t MPT_PAI_STREAM_HEADER = 4;
inline constexpr uint32_t MPT_PAI_SEGMENT_HEADER = 12;
inline constexpr uint32_t MPT_PAI_ITEM_BYTES = 8;

// Transmit options.
inline constexpr uint8_t MPT_PAI_TX_CONTROL = 0x01;      // control channel: slot-timed, control sync word, grouped
inline constexpr uint8_t MPT_PAI_TX_PERSONALITY = 0x04;  // personality's header values, grouped
inline constexpr uint8_t MPT_PAI_TX_KEEP = 0x08;         // keep transmitting after the last block

inline constexpr uint32_t MPT_PAI_TX_SLOTS = 8;
inline constexpr uint32_t MPT_PAI_TX_MAX_OCCUPIED = 7;
inline constexpr uint32_t MPT_PAI_TX_GROUP = 12;  // codewords in a grouped block
inline constexpr uint32_t MPT_PAI_TX_MAX_CODEWORDS = 48;
inline constexpr uint32_t MPT_PAI_TICK_MS = 50;
inline constexpr uint32_t MPT_PAI_FLAG_MS = 20;
inline constexpr int16_t MPT_PAI_NO_LEVEL = -1200;

extern "C" {
// Task entry of the "MPT_PAI task" (also declared for the task table in
// mpt1327/mpt_task.h): init marks a reset pending; the handler takes 0x7400
// (the reset, only while pending) and 0x7000 (a block from the peer).
void MPT_PaiTaskInit(void);
void MPT_PaiHandleMessage(OS_Message* msg);

uint32_t MPT_PaiIsActive(void);
uint32_t MPT_PaiHasCarrier(void);
// "MPT task": tunes to the channel, refreshes the status, waits 40 ms and
// (unless the channel is lent) reports the channel state to the stack.
void MPT_PaiTune(uint16_t channel);
void MPT_PaiStartSyncSearch(uint8_t mode, uint16_t word1, uint16_t word2);
void MPT_PaiStopSyncSearch(void);
// 1 when the word is one the running search looks for.
uint32_t MPT_PaiIsExpectedSync(uint16_t word);
// Posts MPT_PaiStop to the "MPT_PAI task".
void MPT_PaiRequestStop(void);
// "MPT_PAI task": deletes the timers, empties every table, marks a reset
// pending and clears the active mark (a later start of the procedures resets
// the interface again).
void MPT_PaiStop(void);
void MPT_PaiLock(void);
void MPT_PaiUnlock(void);
// Under the lock: 1 with the slot of the channel's stream, else 2 with the
// first free slot, or 0 when all four are taken.
uint32_t MPT_PaiFindStream(uint16_t channel, uint8_t* slot);
void MPT_PaiRefreshStatus(void);
void MPT_PaiClearAll(void);

// ---- transmit side
// Sends every codeword the stack has queued; returns when the transmission
// has ended.
void MPT_PaiTransmit(uint8_t options);
void MPT_PaiPacingDue(void);
void MPT_PaiSendNextSlot(void);
void MPT_PaiSetKeyed(uint8_t on);
void MPT_PaiSetControlChannelMode(uint8_t on);
// Fills bytes 0-11 (not byte 4) of the block in transmit slot 0..7.
void MPT_PaiBuildTxHeader(uint8_t slot, uint8_t options);
// Air time in ms of a block with this type 3 header.
uint16_t MPT_PaiSlotDurationMs(const uint8_t* header);

// Row 17 of the stack's module reset table: the interface's state belongs to
// the "MPT_PAI task" and is reset there, so nothing happens here.
void MPT_PaiReset(void);

// Tests: forces the active field (as the reset would set it).
void MPT_SetPaiActiveForTest(uint32_t active);
// Tests: back to the state at start (reset pending, not active); the held
// blocks are dropped, not freed (a test's boot may have reset their heap).
void MPT_PaiForgetForTest(void);
// Tests: the current level (tenths of dBm), channel status and link flags.
int16_t MPT_PaiLevelForTest(void);
uint8_t MPT_PaiStatusForTest(void);
uint8_t MPT_PaiLinkFlagsForTest(void);
// Tests: held stream, insert and traffic counts.
uint32_t MPT_PaiStreamCountForTest(void);
uint32_t MPT_PaiInsertCountForTest(void);
uint32_t MPT_PaiTrafficCountForTest(void);
uint32_t MPT_PaiTxCountForTest(void);
}
