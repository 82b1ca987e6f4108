// Requests and indications of the 0x1C00 family posted to the "PERS task",
// and the small state some of their builders keep: the group's callback
// table, the suppression of repeated requests, the call-event counter and
// the pending one-shot, the event monitor table of the serial command
// interface, the over-the-air job flag and store wipe, the registered-handler
// tables, the hex accumulator, the event-journal records and the battery
// report.
//
// Every request starts with the message head (`OS_Message`), then the node
// address block {destination node, destination sub-address, source node,
// source sub-address}, then the body. Body fields are big-endian, each at its
// natural alignment (u16 on 2, u32 and whole records on 4, bytes and texts on
// 1); the total length is rounded up to 4. A text (n) is a u8 length and an
// n-byte character field.
//
// Builders run in the caller's task and post a copy (stack-built) or hand over
// a heap message (`OS_ForwardMessage`). The event monitor table is changed
// and read only in the "CP task"; the over-the-air job flag's cache is taken
// under the scheduler lock; the store wipe runs in the "FS_CLIENT task"; the
// rest of the state belongs to the "PERS task" or to the builders' callers.
#pragma once

#include <cstdint>

#include "system/os_msg.h"

struct SIG_DialCapability;

// ---- message numbers

inline constexpr uint16_t PERS_MSG_RADIO_EVENT = 0x1C0F;
inline constexpr uint16_t PERS_MSG_1C11 = 0x1C11;
inline constexpr uint16_t PERS_MSG_1C12 = 0x1C12;
inline constexpr uint16_t PERS_MSG_CALL_RECORD = 0x1C13;
inline constexpr uint16_t PERS_MSG_PENDING_EVENT = 0x1C14;
inline constexpr uint16_t PERS_MSG_VALUES = 0x1C17;
inline constexpr uint16_t PERS_MSG_CHANNEL_PARTY = 0x1C18;
inline constexpr uint16_t PERS_MSG_1C1B = 0x1C1B;
inline constexpr uint16_t PERS_MSG_1C1C = 0x1C1C;
inline constexpr uint16_t PERS_MSG_1C1D = 0x1C1D;
inline constexpr uint16_t PERS_MSG_1C20 = 0x1C20;
inline constexpr uint16_t PERS_MSG_DELAYED_ACTION = 0x1C23;
inline constexpr uint16_t PERS_MSG_VALUE = 0x1C25;
inline constexpr uint16_t PERS_MSG_1C21 = 0x1C21;
inline constexpr uint16_t PERS_MSG_1C26 = 0x1C26;
inline constexpr uint16_t PERS_MSG_1C29 = 0x1C29;
inline constexpr uint16_t PERS_MSG_1C2A = 0x1C2A;
inline constexpr uint16_t PERS_MSG_1C2B = 0x1C2B;
inline constexpr uint16_t PERS_MSG_HANDLER_REPLY = 0x1C3D;
inline constexpr uint16_t PERS_MSG_HANDLER_RECORD = 0x1C3F;
inline constexpr uint16_t PERS_MSG_1C40 = 0x1C40;
inline constexpr uint16_t PERS_MSG_1C42 = 0x1C42;
inline constexpr uint16_t PERS_MSG_1C46 = 0x1C46;
inline constexpr uint16_t PERS_MSG_1C47 = 0x1C47;
inline constexpr uint16_t PERS_MSG_1C4A = 0x1C4A;
inline constexpr uint16_t PERS_MSG_1C4B = 0x1C4B;
inline constexpr uint16_t PERS_MSG_1C4C = 0x1C4C;
inline constexpr uint16_t PERS_MSG_RADIO_STATE = 0x1C65;
inline constexpr uint16_t PERS_MSG_1C6A = 0x1C6A;
inline constexpr uint16_t PERS_MSG_1C6B = 0x1C6B;
inline constexpr uint16_t PERS_MSG_1C6C = 0x1C6C;
inline constexpr uint16_t PERS_MSG_BATTERY = 0x1C6F;
inline constexpr uint16_t PERS_MSG_1C70 = 0x1C70;
inline constexpr uint16_t PERS_MSG_1C72 = 0x1C72;
inline constexpr uint16_t PERS_MSG_1C7B = 0x1C7B;
inline constexpr uint16_t PERS_MSG_1C7F = 0x1C7F;
inline constexpr uint16_t PERS_MSG_ANSWER = 0x1C80;
inline constexpr uint16_t PERS_MSG_1C81 = 0x1C81;
inline constexpr uint16_t PERS_MSG_1C82 = 0x1C82;
inline constexpr uint16_t PERS_MSG_1C83 = 0x1C83;
inline constexpr uint16_t PERS_MSG_CHANNEL_CLASS = 0x1C84;
inline constexpr uint16_t PERS_MSG_1C85 = 0x1C85;
inline constexpr uint16_t PERS_MSG_NOTICE = 0x1C86;
inline constexpr uint16_t PERS_MSG_1CC0 = 0x1CC0;
inline constexpr uint16_t PERS_MSG_1CCB = 0x1CCB;
inline constexpr uint16_t PERS_MSG_1CCE = 0x1CCE;
inline constexpr uint16_t PERS_MSG_MODE_ANSWER = 0x1C0B;
inline constexpr uint16_t PERS_MSG_1C0C = 0x1C0C;
inline constexpr uint16_t PERS_MSG_OTAP_START = 0x1D13;
inline constexpr uint16_t PERS_MSG_SYSTEM_SWITCH = 0x1D38;
inline constexpr uint16_t PERS_MSG_JOURNAL_CONTROL = 0x1D41;
inline constexpr uint16_t PERS_MSG_JOURNAL_ANSWER = 0x1D42;
// Output switching for the accessory outputs (not of the group's catalogue).
inline constexpr uint16_t PERS_MSG_OUTPUT_SWITCH = 0x1C9C;

