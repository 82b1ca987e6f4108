// MPT1327 tuning and the modem receive path, the "MPT task" side of the
// radio path over the air: tuning through call processing in the "CP task"
// under a guard timer, keying and dekeying, the modem's sync-word search and
// the assembly of received 16-bit words into 64-bit codewords. While the
// codeword interface is active the same operations go to it instead.
#pragma once

#include <cstdint>

struct OS_Message;
struct MPT_BurstBlock;

typedef void MPT_ModemDone(uint8_t result);

inline constexpr uint16_t MPT_MSG_MODEM_TX = 0x104D;     // to the "CP task"
inline constexpr uint16_t MPT_MSG_MODEM_RX_ON = 0x1058;  // to the "CP task"
inline constexpr uint16_t MPT_MSG_MODEM_OFF = 0x1059;    // to the "CP task"

extern "C" {
void MPT_TuneChannel(uint16_t channel, uint8_t attribute);  // "MPT task"; returns when tuned
void MPT_TuneDone(void);                                    // "CP task": wakes the waiting tune
void MPT_SetTransmit(uint8_t on);                           // "MPT task": key or dekey
void MPT_TuneParkGuard(void);
void MPT_TuneResumeGuard(void);
void MPT_TuneStop(void);

void MPT_ModemStartSyncSearch(uint8_t mode, uint16_t word1, uint16_t word2);
void MPT_ModemStopSyncSearch(void);
void MPT_ModemReceiveWord(const OS_Message* msg);  // MPT_MSG_MODEM_WORD in the "MPT task"
// Sends the chain's bits (header bytes A and B), or a key change, to the
// modem transmitter; the completion runs in the "CP task" with the status.
void MPT_ModemPostWords(uint8_t header1, uint8_t header2, MPT_BurstBlock* chain, MPT_ModemDone* done);
void MPT_ModemPostKey(uint8_t on, MPT_ModemDone* done);
void MPT_ModemRxOn(const OS_Message* msg);  // MPT_MSG_MODEM_RX_ON in the "CP task"

// Rows 20 and 21 of the stack's module reset table.
void MPT_TuneReset(void);
void MPT_ModemReset(void);

// Tests (while the transmitter is a least form): the result the modem
// path's completions report (1 by default); the last chain the modem path
// was given, flattened (its bits most significant first into out, at most
// max_bytes; returns the number of bits), and each block's length in bits
// (at most max; returns the number of blocks).
void MPT_SetModemResultForTest(uint8_t result);
uint32_t MPT_ModemChainBitsForTest(uint8_t* out, uint32_t max_bytes);
uint32_t MPT_ModemChainBlocksForTest(uint16_t* bits, uint32_t max);
}
