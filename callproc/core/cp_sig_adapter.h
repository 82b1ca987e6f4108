// The "CP task"'s adapter between a client of the analog signalling channel
// (the FFSK link) and the signalling-channel owner. A claim registers the
// adapter's own eleven hooks with the owner and keeps the client's eleven
// slots; each hook tracks a small transmit/receive state, drives the modem
// path of the audio routing and forwards to the client's slot. The adapter
// also keeps a transmit buffer that it feeds to the modem four words at a
// time, reads the configured modem level and builds kind-2 transmit
// requests. Everything runs in the "CP task".
#pragma once

#include <cstdint>

#include "signalling/codeword/sig_owner.h"

inline constexpr uint32_t CP_SIG_TX_WORDS = 1024;       // the transmit buffer
inline constexpr uint32_t CP_SIG_TX_DATA_WORDS = 1022;  // data words after 0xAAAA and the option word
inline constexpr uint16_t CP_SIG_PREAMBLE = 0xAAAA;
inline constexpr uint8_t CP_SIG_PAD_BYTE = 0x55;
inline constexpr uint32_t CP_SIG_FEED_WORDS = 4;
inline constexpr uint16_t CP_SIG_DEFAULT_LEVEL = 10900;
inline constexpr uint16_t CP_MSG_TX_COMPLETION = 0x1008;

// Adapter states.
inline constexpr uint32_t CP_SIG_IDLE = 0;
inline constexpr uint32_t CP_SIG_RECEIVING = 1;
inline constexpr uint32_t CP_SIG_DATA_RECEIVED = 2;
inline constexpr uint32_t CP_SIG_TX_ARMED = 3;
inline constexpr uint32_t CP_SIG_TRANSMITTING = 5;
inline constexpr uint32_t CP_SIG_TX_DRAINED = 6;
inline constexpr uint32_t CP_SIG_TX_COMPLETE = 7;

typedef void CP_TxResultCallback(uint8_t result);
struct CP_TxRequestRecord;

// The transmit control as the signalling side uses it; tests put a
// recording table in its place.
struct CP_SigTxOps {
    // A completion slot with the PERS adapter's operations.
    uint8_t (*allocSlot)(uint8_t tag);
    void (*request)(const CP_TxRequestRecord* request, CP_TxResultCallback* callback, uint8_t argument);
    void (*reject)(uint8_t slot, uint32_t kind, uint32_t record_type, uint32_t activity_kind, uint8_t key_flag,
                   uint8_t report_tag, uint32_t mask);
    // The requester's transmission of this activity kind has ended.
    void (*activityEnded)(uint32_t kind, uint32_t now);
    // Tells the "PERS task" that the channel has an owner.
    void (*notifyOwner)(void);
};

// The modem path of the audio routing as the signalling side uses it; tests
// put a recording table in its place.
struct CP_SigModemOps {
    void (*setTxParams)(uint16_t mode, uint32_t count, const uint16_t* words);
    void (*enterTx)(void);
    uint32_t (*send)(uint16_t count, const uint16_t* words);
    void (*leaveTx)(void);
    void (*enterRx)(void);
    void (*off)(void);
    void (*rxDone)(void);
    void (*startClient4Output)(void);
    void (*startClient5Output)(void);
    uint16_t (*getOption)(void);
    void (*setOption)(uint16_t value);
    void (*setTones)(uint16_t mode, uint16_t first, uint16_t second);
    void (*setLevel)(uint16_t mode, uint16_t value);
    void (*setDefaultLevel)(uint16_t level);
};

extern "C" {
// Returns id when the claim is granted, 0 when it is refused, and the
// current owner's id (changing nothing) while the channel has an owner.
uint32_t CP_ClaimSignallingChannel(uint32_t id, const SIG_OwnerOps* client);

// ---- transmit buffer
// 0xAAAA, the modem option word, then (length + 1) / 2 data words (at most
// 1022); an odd length pads the last word's low byte with 0x55.
void CP_SigLoadTxBuffer(const uint8_t* data, uint32_t length);
void CP_SigStartTx(void);
void CP_SigTxDoneIfZero(uint32_t value);

// ---- small operations of the signalling path
// 0x1008 to the "CP task": word at body 0, tag at body byte 4, record type 2
// in bits 2..5 of body byte 5.
void CP_PostTxCompletion(uint32_t word, uint8_t tag);
// *out := configuration 0x3602, 10900 when the database is not loaded or
// the value is 0. Returns 0.
uint32_t CP_ReadSigParam3602(uint16_t* out);
// Transmit request {kind c, slot d, record type 2, activity kind 1, start
// delay a, hang time b, key flag e, route flag 0, report tag 0}.
void CP_TxRequestKind2(uint16_t a, uint16_t b, uint32_t c, uint8_t d, CP_TxResultCallback* callback, uint8_t e);
void CP_RequestAudioPath4(void);
void CP_RequestAudioPath5(void);

// ---- the hooks registered with the owner
void CP_SigFeedTx(void);
void CP_SigTxComplete(void);
void CP_SigRxData(uint16_t* words);
void CP_SigTxStart(void);
void CP_SigTxEnd(void);
void CP_SigHook6(void);
void CP_SigRxStart(void);
void CP_SigRxEnd(void);
void CP_SigHook9(void);
void CP_SigRxDone(void);

// ---- the modem path (null: the audio routing's own)
const CP_SigModemOps* CP_SigModem(void);
void CP_SigSetModemOps(const CP_SigModemOps* ops);

// ---- the transmit control (null: the real one)
const CP_SigTxOps* CP_SigTx(void);
void CP_SigSetTxOps(const CP_SigTxOps* ops);

// ---- the paced signalling of the trunked networks
// Takes *value as the signalling parameter; false (nothing taken) while the
// adapter is sending a buffer.
bool CP_SetSignalParameter(const uint16_t* value);
uint16_t CP_GetSignalParameter(void);  // 0 before any
// The audio preparation around DMR Tier III's paced items.
void CP_SignalAudioOn(void);
void CP_SignalAudioOff(void);
uint8_t CP_IsSignalAudioOn(void);
// An audio handle taken before the signalling audio set-up of an MPT1327
// transmission and released after it; the count of handles held.
void CP_TakeAudioHandle(void);
void CP_ReleaseAudioHandle(void);
uint32_t CP_AudioHandlesHeld(void);

// ---- state (tests and the console)
uint32_t CP_SigGetState(void);
// The loaded buffer (null when none), its length and next position.
const uint16_t* CP_SigGetTxBuffer(uint32_t* length, uint32_t* position);
void CP_SigAdapterResetForTest(void);

// Whether call processing takes `value` (a modem link's first channel value,
// parameter 0x15100) as a channel value of its own; the link then clears its
// channel values. Least form: which values call processing would take is
// given nowhere, so it takes none (false; the channel values stay). Each
// call is recorded in the stand-ins' call log.
bool CP_CheckSigChannelValue(uint32_t value);
}
