// Trunked paced signalling: during a trunked call the protocols send a
// sequence of signalling items (dial characters) timed by the paced sender;
// this block takes the transmitter and the audio path from call processing
// and starts and stops the DSP pattern of each item, and reports the end of
// the sequence to the requester. Enabled per network by the configuration.
//
// Everything runs in the "CP task". Under MPT1327 the sender's timer events
// go to the "MPT task" (the owner named when it is armed), which hands them
// back to the "CP task" as call-messages, as it does with the requests 0x102F
// and 0x1030; the MPT1327 layer reaches pause, release and resume through
// the Post* forms.
#pragma once

#include <cstdint>

#include "radio_hw/signal_sender.h"
#include "system/os_msg.h"

inline constexpr uint16_t TRK_MSG_SIGNAL_ITEM = 0x102F;  // a request (TRK_SignalRequest)
inline constexpr uint16_t TRK_MSG_SIGNAL_END = 0x1030;   // event: the end marker

inline constexpr uint32_t TRK_ERR_SIGNAL_TX_REFUSED = 493;
inline constexpr uint32_t TRK_ERR_SIGNAL_PATTERN_REFUSED = 523;

inline constexpr uint32_t TRK_SIGNAL_PATTERN_INITIAL = 16;
inline constexpr uint32_t TRK_SIGNAL_TX_KIND = 13;       // the transmitter request's kind
inline constexpr uint32_t TRK_SIGNAL_TX_RECORD = 2;      // its activity record
inline constexpr uint32_t TRK_SIGNAL_TX_ACTIVITY = 10;   // its activity kind
inline constexpr uint32_t TRK_SIGNAL_PATTERN_MODE = 2;   // CP_StartDspPattern's value

// What the source callback answers: a first word of 0 means "do not start".
struct TRK_SignalWords {
    uint32_t first;
    uint32_t second;
};
typedef TRK_SignalWords TRK_SignalSource(void);
// Told the end of the sequence (MPT1327: the protocol id 1).
typedef void TRK_SignalEndCallback(uint32_t word);
// A pause continuation: called with 0; its answer is the pause's answer
// when it runs at once.
typedef uint32_t TRK_SignalContinuation(uint32_t word);

// The 20-byte request of message 0x102F: the item (a dial character, see
// IOTXRX_QueueSignalItem) and the two callbacks as 32-bit code addresses.
struct TRK_SignalRequest {
    OS_Message header;  // length 20, number 0x102F
    int8_t item;        // byte 8
    uint8_t unused[3];
    uint32_t source;    // byte 12: TRK_SignalSource*, 0 = none
    uint32_t end;       // byte 16: TRK_SignalEndCallback*, 0 = none
};
static_assert(sizeof(TRK_SignalRequest) == 20);

// The block (cleared by TRK_ClearPacedSignalling).
struct TRK_PacedSignalling {
    uint8_t enabled;
    uint8_t pause_pending;
    uint8_t active;
    uint32_t pattern;
    // In the order given to the sender: initial, short, long, gap, end.
    uint16_t durations[5];
    uint8_t route_flag;  // items take audio route A
    TRK_SignalEndCallback* end;
    TRK_SignalSource* source;
};

extern "C" {
// The operations handed to the paced sender: item start, item stop,
// sequence end.
extern const IOTXRX_SignalOps TRK_SignalOps;

// At each network load: reads the network's paced-signalling row and hands
// the database-0 value 0x003604 to call processing when the feature is
// enabled (fatal when it cannot be read or is refused).
void TRK_InitPacedSignalling(void);
// Clears the block (an entry of the MPT1327 module reset).
void TRK_ClearPacedSignalling(void);

// Fills a request message (the requesters' builder).
void TRK_BuildSignalRequest(TRK_SignalRequest* out, char item, TRK_SignalSource* source,
                            TRK_SignalEndCallback* end);

// ---- "CP task"
void TRK_SignalQueueItem(const TRK_SignalRequest* request);
void TRK_SignalQueueEnd(uint32_t value);
uint8_t TRK_IsSignallingActive(void);
// The continuation runs in the "CP task": after the current item when the
// block is active (answer 0), otherwise at once with 0 (its answer).
uint32_t TRK_SignalPause(TRK_SignalContinuation* continuation);
void TRK_SignalResume(void);
void TRK_ReleasePendingBlock(uint32_t value);
void TRK_SignalStart(uint8_t arm);
void TRK_SignalBeginItem(uint32_t pattern);
void TRK_SignalTxStarted(uint8_t ok);
void TRK_SignalStop(uint32_t pattern);
void TRK_SignalEnd(void);
uint32_t TRK_SignalIdentity(uint32_t word);

// ---- posted forms, for the "MPT task"
// The pause's continuation is posted back to the "MPT task" when it runs.
void TRK_PostSignalPause(TRK_SignalContinuation* continuation);
void TRK_PostSignalResume(void);
void TRK_PostReleasePendingBlock(uint32_t value);
// Any task: posts to the "CP task" the check of the block: when it is
// enabled and still active there, the DMR Tier III audio of the items is
// switched off and the block made inactive (a payload channel was left
// while a sequence ran).
void TRK_PostPendingBlockCheck(void);
// The "MPT task"'s hand-over of the requests 0x102F and 0x1030 (the copy of
// the 20 bytes) and of the sender's timer events 0x1054..0x1057.
void TRK_PostSignalQueueItem(const TRK_SignalRequest* request);
void TRK_PostSignalQueueEnd(uint32_t value);
void TRK_PostSignalEvent(uint16_t number);

const TRK_PacedSignalling* TRK_GetPacedSignalling(void);
}