// ---- layout

inline constexpr uint32_t PERS_REQUEST_HEAD_BYTES = 12;   // OS_Message + address block
inline constexpr uint32_t PERS_RECORD_88_BYTES = 88;
inline constexpr uint32_t PERS_RECORD_84_BYTES = 84;
inline constexpr uint32_t PERS_RECORD_56_BYTES = 56;
inline constexpr uint32_t PERS_RECORD_196_BYTES = 196;
inline constexpr uint32_t PERS_CALL_RECORD_BYTES = 616;  // the API's call record, as the API lays it out
inline constexpr uint32_t PERS_CALL_RECORD_COUNT_WORD = 8;  // index of the u32 that decides counting
inline constexpr uint32_t PERS_1C40_MAX_PAIRS = 11;
inline constexpr uint8_t PERS_PENDING_ID = 99;

// Node address block: destination node and sub-address, then the sender's.
struct PERS_NodeAddress {
    uint8_t node;
    uint8_t sub_address;
    uint8_t source_node;
    uint8_t source_sub_address;
};
static_assert(sizeof(PERS_NodeAddress) == 4);

// The head of every message of the group (the body follows at byte 12).
struct PERS_Request {
    OS_Message header;
    PERS_NodeAddress address;
};
static_assert(sizeof(PERS_Request) == PERS_REQUEST_HEAD_BYTES);

extern "C" {
// A zeroed heap request of the group: `length` bytes in all, storage kind
// heap-built, with its address block; the caller fills the body and
// forwards it to the "PERS task".
uint8_t* PERS_NewHeapRequest(uint32_t length, uint16_t number, PERS_NodeAddress address);
}

// 0x1C9C: switch an output code on or off; addressed to node 4, sub-address 2.
struct PERS_OutputSwitchMsg {
    OS_Message header;
    PERS_NodeAddress address;
    uint32_t one;   // 1
    uint32_t code;  // output code
    uint8_t on;     // 1 on, 0 off
    uint8_t pad[3];
    uint32_t three;  // 3
    uint32_t zero;
};
static_assert(sizeof(PERS_OutputSwitchMsg) == 32);

// A one-byte request (0x1C25 and others of that shape).
struct PERS_ValueMsg {
    OS_Message header;
    PERS_NodeAddress address;
    uint8_t value;
    uint8_t pad[3];
};
static_assert(sizeof(PERS_ValueMsg) == 16);

// The radio-event record of 0x1C0F.
struct PERS_RadioEvent {
    uint32_t kind;
    uint32_t sub_code;
    uint32_t value;
};

// The group's callbacks (kinds 0, 1, 2).
typedef uint8_t PERS_Callback1C(uint32_t argument, uint32_t zero);
struct PERS_Callbacks1C {
    PERS_Callback1C* kinds[3];
};

// Called once with the destination node when a pending event starts.
typedef void PERS_PendingHook(uint8_t node);

