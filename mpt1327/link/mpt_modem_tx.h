// The MPT1327 modem transmitter, in the "CP task": owns the shared
// signalling channel while MPT1327 runs, takes each transmission from the
// "MPT task" (MPT_MSG_MODEM_TX), times it against the control channel's
// slot when asked, obtains the transmitter from call processing, loads the
// modem and feeds the words, then dekeys or keeps the transmitter and
// reports the outcome to the requester's completion as status bits.
#pragma once

#include <cstdint>

#include "mpt1327/link/mpt_tune.h"
#include "system/os_task.h"

struct OS_Message;
struct CP_TxRequestRecord;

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

// Transmitter states.
enum MPT_TxStateCode : uint32_t {
    MPT_TXS_IDLE = 0,
    MPT_TXS_SLOT_DELAY = 1,     // waiting for the slot delay
    MPT_TXS_WAIT_TX = 2,        // waiting for the transmitter
    MPT_TXS_LOADING = 3,        // transmitter on, loading the modem
    MPT_TXS_SENDING = 4,
    MPT_TXS_END_DELAY = 5,      // modem done, waiting the end delay
    MPT_TXS_WAIT_DEKEY = 6,
};

// Timing (ms unless named otherwise).
inline constexpr uint32_t MPT_TX_MAX_WORDS = MPT_MODEM_TX_MAX_WORDS;
inline constexpr uint32_t MPT_TX_GRANT_TIMEOUT_MS = 40;
inline constexpr uint32_t MPT_TX_SLOT_OFFSET_US = 12000;  // ask 12 ms after the codeword time
inline constexpr uint16_t MPT_TX_KEYED_VALUE = 8000;
inline constexpr uint16_t MPT_TX_END_DELAY_A_US = 5831;
inline constexpr uint16_t MPT_TX_END_DELAY_B_US = 4165;
inline constexpr uint32_t MPT_TX_LATE_LIMIT_1_MS = 23;
inline constexpr uint32_t MPT_TX_LATE_LIMIT_2_MS = 31;
inline constexpr uint32_t MPT_TX_OWNER = 1;  // signalling-channel owner id
inline constexpr uint32_t MPT_TX_ERR_AUDIO_HELD = 164;

// The call-processing transmit requests and releases.
inline constexpr uint32_t MPT_TX_REQUEST_KIND = 13;
inline constexpr uint16_t MPT_TX_MSG_RELEASE_DEKEY = 0x1805;
inline constexpr uint16_t MPT_TX_MSG_RELEASE = 0x1008;

// MPT_MSG_MODEM_TX is MPT_ModemTxRequest and a received word for the "MPT
// task" is MPT_ModemWordMessage (mpt_tune.h): one layout for both sides.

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
// transmitter, as a change of the transmit control does (states 1, 4, 5:
// status bit 2 and finish; 2: finish when a key change is pending and the
// transmitter is on; 6: finish when the transmit state code is 0 or 1).
void MPT_TxSettleOnReport(void);
uint32_t MPT_TxGetState(void);

// Hooks of the transmit control (CP_SetTxHook) and of the signalling channel.
void MPT_TxHook(void);      // posts MPT_MSG_TX_STATE
void MPT_TxStart(void);     // the transmitter is on
void MPT_TxFeedModem(void);
void MPT_TxOnModemDone(void);
void MPT_OnModemRxWord(uint16_t* words);  // {word, level}
void MPT_TxPhaseTimeout(void);            // the phase timer, in the "CP task"

// Tests: call processing's transmit calls as this module makes them (a null
// entry restores the real one).
struct MPT_TxCpCalls {
    uint32_t (*state_code)(void);
    uint8_t (*alloc_slot)(void);
    void (*request)(const CP_TxRequestRecord* request);
};
void MPT_TxSetCpCallsForTest(const MPT_TxCpCalls* calls);
// Tests: the modem's word buffer (words still to hand over, words handed).
void MPT_TxModemWordsForTest(uint16_t* pending, uint16_t* sent);
// Row 22 of the stack's module reset table.
void MPT_TxReset(void);
}
