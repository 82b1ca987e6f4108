// MPT1327 channel operations and channel lending, in the "CP task": the
// table of MPT channel operations that call processing calls to describe,
// measure and watch the channel the stack tunes to, and the lending of the
// shared signalling channel to another user while MPT1327 runs.
//
// Tuning: the "MPT task" posts its tune request (MPT_PostTuneRequest); the
// "CP task" keeps channel, attribute and flag and registers the operations
// with the radio-user adapter. The transceiver controller then asks for the
// channel record (create), starts the run (measuring: the first level report
// goes to the "MPT task" as MPT_MSG_CHANNEL_STATE and wakes the tune), closes
// it (the RF-state watch starts), stops it and releases it (the record is
// freed). A tune request that comes while the run before it is still being
// opened (its level report already woke the tune) waits until that run is
// applied, then registers.
//
// Lending: 0x185A from the application asks the "MPT task" to lend the
// channel; it stops receiving, blocks on the lending semaphore (at most 6 s
// are supervised by the lending timer) until 0x185B gives the channel back,
// then claims it again and resumes. Each step is told to the "PERS task" as
// MPT_EVT_LEND_STATUS.
#pragma once

#include <cstdint>

#include "callproc/transmit/tx_user.h"

struct OS_Message;

inline constexpr uint16_t MPT_MSG_LEND_RESULT = 0x1049;  // to the "CP task"
inline constexpr uint16_t MPT_EVT_LEND_STATUS = 0x0C39;  // event to the "PERS task"
inline constexpr uint16_t MPT_EVT_LEND_TIMEOUT = 0x105F;  // event to the "CP task"
inline constexpr uint32_t MPT_LEND_SUPERVISION_MS = 6000;

// Lending status values (MPT_EVT_LEND_STATUS).
inline constexpr uint8_t MPT_LEND_LENT = 1;
inline constexpr uint8_t MPT_LEND_RESUMED = 2;
inline constexpr uint8_t MPT_LEND_ALREADY_LENT = 3;
inline constexpr uint8_t MPT_LEND_ALREADY_RETURNED = 4;
inline constexpr uint8_t MPT_LEND_REFUSED = 5;

// Measurement kinds of MPT_MSG_CHANNEL_STATE.
inline constexpr uint32_t MPT_CHAN_CARRIER = 1;
inline constexpr uint32_t MPT_CHAN_NO_CARRIER = 2;
inline constexpr int16_t MPT_CHAN_LEVEL_UNREADABLE = -120;

// Error report codes.
inline constexpr uint32_t MPT_ERR_NO_CHANNEL_ENTRY = 93;
inline constexpr uint32_t MPT_ERR_CHAN_OPS_TAKEN = 134;
inline constexpr uint32_t MPT_ERR_LEND_RESULT = 153;
inline constexpr uint32_t MPT_ERR_NO_RECORD = 202;

// The parameter block of a channel record (56 bytes).
struct MPT_ChanParams {
    uint8_t valid;        // the entry word is not 0
    uint8_t zero;
    uint32_t entry_word;
    uint32_t entry_flags;  // the channel entry's flag
    uint16_t field_3606;   // configuration field 0x3606 (database 0)
    uint16_t count;        // 20
    uint8_t rest[40];
};
static_assert(sizeof(MPT_ChanParams) == 56);

// The channel record the MPT channel operations build for call processing:
// the radio-user adapter's operating record, then the MPT fields.
//
// How the record's fields land in the operating record:
//   descriptor: kind 0; bandwidth = the channel-entry word (0 when the
//     second frequency equals the first); value 0; receive frequency = the
//     channel's first frequency; spur flag = the first frequency lies on the
//     raster; second flag = channel-table extra byte 0; transmit part
//     present; transmit frequency = the second frequency; power level = the
//     channel attribute; the rest 0.
//   settings, in the adapter's field order: audio value 1; first audio flag
//     = extra byte 4; second audio flag = the parameter block's first byte;
//     gain = extra byte 2; alternative gain = extra byte 3; receive-mode
//     selector = extra byte 1; audio option = the network's flag 100864;
//     route option 0.
//   the RF state tracker's input = the channel result record initialised
//     for the attribute; own step operations = the record's seven
//     operations; self pointer = the record.
struct MPT_ChanRecord {
    CP_TxOperatingRecord base;
    uint16_t channel;
    uint8_t personality_value;  // the personality's spare byte
    MPT_ChanParams params;
};

extern "C" {
// The tune request of the "MPT task" (a call-message to the "CP task").
void MPT_PostTuneRequest(uint16_t channel, uint8_t attribute);
// Its "CP task" side: keeps channel, attribute and flag and registers the
// MPT channel operations (report 134 when refused); while the run the last
// registration opened is not yet applied, the request waits for it.
void MPT_ChanRegister(uint16_t channel, uint8_t attribute, uint8_t flag);
// Message 0x1000 in MPT1327 operation ("CP task").
void MPT_ChanOnCpEvent1000(const OS_Message* msg);
void MPT_ChanStopListening(void);
uint32_t MPT_IsLent(void);
void MPT_LendChannel(const OS_Message* msg);  // MPT_MSG_LEND_REQUEST in the "MPT task"
void MPT_OnLendRequest(const OS_Message* msg);  // 0x185A in the "CP task"
void MPT_OnLendReturn(const OS_Message* msg);   // 0x185B
void MPT_OnLendResult(uint8_t value);           // MPT_MSG_LEND_RESULT
void MPT_LendStop(void);
// Rows 18 and 19 of the stack's module reset table.
void MPT_ChanReset(void);
void MPT_LendReset(void);

// The MPT channel operations, in the adapter's slot order (query, create,
// started, closed, stop, released).
extern const CP_RadioUserOps MPT_ChanOps;
// The operations carried in the channel record (the transmitter machine's
// seven steps).
extern const CP_TxUserOps MPT_ChanRecordOps;

uint8_t MPT_ChanOpGetFlag(uint32_t one);
CP_TxOperatingRecord* MPT_ChanBuildRecord(void);
void MPT_ChanStartMeasuring(CP_TxOperatingRecord* owner);
void MPT_ChanWatchRf(CP_TxOperatingRecord* owner);
uint8_t MPT_ChanStopMeasuring(CP_TxOperatingRecord* owner, IOTXRX_ClientDone* done);
void MPT_ChanFreeRecord(CP_TxOperatingRecord* owner);
// One report per measurement: kind 1 carrier, 2 none (0 is a fatal stop).
void MPT_ChanReportLevel(uint32_t kind, int16_t level);

// ---- tests
struct MPT_ChanInfo {
    uint16_t channel;
    uint8_t attribute;
    uint8_t measuring;
    uint8_t level_listeners;
    uint8_t context_listeners;
    uint8_t tune_flag;
};
MPT_ChanInfo MPT_ChanGetInfoForTest(void);
}