// Event monitor of the serial command interface.
inline constexpr uint32_t PERS_MONITOR_ENTRIES = 12;
inline constexpr uint16_t PERS_MONITOR_ALL = 15;
inline constexpr uint32_t PERS_MONITOR_DATA_BYTES = 27;
inline constexpr uint32_t PERS_ERR_MONITOR_INDEX = 1903;  // an index naming no entry (reported, ignored)
struct PERS_MonitorUpdate {
    uint16_t index;  // 0..11, or PERS_MONITOR_ALL
    uint16_t value;  // 1 on-events, 2 off-events
    uint16_t on;     // non-zero: switch on
};
struct PERS_MonitorEvent {
    uint32_t time_stamp;
    uint16_t sequence;
    uint8_t a;
    uint8_t index;
    uint8_t on;
    uint8_t b;
    uint16_t c;
    uint8_t length;  // 0 when the data was longer than 27 bytes
    uint8_t data[PERS_MONITOR_DATA_BYTES];
};
typedef void PERS_MonitorHook(const PERS_MonitorEvent* event);

// Registered-handler tables of the 0x1C3D and 0x1C3F requests.
typedef uint32_t PERS_RequestHandler(uint16_t a, const char* text, uint8_t code, uint8_t b, uint16_t c, uint16_t d,
                                     uint16_t e, uint8_t f, uint8_t node, uint8_t sub_address);
struct PERS_HandlerEntry {
    uint32_t key;
    uint32_t id;
    PERS_RequestHandler* handler;
    uint8_t record[PERS_RECORD_84_BYTES];
};

// Battery report: the monitor's record {u32 state, u32 class, u16, u8,
// u8 level, u8, u8} (big-endian, level at byte 11).
inline constexpr uint32_t PERS_BATTERY_RECORD_BYTES = 14;
typedef void PERS_BatteryLevelReader(uint8_t level);

// Request-lock bits by event type 26, 27, 28.
struct PERS_LockEvent {
    uint32_t on;
    uint32_t type;
};

// Hex accumulator capacity.
inline constexpr uint32_t PERS_HEX_BYTES = 160;
inline constexpr uint32_t PERS_HEX_TEXT_MAX = 360;

