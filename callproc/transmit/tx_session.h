// Transmit activity records and the transmit session. A keyed transmitter
// request is followed by one of four activity records until it ends: each
// record runs a start delay before the requester's layer is told to start
// and a hang time after the requester reports the end. Together the records
// form the session, which keys the transmitter (through the on/off machine)
// when the first activity arrives and releases it when the last one has
// ended and the hold-off of the kinds that ran has passed. Everything runs
// in the "CP task"; timers and the deferred hold-off call only post back.
#pragma once

#include <cstdint>

struct OS_Message;
struct CP_TxRequestRecord;

// One activity record (one per record type 1..4), fields in order.
struct CP_TxActivityRecord {
    uint32_t activity_kind;  // 0..15
    uint32_t request_kind;   // 16 = none
    uint32_t slot;           // completion-registry slot; 6 after a reset
    uint32_t record_type;    // 1..4
    uint8_t active;
    uint8_t hold;            // record 2 only: set and cleared by the trunking core
    uint8_t reserved;        // always 0
    uint8_t start_pending;
    uint8_t key_flag;
    uint8_t route_flag;
    uint8_t report_tag;
    uint16_t start_delay;    // ms (s for record 3)
    uint16_t hang_time;      // ms
};

// Hold-off after the end of each activity kind, ms.
inline constexpr uint32_t CP_TxHoldOffMs[16] = {8000, 2000, 2000, 8000, 8000, 8000, 8000, 8000,
                                                8000, 8000, 8000, 8000, 8000, 1500, 8000, 0};

enum CP_TxSessionState : uint32_t {
    CP_TXS_IDLE = 0,
    CP_TXS_STARTING = 1,
    CP_TXS_KEYED = 2,
    CP_TXS_RUNNING = 3,
    CP_TXS_ABORTING = 4,
    CP_TXS_ENDING = 5,
    CP_TXS_ENDING_PENDING = 6,
};

// Messages of the session in the "CP task".
inline constexpr uint16_t CP_TX_MSG_START_DUE = 0x1003;   // u8 record type
inline constexpr uint16_t CP_TX_MSG_HANG_OVER = 0x1004;   // u8 record type
inline constexpr uint16_t CP_TX_MSG_TX_OFF = 0x1005;
inline constexpr uint16_t CP_TX_MSG_PATH_B_REQUEST = 0x1006;
inline constexpr uint16_t CP_TX_MSG_PATH_B_STOP = 0x1007;

// Error report codes.
inline constexpr uint32_t CP_TXS_ERR_HOLDOFF_UNDERFLOW = 4888;
inline constexpr uint32_t CP_TXS_ERR_PATH_B_MODE = 4958;

// DSP messages of the session.
inline constexpr uint32_t CP_TX_DSP_PANEL = 94;
inline constexpr uint32_t CP_TX_DSP_START = 95;
inline constexpr uint32_t CP_TX_DSP_TONE_MODULE = 61;

// Configuration fields read by the session.
inline constexpr uint32_t CP_TX_PARAM_TX_ENTRY = 0x011523;    // a channel entry's front-end setting index
inline constexpr uint32_t CP_TX_PARAM_TX_SETTING = 0x013503;  // the front end's transmit settings
inline constexpr uint32_t CP_TX_PARAM_ROUTE_OPTION = 0x011507;

typedef void CP_TxHookFunction(void);

extern "C" {
// ---- start-up (from the listener's init)
void CP_TxSessionInit(void);
void CP_TxResetRecord(uint32_t type);

// ---- from the access requests
void CP_TxStoreActivity(const CP_TxRequestRecord* request);
void CP_TxSessionKick(void);
uint8_t CP_TxSessionBusy(void);
void CP_TxAbortSession(void);  // acts only while the session starts or runs
void CP_TxStopRecord2Now(void);
// The transmitter's user dekeys now: when no activity is left, the session
// ends without waiting for the hold-off of the activities that ended.
void CP_TxReleaseNow(void);
void CP_TxStopRecord3Now(void);
void CP_TxEndRecord1(void);
void CP_TxEndRecord2(void);
void CP_TxEndRecord3(void);
void CP_TxEndRecord4(void);
// Record of this type active (or reserved): a new transmission cannot use it.
uint8_t CP_TxRecordBusy(uint32_t type);
// Record 4 active or record 2's hold flag set.
uint8_t CP_TxRouteAKeep(void);

// ---- from the requesters' layers
// The transmission of `kind` ended; now = 1 ends its record at once, 0
// lets the hang time run first.
void CP_TxActivityEvent(uint32_t kind, uint32_t now);

// ---- from the radio-user adapter and the machine
void CP_TxSessionKeyed(void);
void CP_TxSessionOnMessage(const OS_Message* msg);  // 0x1003 .. 0x1007

// The transmit control's option word; the MPT1327 transmitter clears it when
// it claims the signalling channel.
extern uint32_t CP_TxControlOptionWord;

// ---- hooks
void CP_SetTxHook(CP_TxHookFunction* keyed_hook, CP_TxHookFunction* kind2_start_hook);
void CP_SetTxSessionStartHook(CP_TxHookFunction* hook);
void CP_SetTxModeHooks(CP_TxHookFunction* key_hook, CP_TxHookFunction* release_hook);
void CP_PostTxHookValue(CP_TxHookFunction* hook);  // posts; null removes it
void CP_TxCallLinkHook(void);                      // the listener, condition 0 on
void CP_PostTxRecord2Hold(uint8_t flag);            // posts

// ---- transmit claim
void CP_TxSetClaim(uint32_t on);
void CP_PostTxClaim(uint32_t on);

// ---- path B of the two-path audio module
void CP_TxRequestByMode(void);
// The same request for an explicit path type: 1 asks for a transmission of
// activity type 11, 2 (and only 2) for type 12. The argument is not used.
void CP_TxRequestByType(uint32_t type, uint32_t argument);
void CP_TxPathBEnded(uint32_t mode);

// ---- inspection and tests
const CP_TxActivityRecord* CP_TxGetRecord(uint32_t type);  // null outside 1..4
uint32_t CP_TxGetSessionState(void);
struct CP_TxSessionInfo {
    uint32_t state;
    uint64_t deadline_ms;  // 0 = none
    uint32_t outstanding;
    uint8_t release_armed, holdoff_passed, abort, path_b_paused, setting_applied;
    uint8_t claim;  // 0xFF = none
};
void CP_TxGetSessionInfoForTest(CP_TxSessionInfo* out);
void CP_TxSessionResetForTest(void);
}
