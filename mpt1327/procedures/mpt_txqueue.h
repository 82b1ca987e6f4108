// The MPT1327 transmit queue, burst transmission and receiver control. The
// procedures build codewords of a kind, put them into one queue (a ring of
// 50 entries of 48 information bits) and transmit the whole queue as one
// burst, through the codeword link interface when it is active, else as a
// chain of bit blocks given to the modem path. Also the switching of the
// codeword receiver between its sync-search modes, and the two builders of
// MPT_MSG_RX_CODEWORD used by the modem receive path. Runs in the "MPT task".
#pragma once

#include <cstdint>

#include "system/os_ptr32.h"

inline constexpr uint32_t MPT_TX_QUEUE_ENTRIES = 50;

// Burst options.
inline constexpr uint8_t MPT_BURST_CONTROL_SYNC = 0x01;  // lead with the control-channel sync word
inline constexpr uint8_t MPT_BURST_NO_HEADER1 = 0x02;    // clear: header byte 1 = 1
inline constexpr uint8_t MPT_BURST_DATA = 0x04;          // data mode
inline constexpr uint8_t MPT_BURST_NO_HEADER2 = 0x08;    // clear: header byte 2 = 1

// Bits of the receive mode (MPT_SetReceiveMode; the modes the stack uses
// are named in mpt1327/stack/mpt_procstart.h).
inline constexpr uint8_t MPT_RX_BIT_STOP = 0x01;     // without bit 1: switch the sync search off
inline constexpr uint8_t MPT_RX_BIT_SEARCH = 0x02;   // search for sync words
inline constexpr uint8_t MPT_RX_BIT_CONTROL = 0x08;  // the control-channel word, else the traffic one
inline constexpr uint8_t MPT_RX_BIT_DATA = 0x20;     // with the traffic word also the data sync word

// One block of a burst chain, a node on the checked heap: this header, then
// (bits + 7) / 8 bytes of bits, most significant first.
struct MPT_BurstBlock {
    OS_Ptr32<MPT_BurstBlock> next;  // null ends the chain
    uint16_t bits;
    uint16_t unused;
};
static_assert(sizeof(MPT_BurstBlock) == 8);

// The bits that follow a block's header.
inline uint8_t* MPT_BurstBits(MPT_BurstBlock* block) { return reinterpret_cast<uint8_t*>(block + 1); }
inline const uint8_t* MPT_BurstBits(const MPT_BurstBlock* block) {
    return reinterpret_cast<const uint8_t*>(block + 1);
}

typedef void MPT_ModemDone(uint8_t result);

extern "C" {
// ---- the queue (a ring: indices advance modulo 50)
// Appends the 6 information bytes; a null pointer or a full queue is a fatal
// stop (code 0).
void MPT_QueueCodeword(const uint8_t* codeword);
// 1 with the oldest entry moved to out, or 0 with out cleared when empty.
uint32_t MPT_UnqueueCodeword(uint8_t* out);
uint8_t MPT_QueuedCodewordCount(void);
// Empties the queue and stops the sync search.
void MPT_ClearTxQueue(void);
// Appends the same codeword n times (none for 0).
void MPT_QueueCodewordTimes(const uint8_t* codeword, uint32_t n);
// Builds the kind's codeword from the decoded record and appends it n times.
void MPT_QueueKind(uint32_t kind, uint32_t n);

// ---- sending (each blocks the "MPT task" until the burst is sent)
// MPT_QueueKind, then MPT_TransmitQueued(options).
void MPT_SendKind(uint8_t options, uint32_t kind, uint32_t n);
// One acknowledgement with N = 0 on the control channel, then reception
// restarts.
void MPT_SendAcknowledge(void);
// Switches the receiver off and sends the whole queue as one burst: through
// the codeword interface when it is active, else as a chain of bit blocks
// (lead, codewords with their check bits, separators on a traffic channel,
// tail) given to the modem path; waits for the end (at most 2000 ms, then a
// fatal stop) and releases the chain. An empty queue is a fatal stop (code 0)
// on the modem path.
void MPT_TransmitQueued(uint8_t options);
// The modem path's completion (in the "CP task"): keeps the result and
// releases the waiting "MPT task".
void MPT_OnModemDone(uint8_t result);
// Keys (1) or dekeys (0) the transmitter without words and waits for the
// end; nothing while the codeword interface is active. 1 when the last
// result is 1.
uint32_t MPT_KeyAndWait(uint8_t on);

// ---- receiving
// Mode bit 1: search for the sync word(s) the mode names; bit 0 alone: stop
// the search; neither: nothing.
void MPT_SetReceiveMode(uint8_t mode);
// Posts MPT_MSG_RX_CODEWORD reporting a detected sync word: flags bit 1 for
// the control-channel word, bit 0 for the traffic or data word; the level as
// the first receive value; source kind 1.
void MPT_PostSyncDetected(uint16_t word, int16_t level);
// Checks and corrects the codeword, traces it as received and posts it as
// MPT_MSG_RX_CODEWORD (flags bit 2, plus bit 3 when it failed its check
// bits, then without information or check bits), with the levels and source
// kind 4.
void MPT_PostReceivedCodeword(const uint8_t codeword[8], const int16_t levels[4]);
// Row 4 of the module reset table: clears the whole queue record.
void MPT_ResetTxQueue(void);
// Tests: the read and write indices, and the result of the last burst or
// key change.
void MPT_TxQueueIndicesForTest(uint8_t* read, uint8_t* write);
uint8_t MPT_TxLastResultForTest(void);
}
