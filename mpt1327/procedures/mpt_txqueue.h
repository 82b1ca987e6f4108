// The MPT1327 transmit queue, burst transmission and receiver control. The
// procedures build codewords of a kind, put them into one queue (a ring of
// 50 entries of 48 information bits) and transmit the whole queue as one
// burst, through the codeword link interface when it is active, else as a
// chain of bit blocks given to the modem path. Also the switching of the
// codeword receiver between its sync-search modes, and the two builders of
// MPT_MSG_RX_CODEWORD used by the modem receive path. Runs in the "MPT task".
#pragma once

#include <cstdint>

inline constexpr uint32_t MPT_TX_QUEUE_ENTRIES = 50;

// Burst options.
inline constexpr uint8_t MPT_BURST_CONTROL_SYNC = 0x01;  // lead with the control-channel sync word
inline constexpr uint8_t MPT_BURST_NO_HEADER1 = 0x02;    // clear: header byte 1 = 1
inline constexpr uint8_t MPT_BURST_DATA = 0x04;          // data mode
inline constexpr uint8_t MPT_BURST_NO_HEADER2 = 0x08;    // clear: header byte 2 = 1

// One block of a burst chain (heap node): bits most significant first.
struct MPT_BurstBlock {
    MPT_BurstBlock* next;
    uint16_t bits;
    uint8_t data[8];
};

typedef void MPT_ModemDone(uint8_t result);

extern "C" {
void MPT_QueueCodeword(const uint8_t* codeword);
uint32_t MPT_UnqueueCodeword(uint8_t* out);
uint8_t MPT_QueuedCodewordCount(void);
void MPT_ClearTxQueue(void);
void MPT_QueueCodewordTimes(const uint8_t* codeword, uint32_t n);
void MPT_QueueKind(uint32_t kind, uint32_t n);
void MPT_SendKind(uint8_t options, uint32_t kind, uint32_t n);
void MPT_SendAcknowledge(void);
void MPT_TransmitQueued(uint8_t options);
void MPT_OnModemDone(uint8_t result);
uint32_t MPT_KeyAndWait(uint8_t on);
void MPT_SetReceiveMode(uint8_t mode);
void MPT_PostSyncDetected(uint16_t word, int16_t level);
void MPT_PostReceivedCodeword(const uint8_t codeword[8], const int16_t levels[4]);
// Row 4 of the module reset table.
void MPT_ResetTxQueue(void);
// Tests: the read and write indices.
void MPT_TxQueueIndicesForTest(uint8_t* read, uint8_t* write);
}
