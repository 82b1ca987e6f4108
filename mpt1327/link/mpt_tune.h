// MPT1327 tuning and the modem receive path, the "MPT task" side of the
// radio path over the air: tuning through call processing in the "CP task"
// under a guard timer, keying and dekeying, the modem's sync-word search and
// the assembly of received 16-bit words into 64-bit codewords. While the
// codeword interface is active the same operations go to it instead.
#pragma once

#include <cstdint>

#include "system/os_msg.h"
#include "system/os_task.h"

struct MPT_BurstBlock;

typedef void MPT_ModemDone(uint8_t result);

inline constexpr uint16_t MPT_MSG_MODEM_TX = 0x104D;     // to the "CP task"
inline constexpr uint16_t MPT_MSG_MODEM_RX_ON = 0x1058;  // to the "CP task"
inline constexpr uint16_t MPT_MSG_MODEM_OFF = 0x1059;    // to the "CP task"

// Error reports.
inline constexpr uint32_t MPT_ERR_TUNE_LATE = 191;            // completion after the guard expired (retried)
inline constexpr uint32_t MPT_ERR_TUNE_GUARD = 279;           // the guard expired once
inline constexpr uint32_t MPT_ERR_TUNE_PARK_POSTED = 293;     // completion already pending when parking
inline constexpr uint32_t MPT_ERR_TUNE_PARK_RUNNING = 299;    // a guard runs when parking

inline constexpr uint32_t MPT_TUNE_GUARD_MS = 200;
inline constexpr uint32_t MPT_TUNE_GUARD_LATE_MS = 400;
inline constexpr uint32_t MPT_MODEM_TX_MAX_WORDS = 202;

// MPT_MSG_MODEM_TX: a transmission of words, or a key change (no words),
// for the modem transmitter in the "CP task". Process-local, native layout.
struct MPT_ModemTxRequest {
    OS_Message header;             // length 428
    uint8_t slotTimed;             // header byte A: timed against the control channel's slot
    uint8_t dekeyAfter;            // header byte B: dekey when done (key change: 0 key, 1 dekey)
    OS_Fn32<MPT_ModemDone> done;   // completion, called in the "CP task" with the status bits
    uint16_t count;                // words (0 = key change)
    uint16_t words[MPT_MODEM_TX_MAX_WORDS];  // the bits, first bit in the most significant place
    uint32_t codewordTime;         // ms clock (low 32 bits) at the start of the last received codeword
};
static_assert(sizeof(MPT_ModemTxRequest) == 428);

// MPT_MSG_MODEM_RX_ON: the modem receive set-up {1500, sync word count, sync
// word 1, sync word 2 (word 1 when the count is 1), spare, 0x1333, 0x2000, 0,
// 1, 0}, handed to the audio routing as it is.
struct MPT_ModemRxOnMessage {
    OS_Message header;  // length 28
    uint16_t params[10];
};
static_assert(sizeof(MPT_ModemRxOnMessage) == 28);

// MPT_MSG_MODEM_WORD (0x1047): one word the modem received, with its level.
struct MPT_ModemWordMessage {
    OS_Message header;  // length 16
    uint16_t word;
    int16_t level;
    uint8_t flag;       // 0; otherwise the codeword started 8 ms (not 6 ms) before its last word
    uint8_t unused[3];
};
static_assert(sizeof(MPT_ModemWordMessage) == 16);

extern "C" {
void MPT_TuneChannel(uint16_t channel, uint8_t attribute);  // "MPT task"; returns when tuned
void MPT_TuneDone(void);                                    // "CP task": wakes the waiting tune
void MPT_SetTransmit(uint8_t on);                           // "MPT task": key or dekey
void MPT_TuneParkGuard(void);
void MPT_TuneResumeGuard(void);
void MPT_TuneStop(void);
// The guard timer's expiry (timer context).
void MPT_TuneGuardExpired(void);

void MPT_ModemStartSyncSearch(uint8_t mode, uint16_t word1, uint16_t word2);
void MPT_ModemStopSyncSearch(void);
void MPT_ModemReceiveWord(const OS_Message* msg);  // MPT_MSG_MODEM_WORD in the "MPT task"
// Sends the chain's bits (header bytes A and B), or a key change, to the
// modem transmitter as MPT_MSG_MODEM_TX: the chain flattened into words (the
// last word padded with zero bits; at most 202 words); the completion runs in
// the "CP task" with the status bits.
void MPT_ModemPostWords(uint8_t header1, uint8_t header2, MPT_BurstBlock* chain, MPT_ModemDone* done);
void MPT_ModemPostKey(uint8_t on, MPT_ModemDone* done);
void MPT_ModemRxOn(const OS_Message* msg);  // MPT_MSG_MODEM_RX_ON in the "CP task"

// Rows 20 and 21 of the stack's module reset table.
void MPT_TuneReset(void);
void MPT_ModemReset(void);

// Tests: the modem receive state (0 off, 1 searching, 2 assembling), the
// sync word count, and the time of the last assembled codeword.
uint32_t MPT_ModemRxStateForTest(void);
uint8_t MPT_ModemSyncCountForTest(void);
uint32_t MPT_ModemCodewordTimeForTest(void);
}
