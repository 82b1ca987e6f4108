// Stand-in until the MPT1327 codeword paths are built (codeword interface
// to a MAP27 peer, tuning and the modem receive path, the modem transmitter,
// channel operations and lending). Each entry records its call in the
// stand-ins' call log. The codeword interface is not active unless a test
// says so. The modem path's sends and key changes complete from the "CP
// task" (priority 12, less urgent than the "MPT task", so the completion
// never precedes the wait): a call-message there runs the completion with
// result 1 (or the one a test set). A send keeps a copy of its chain for
// the tests.
#pragma once

#include <cstdint>

struct OS_Message;
struct MPT_BurstBlock;

typedef void MPT_ModemDone(uint8_t result);

inline constexpr uint16_t MPT_MSG_RX_RESET = 0x7400;  // to the "MPT_PAI task"

extern "C" {
// Codeword interface.
uint32_t MPT_PaiIsActive(void);
uint32_t MPT_PaiHasCarrier(void);
void MPT_PaiStartSyncSearch(uint8_t count, uint16_t word1, uint16_t word2);
void MPT_PaiTransmit(uint8_t options);
void MPT_PaiRequestStop(void);
void MPT_PaiReset(void);
void MPT_PaiTxReset(void);

// Modem path.
void MPT_ModemPostWords(uint8_t header1, uint8_t header2, MPT_BurstBlock* chain, MPT_ModemDone* done);
void MPT_ModemPostKey(uint8_t on, MPT_ModemDone* done);
void MPT_ModemStartSyncSearch(uint8_t count, uint16_t word1, uint16_t word2);
void MPT_ModemStopSyncSearch(void);
void MPT_ModemReceiveWord(const OS_Message* msg);
void MPT_SetTransmit(uint8_t on);
void MPT_TuneStop(void);
void MPT_ResetTune(void);
void MPT_ResetModem(void);
void MPT_TxReleaseChannel(void);
void MPT_TxReset(void);

// Channel operations and lending.
void MPT_LendChannel(const OS_Message* msg);
void MPT_LendStop(void);
void MPT_ChanStopListening(void);
void MPT_ResetLending(void);

// Tests: the result the modem path's completions report (1 by default).
void MPT_SetModemResultForTest(uint8_t result);

// added for txqueue
// Tests: the last chain the modem path was given, flattened (its bits most
// significant first into out, at most max_bytes; returns the number of
// bits), and each block's length in bits (at most max; returns the number
// of blocks).
uint32_t MPT_ModemChainBitsForTest(uint8_t* out, uint32_t max_bytes);
uint32_t MPT_ModemChainBlocksForTest(uint16_t* bits, uint32_t max);

// added for followup
// Tests: what MPT_PaiIsActive answers (0 by default: the codeword interface
// is not active).
void MPT_SetPaiActiveForTest(uint32_t active);
}
