// The conventional DMR voice call tracker: follows the voice calls heard on
// the channel (voice LC and privacy headers from layer 2) and the radio's
// own transmissions, keeps the current call (group flag, destination,
// talker, priority), sets the channel activity, runs the hang time, gives
// the transmitter its talkback destination, starts and stops receive
// privacy and reports calls to the "PERS task" (events 14 and 15, the call
// report 0x0C37, the client's hooks).
// Everything runs in the "CP task".
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_ops.h"

// Call states (DMR_CallTrkState).
inline constexpr uint32_t DMR_TRK_IDLE = 0;
inline constexpr uint32_t DMR_TRK_OURS = 1;        // a call involving this radio
inline constexpr uint32_t DMR_TRK_OTHERS = 2;      // a call for others
inline constexpr uint32_t DMR_TRK_HANG_OURS = 3;   // hang after a call involving this radio
inline constexpr uint32_t DMR_TRK_HANG_OTHERS = 4; // hang after a call for others

// The record the call-start and call-update hooks receive.
struct DMR_CallRecord {
    uint16_t channel;  // channel identity; 0xFFFF without a channel record
    uint8_t group;
    uint32_t address;
    uint32_t priority;
};
// The transmit-status hook's record.
struct DMR_TxStatus {
    uint8_t failed;
    uint8_t ended;
};
typedef void DMR_CallRecordHook(const DMR_CallRecord* record);
typedef void DMR_TxStatusHook(const DMR_TxStatus* status);
typedef void DMR_CallStateHook(void);
typedef void DMR_TxRunningHook(void);

extern "C" {
void DMR_CallTrkInit(void);
// The session's end: the hang timer deleted, the call forgotten.
void DMR_CallTrkStop(void);
// The client record's eight words; words 1, 2, 3, 6 and 8 (counted from 1)
// are the call-start, call-update, transmit-status, call-state and
// transmit-running hooks.
void DMR_CallTrkSetClientHooks(const uint32_t words[8]);
// Layer 2's voice link-control handler (end flag, chain owned here,
// channel word, kind: 0 privacy header, 1 LC header, 2 terminator, 12
// embedded LC, 255 reception change).
void DMR_CallTrkVoiceHandler(uint32_t end, UTIL_Pbuf* chain, uint16_t channel_word, uint32_t kind);
void DMR_CallTrkOnLc(uint8_t end, uint32_t source, uint32_t destination, uint8_t group, uint32_t priority,
                     uint32_t kind);
void DMR_CallTrkPostEvents(uint32_t prev_state, uint32_t new_state, uint32_t destination, uint8_t group);
bool DMR_CallTrkIsOurs(uint8_t group, uint32_t address);

// ---- for the voice transmitter
// 1 with the talkback destination and its group flag, 0 none.
uint8_t DMR_CallTrkTalkback(uint32_t* destination, uint8_t* group);
void DMR_CallTrkOwnTxRecord(uint32_t source, uint32_t destination, uint8_t group);
void DMR_CallTrkClearOwnTx(void);
// State idle, the current call and the own-transmission record cleared,
// the hang timer deleted.
void DMR_CallTrkClearCall(void);
void DMR_CallTrkTxEvent(uint32_t type, uint8_t flag);
void DMR_CallTrkTxEnded(uint8_t force);
// Tx ended (1) unless the transmitter is busy.
void DMR_CallTrkTxEndedIfIdle(void);
uint32_t DMR_CallTrkGetTalker(void);
uint8_t DMR_CallTrkGetGroup(void);
uint32_t DMR_CallTrkGetDestination(void);
uint32_t DMR_CallTrkGetParty(void);
uint8_t DMR_CallTrkSetupAnswered(void);
uint8_t DMR_CallTrkInCall(void);  // state 1
uint8_t DMR_CallTrkInHang(void);  // state 3
uint32_t DMR_CallTrkGetState(void);
// The client's transmit-running hook, when installed.
void DMR_CallTrkCallTxRunningHook(void);
// The hang timer stopped while a call state is set.
void DMR_CallTrkStopHangInCall(void);
// The hang timer deleted unless a call is saved.
void DMR_CallTrkDeleteHangUnlessSaved(void);

// ---- talkback requests
void DMR_CallTrkPrepareTalkback(uint32_t destination, uint8_t answered);
// A 20-byte record (u32 destination in bytes 4-7, answered flag at byte 8)
// posted to the "CP task".
void DMR_CallTrkPostPrepare(const uint8_t* record);
void DMR_CallTrkStartTalkback(uint32_t destination);

void DMR_CallTrkSaveRestore(uint32_t restore);
void DMR_CallTrkEnd(uint8_t notify);
void DMR_CallTrkEndNotify(void);
void DMR_CallTrkOnHangTimer(void);
void DMR_CallTrkOnPrivacy(uint32_t direction, uint32_t accepted, uint32_t z1, uint32_t z2, uint32_t z3,
                          uint32_t z4);
void DMR_CallTrkOnSetupRequest(uint32_t event, uint32_t requester, uint32_t priority);

// ---- the session's queries
// The level a session event reports, passed on.
uint32_t DMR_CallTrkLevel(int16_t level);
// The channel was lost during a call: the tracked call ends; the value for
// the channel-lost hook.
uint32_t DMR_CallTrkOnLost(void);

// ---- tests
struct DMR_CallTrkStateForTest {
    uint32_t state;
    uint8_t group;
    uint32_t destination;
    uint32_t talker;
    uint32_t priority;
    uint32_t own_group;
    uint32_t own_destination;
    uint32_t own_source;
    uint32_t own_emergency;
    uint32_t party;
    uint8_t hang_running;
    uint32_t hang_ms;  // the hang timer's period while it runs
    uint8_t setup_answered;
    uint8_t talkback_mark;
    uint8_t saved;
};
void DMR_CallTrkGetStateForTest(DMR_CallTrkStateForTest* out);
void DMR_CallTrkResetForTest(void);
}
