// Call-processing requests of the radio data services, built in the "PERS
// task": the four requests that wait for the channel (0x1804, 0x1809, 0x180A,
// 0x180B) handed to the request-slot service, the RF activity flag driven by
// 0x0C33 / 0x0C34, and the selection of a channel row through call
// processing (0x2800) or of a group record row (0x1CA9).
#pragma once

#include <cstdint>

struct OS_Message;
struct PERS_SlotClient;

inline constexpr uint16_t RDS_MSG_CHANNEL_REQUEST = 0x2800;
inline constexpr uint16_t RDS_MSG_SELECTION_REQUEST = 0x1CA9;
inline constexpr uint16_t RDS_CHANNEL_REQUEST_LENGTH = 20;
inline constexpr uint16_t RDS_SELECTION_REQUEST_LENGTH = 20;

inline constexpr uint16_t RDS_MSG_CP_REQUEST_1804 = 0x1804;
inline constexpr uint16_t RDS_MSG_CP_REQUEST_1809 = 0x1809;
inline constexpr uint16_t RDS_MSG_SHORT_DATA = 0x180A;
inline constexpr uint16_t RDS_MSG_CP_REQUEST_180B = 0x180B;
inline constexpr uint32_t RDS_CP_HEADER_BYTES = 16;
inline constexpr uint32_t RDS_SHORT_DATA_PAYLOAD_BYTES = 40;
inline constexpr uint32_t RDS_SHORT_DATA_BYTES = RDS_CP_HEADER_BYTES + RDS_SHORT_DATA_PAYLOAD_BYTES;  // 56
inline constexpr uint32_t RDS_CP_KEY_OFFSET = 8;  // bytes 8..15: the key the slot keeps

inline constexpr uint16_t RDS_EVT_RF_ACTIVE = 0x2C36;
inline constexpr uint16_t RDS_EVT_CHANNEL_FREE = 0x2C37;
inline constexpr uint32_t RDS_ERR_KEY_IN_BOTH_TABLES = 104;

// The first 16 bytes of each of the four requests: the native message
// header, then the key (value, slot, flags) big-endian.
struct RDS_CpRequestHeader {
    uint16_t length;
    uint16_t number;
    uint32_t storage_kind;  // 126
    uint32_t value;         // the caller's word, passed through
    uint8_t slot;
    uint8_t flag_a;  // flags byte bit 7
    uint8_t flag_b;  // flags byte bit 6
    uint8_t kind;    // flags byte bits 2..5
};

// The five outcomes a sender hears (the request-slot callbacks translated
// by the senders): accepted, refused, sent, failed, ended; each one word.
struct RDS_ResultCallbacks {
    void (*accepted)(uint32_t value);
    void (*refused)(uint32_t code);
    void (*sent)(uint32_t value);
    void (*failed)(uint32_t code);
    void (*ended)(uint32_t value);
};

// The five request-slot callbacks a request's owner gives (slot order):
// accepted, failed with the reply's flags, sent, final failure with flags,
// released. `user` is the owner's word given at the post.
struct RDS_SlotReplies {
    void (*accepted)(uint8_t slot, uint32_t user);
    void (*failed)(uint8_t slot, uint32_t user, uint32_t flags);
    void (*sent)(uint8_t slot, uint32_t user);
    void (*final_failure)(uint8_t slot, uint32_t user, uint32_t flags);
    void (*released)(uint8_t slot, uint32_t user);
};

