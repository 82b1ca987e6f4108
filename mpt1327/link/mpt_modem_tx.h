// The MPT1327 modem transmitter, in the "CP task": owns the shared
// signalling channel while MPT1327 runs, takes each transmission from the
// "MPT task" (MPT_MSG_MODEM_TX), times it against the control channel's
// slot when asked, obtains the transmitter from call processing, loads the
// modem and feeds the words, then dekeys or keeps the transmitter and
// reports the outcome to the requester's completion as status bits.
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t MPT_MSG_TX_SLOT_DUE = 0x104E;    // to the "CP task"
inline constexpr uint16_t MPT_MSG_TX_STATE = 0x104F;
inline constexpr uint16_t MPT_MSG_TX_MODEM_EVENT = 0x1050;
inline constexpr uint16_t MPT_MSG_TX_WORDS_DONE = 0x1051;

// Completion status bits.
inline constexpr uint8_t MPT_TX_DONE = 0x01;
inline constexpr uint8_t MPT_TX_LATE = 0x02;
inline constexpr uint8_t MPT_TX_STATE_CHANGED = 0x04;
inline constexpr uint8_t MPT_TX_ABORTED = 0x08;
inline constexpr uint8_t MPT_TX_FAILED = 0x10;

extern "C" {
void MPT_TxOnRequest(const OS_Message* msg);  // MPT_MSG_MODEM_TX
void MPT_TxOnSlotDue(const OS_Message* msg);
void MPT_TxOnTxState(const OS_Message* msg);
void MPT_TxOnModemEvent(const OS_Message* msg);
void MPT_TxOnWordsDone(const OS_Message* msg);
void MPT_TxClaimChannel(void);
void MPT_TxAbort(void);
void MPT_TxReleaseChannel(void);
// After a measurement report: settles a transmission that waits on the
// transmitter (states 1, 4, 5: status bit 2 and finish; 2: finish when a key
// change is pending and the transmitter is on; 6: finish when it is off).
void MPT_TxSettleOnReport(void);
uint32_t MPT_TxGetState(void);
// Row 22 of the stack's module reset table.
void MPT_TxReset(void);
}