extern "C" {
// ---- builders of the catalogue (fields in the catalogue's order; node and
// sub-address first where the caller gives the destination)
void PERS_SendRadioEvent(uint8_t node, uint8_t sub_address, const PERS_RadioEvent* event, uint32_t word,
                         uint8_t arg);
void PERS_SendMsg1C11(uint8_t node, uint8_t sub_address, uint32_t a, uint32_t b, uint16_t c, uint16_t d);
void PERS_SendMsg1C12(uint8_t node, uint8_t sub_address, uint16_t value);
void PERS_SendCallRecord(uint8_t node, uint8_t sub_address, const uint8_t* call_record);
void PERS_SendMsg1C14(uint8_t node, uint8_t sub_address, uint8_t value);
void PERS_SendMsg1C17(uint8_t node, uint8_t sub_address, uint32_t a, uint32_t b, uint32_t c);
// text3: up to 3 characters; text31: up to 31 characters (either may be null).
void PERS_SendMsg1C18(uint32_t a, uint32_t b, uint16_t c, const uint8_t* record88, uint8_t d, uint8_t e, uint32_t f,
                      uint32_t g, uint32_t h, const char* text3, const char* text31, uint8_t i, uint8_t j, uint8_t k,
                      uint16_t l, uint8_t m, uint32_t n);
void PERS_SendMsg1C1B(const uint8_t* call_record);
void PERS_SendMsg1C1C(uint8_t node, uint8_t sub_address, const uint8_t* record88);
void PERS_SendMsg1C1D(uint8_t node, uint8_t sub_address, uint8_t value);
// Call text 0x1C20 (400 bytes) to node and sub-address: present at 16, the
// 88-byte block 1 at 20, the 184-byte block 2 at 108, the 88-byte block 3 at
// 292 (null blocks stay zero), result 380, text flag 381, a 384, b 388,
// kind 392, id 396.
void PERS_SendMsg1C20(uint32_t present, uint8_t result, uint8_t text_flag, const uint8_t* block1,
                      const uint8_t* block2, const uint8_t* block3, uint32_t a, uint8_t b, uint8_t node,
                      uint8_t sub_address, uint32_t kind, uint16_t id);
void PERS_SendMsg1C23(uint8_t node, uint8_t sub_address);
void PERS_SendMsg1C25(uint8_t value);
// Request 0x1C21 (104 bytes, own node and sub-address both ways): the flag
// byte, then the 88-byte party record.
void PERS_SendMsg1C21(const uint8_t* record88, uint8_t flag);
void PERS_SendMsg1C26(const uint8_t* record56);
void PERS_SendMsg1C29(uint8_t node, uint8_t sub_address, uint16_t a, uint8_t b, uint32_t c, uint8_t d, uint8_t e,
                      uint16_t f, uint8_t g, uint8_t h, uint32_t i, uint8_t j);
void PERS_SendMsg1C2A(void);
void PERS_SendMsg1C2B(const uint8_t* record196);
void PERS_ReplyHandler1C3D(uint8_t node, uint8_t sub_address, uint8_t code, uint32_t result);
void PERS_ReplyHandler1C3F(uint8_t a, uint8_t b, const uint8_t* record84);
// Up to 11 dial-capability records; pair i is record i's second word
// (method), then its first (type).
void PERS_SendMsg1C40(const SIG_DialCapability* records, uint32_t count);
void PERS_SendMsg1C42(uint32_t a, uint16_t b, const uint8_t* record1, const uint8_t* record2, const uint8_t* record3,
                      uint8_t c, uint32_t d, uint8_t e);
// Dropped when equal to the last one sent, unless forced; every sent one is kept.
void PERS_SendMsg1C46(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint32_t e, uint16_t f, const char* text11,
                      const char* text32a, const char* text32b, const char* text15a, const char* text15b, uint16_t g,
                      uint16_t h, uint16_t i, uint16_t j, uint8_t k, uint8_t l, uint16_t m, uint8_t force);
// Body: kind, value, text kind, text (128), second text (14; null leaves
// its length byte 0), row, last; addressed to node and sub-address.
void PERS_SendMsg1C47(uint32_t kind, uint32_t value, const char* text, uint8_t text_kind, uint8_t node,
                      uint8_t sub_address, const char* second_text, uint16_t row, uint8_t last);
void PERS_SendMsg1C4A(uint32_t value);
void PERS_SendMsg1C4B(uint32_t value);
void PERS_SendMsg1C4C(uint8_t node, uint8_t sub_address, uint16_t a, uint32_t b, uint32_t c, uint8_t d);
void PERS_PostRadioState1C65(uint32_t state);
void PERS_SendMsg1C6A(uint8_t node, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint8_t f, uint8_t g);
// mode: 3 stays 3, 4 is sent as 1, anything else as 0.
void PERS_SendMsg1C6B(uint32_t mode, uint8_t a, uint32_t b, uint32_t system_type);
// The mode is sent as given, to node `node` sub-address 8, from own node sub-address 4.
void PERS_SendMsg1C6BFrom(uint8_t node, uint32_t mode, uint8_t a, uint32_t b, uint32_t system_type);
void PERS_SendMsg1C6C(uint8_t node);
void PERS_SendMsg1C70(uint8_t node, uint8_t sub_address, uint32_t a, uint32_t b, uint8_t c, uint32_t d);
void PERS_SendMsg1C72(uint8_t a, uint32_t b, uint8_t c);
void PERS_SendMsg1C7B(uint8_t node, uint8_t sub_address, uint16_t value);
// record: text from its second byte (up to 45 characters), its thirteenth
// word (big-endian, bytes 48..51) after the text.
void PERS_SendMsg1C7F(uint8_t node, uint8_t sub_address, uint16_t a, uint8_t b, const uint8_t* record, uint8_t c,
                      uint8_t d, uint8_t e, uint8_t f, uint8_t g);
void PERS_SendMsg1C80(uint8_t node, uint8_t sub_address, uint32_t value, uint8_t kind, uint32_t c, uint32_t d);
// 0 -> 0; 2, 6, 13 -> 2; other codes 1 (the kind value of a 0x1C80 answer).
uint32_t PERS_MapCallKind(uint32_t code);
void PERS_SendMsg1C81(uint8_t node, uint8_t sub_address, uint8_t a, uint8_t b, const uint8_t* record88);
void PERS_SendMsg1C82(uint32_t value, uint32_t a, uint16_t b, uint8_t c, uint32_t d, const uint8_t* record88,
                      uint16_t e, uint32_t f, uint8_t g, uint8_t h, const char* text51);
// hook: the group's hook value (0 without hook); journal: journal enabled.
void PERS_SendMsg1C83(uint32_t a, uint32_t b, uint8_t c, uint8_t d, uint16_t e, const char* text11, uint16_t f,
                      uint8_t g, uint8_t h, uint32_t hook, uint8_t journal, uint8_t i);
// Dropped when equal to the last one sent, unless forced (a forced one is not kept).
void PERS_SendMsg1C84(uint16_t channel, uint32_t cls, uint32_t capability, uint32_t zero, uint8_t a, uint8_t b,
                      uint8_t force);
void PERS_SendMsg1C85(void);
void PERS_SendMsg1C86(uint32_t value, uint32_t word);
void PERS_SendMsg1CC0(uint8_t node, uint8_t sub_address, uint8_t a, uint32_t b);
void PERS_SendMsg1CCB(uint32_t value, uint32_t kind);
void PERS_SendMsg1CCE(uint32_t flags);
void PERS_SendMsg1C0B(uint8_t node, uint8_t sub_address, uint32_t w1, uint32_t w2, uint32_t w3);
void PERS_SendMsg1C0C(uint32_t value);
// Posts only while an over-the-air job is pending, then wipes the store.
void PERS_SendMsg1D13(void);
// Switch the system type (kind) and restart.
void PERS_SendMsg1D38(uint32_t kind, uint16_t value, uint8_t flag);
// Not of the group's catalogue: output switching (node 4, sub-address 2).
void PERS_SendMsg1C9C(uint32_t code, uint8_t on);

// ---- own-addressed forms
void PERS_SendCallRecordOwn(const uint8_t* call_record);
// The radio event with word 0 and argument 0.
void PERS_SendRadioEventOwn(uint32_t kind, uint32_t sub_code, uint32_t value);
void PERS_SendMsg1C1DOwn(uint8_t value);

// ---- callbacks, pending one-shot, call-event counter
void PERS_SetCallbacks1C(const PERS_Callbacks1C* callbacks);
// 1 when the installed callback of the kind ran, else 0; kind 1 answers the
// inverted one-shot flag instead.
uint8_t PERS_InvokeCallback1C(uint32_t kind, uint32_t argument, uint32_t zero);
void PERS_SetPendingHook(PERS_PendingHook* hook);
uint8_t PERS_IsPending(uint32_t id, uint8_t* out);
uint8_t PERS_TakePendingFlag(uint32_t id, uint8_t* out);
void PERS_CountCallEvent(void);
uint16_t PERS_GetCallEventCount(uint8_t reset);
uint32_t PERS_FilterClass(uint32_t value);

// ---- event monitor
void PERS_SetMonitorHook(PERS_MonitorHook* hook);
void PERS_PostMonitorUpdate(const PERS_MonitorUpdate* update);
void PERS_PostMonitorHook(PERS_MonitorHook* hook);
void PERS_ReportMonitorEvent(uint8_t a, uint32_t index, uint8_t on, uint8_t b, uint16_t c, uint32_t length,
                             const uint8_t* data);

// ---- over-the-air jobs
uint8_t PERS_IsOtapJobPending(void);
void PERS_WipeOtapStore(void);
// Drops the cached job-pending value (read anew at the next query); the
// over-the-air programming's store wipe finish calls it.
void PERS_ClearOtapStartBlocked(void);

// ---- registered-handler tables
void PERS_HandleRequest1C3D(const OS_Message* request, const PERS_HandlerEntry* table, uint32_t count);
void PERS_ReplyHandler1C3DNoResult(uint32_t value, uint8_t node, uint8_t sub_address);
void PERS_HandleRequest1C3F(const PERS_HandlerEntry* table, uint32_t count, uint32_t key, uint8_t a, uint8_t force);

// ---- hex accumulator
uint8_t PERS_AppendHexText(const char* text);
void PERS_ClearHexText(void);
// The accumulated bytes; returns the count.
uint32_t PERS_GetHexText(const uint8_t** bytes);

// ---- event journal
void PERS_JournalKeyEvent(uint32_t key, uint32_t action);
void PERS_JournalKeyMarker(const OS_Message* msg);
void PERS_JournalTestRecord(uint8_t a, uint8_t b, uint8_t c);
void PERS_RecordCallNumber(int16_t number, const char* text);
void PERS_HandleJournalControl(const OS_Message* msg);

// ---- battery report
// Battery monitor listener (any task): posts the record to the "PERS task".
void PERS_OnBatteryRecord(const uint8_t* record);
void PERS_EnableBatteryReports(void);
void PERS_PostBatteryLevelQuery(PERS_BatteryLevelReader* reader);
uint8_t PERS_GetBatteryLevel(void);

// ---- request-lock bits
void PERS_PostLockEvent(const PERS_LockEvent* event);
uint8_t PERS_GetLockBits(void);
void PERS_ClearLockBits(void);

// ---- tests
// The monitor table's entry (0 for an index out of range) and the hook.
uint16_t PERS_GetMonitorEntryForTest(uint32_t index);
PERS_MonitorHook* PERS_GetMonitorHookForTest(void);
// The journal's configured level as if read from the configuration.
void PERS_SetJournalLevelForTest(uint8_t level);
void PERS_RequestsResetForTest(void);
}