extern "C" {
// ---- header codec
void RDS_EncodeCpRequestHeader(const RDS_CpRequestHeader* header, uint8_t* out);
void RDS_DecodeCpRequestHeader(const uint8_t* in, RDS_CpRequestHeader* header);
// The kind of a 0x180A payload: 3 when its first u32 is 1, else 2.
uint8_t RDS_ShortDataKind(const uint8_t* payload40);

// ---- requests (each returns the slot index 0..4; the slot service owns
// the message from here; all five slots taken is a fatal stop)
void RDS_InitCpRequests(void);
uint8_t RDS_PostCpRequest1804(uint32_t user, const RDS_SlotReplies* replies, uint8_t flag_a, uint8_t flag_b,
                              uint32_t value);
uint8_t RDS_PostCpRequest1809(uint32_t user, const RDS_SlotReplies* replies, uint8_t flag_a,
                              const uint8_t* payload24, uint32_t value, uint8_t flag_b);
uint8_t RDS_PostShortData180A(uint32_t user, const RDS_SlotReplies* replies, uint8_t flag_a,
                              const uint8_t* payload40, uint32_t value, uint8_t flag_b);
uint8_t RDS_PostCpRequest180B(uint32_t user, const RDS_SlotReplies* replies, uint8_t flag_a,
                              const uint8_t* payload20, uint32_t value, uint8_t flag_b);
// Posts event 0x2C37 to the "PERS task".
void RDS_PostChannelFreeEvent(void);

// ---- the request-slot service's client operations (RDS_CpRequestOps,
// installed by RDS_InitCpRequests)
// May a request go now: call processing's channel access (0 now -> send,
// pending -> hold until RDS_ReqSlotResume, busy -> hold and mark busy).
uint32_t RDS_ReqSlotQuery(void);
void RDS_ReqSlotIdle(uint32_t arg);
// Call processing's context check, then the channel-free event as the
// serial command interface's deferred action.
void RDS_ReqSlotBusy(void);
uint32_t RDS_ReqSlotChannelFlag(void);
// Call processing's access result: 0 sends the held requests, any other
// cancels them (each slot answered with 0x141E).
void RDS_ReqSlotResume(uint32_t result);

// ---- RF activity (handlers of 0x0C33 and 0x0C34 in the "PERS task")
void RDS_OnRfActive(void);
void RDS_OnRfIdle(void);
uint8_t RDS_IsRfActive(void);

// ---- selection
// Posts 0x2800 (20 bytes) to the "PERS task": destination (node,
// sub-address), source node and sub-address 0, body {u32 channel at 12,
// u8 c at 16, u8 a at 17, u16 b at 18}. The directory and the list actions
// call it as (row, node, sub-address, 0, 0xFFFF, 1).
void RDS_SendMsg2800(uint32_t channel, uint8_t node, uint8_t sub_address, uint8_t a, uint16_t b, uint8_t c);
// Forwards the heap-built 0x1CA9 (20 bytes) to the "PERS task": 8, 9 node
// and sub-address, 10, 11 the local node and sub-address, 12 u16 row, 16
// u32 1.
void RDS_SendMsg1CA9(uint16_t row, uint8_t node, uint8_t sub_address);
void RDS_PostSelect1CA9(uint16_t entry, uint8_t node, uint8_t sub_address);
// A key (and sub-key) to a selection request: table 7 first (0x2800), else
// a selectable row of table 0x10 (0x1CA9). True when a request was posted.
bool RDS_SelectEntryByKey(uint16_t key, uint16_t sub_key, bool use_quick_map, uint8_t node, uint8_t sub_address);
bool RDS_SelectEntry(uint32_t key, uint16_t sub_key, bool use_quick_map, uint8_t node, uint8_t sub_address);
// The selection a request asks for: the key with the request's sub-key (u16
// at 16) for its sender (bytes 8, 9); nothing selectable answers 0x1C80
// with result 99.
void RDS_SelectEntryFromRequest(const OS_Message* request, uint32_t key);

// The request-slot client operations {query, idle, busy, channel flag}.
extern const PERS_SlotClient RDS_CpRequestOps;

// ---- tests
// The quick-selection map (key - 1 -> entry and table marker): call
// processing's zone memory unless a test installs another; null restores it.
typedef bool RDS_QuickMapLookup(uint16_t index, uint16_t* entry, uint8_t* marker);
void RDS_SetQuickMapLookup(RDS_QuickMapLookup* lookup);
}
