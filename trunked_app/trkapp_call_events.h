// Small services of the trunked application between the trunking layers'
// call notifications and the "PERS task": the service wait (answers of
// 0x1C0A), the selection reply service (pending request 19), stored call
// requests (pending request 24), the call-kind codes, the caller display
// record and the call restart. "PERS task".
#pragma once

#include <cstdint>

#include "trunked_app/dial/trkapp_call_request.h"

// Service-wait states.
inline constexpr uint32_t TRKAPP_WAIT_IDLE = 0;
inline constexpr uint32_t TRKAPP_WAIT_REQUESTED = 1;
inline constexpr uint32_t TRKAPP_WAIT_WAITING = 2;
inline constexpr uint32_t TRKAPP_WAIT_ENDED = 3;
inline constexpr uint32_t TRKAPP_WAIT_DONE = 4;

// The caller display record (56 bytes in memory).
inline constexpr uint32_t TRKAPP_CALLER_TEXT_MAX = 35;
struct TRKAPP_CallerDisplay {
    uint32_t flags;    // bit 0..3 from event flags 0x02, 0x04, 0x08, 0x10
    uint32_t kind;     // 2 caller text, 3 dial string, 4 no text, 5 digits/ident, 6 kind-3 digits
    uint32_t format;
    uint32_t value;
    uint8_t individual;
    uint8_t length;
    char text[TRKAPP_CALLER_TEXT_MAX + 1];
    uint8_t pad[2];
};
static_assert(sizeof(TRKAPP_CallerDisplay) == 56);

// The call descriptor: the address kind and address of a call request
// (kind 1 trunked address, 3 and 5 digits, 4 numeric ident). In the list
// event it is a 52-byte big-endian image: u32 kind; kind 1 {u32 format,
// u32 value}; kinds 3 and 5 a digit count and packed digits (high nibble
// first); kind 4 a u16 ident.
struct TRKAPP_CallDescriptor {
    uint32_t kind;
    TRKAPP_ReqAddress address;
};
static_assert(sizeof(TRKAPP_CallDescriptor) == 52);
inline constexpr uint32_t TRKAPP_DESCRIPTOR_SIZE = 52;
inline constexpr uint32_t TRKAPP_CALLER_DIGITS_MAX = 33;
// The list event (60 bytes): u32 word, the descriptor, u32 flag.
inline constexpr uint32_t TRKAPP_LIST_EVENT_DESCRIPTOR_AT = 4;
inline constexpr uint32_t TRKAPP_LIST_EVENT_FLAG_AT = 56;

// The selection request (big-endian image): u32 operation 1..8, send flag
// byte at 4, count byte at 5, u16 values from byte 18.
inline constexpr uint32_t TRKAPP_SELECTION_SEND_AT = 4;
inline constexpr uint32_t TRKAPP_SELECTION_COUNT_AT = 5;
inline constexpr uint32_t TRKAPP_SELECTION_VALUES_AT = 18;
inline constexpr uint32_t TRKAPP_SELECTION_MAX_IDS = 20;

// The 0x2C15 message (56 bytes).
inline constexpr uint16_t TRKAPP_MSG_SELECTION_LIST = 0x2C15;
inline constexpr uint32_t TRKAPP_SELECTION_LIST_SIZE = 56;

extern "C" {
// ---- service wait
void TRKAPP_StartServiceWait(void);
void TRKAPP_OnServiceWaitEvent(uint32_t event);
void TRKAPP_OnServiceWaitResult(uint32_t result);
void TRKAPP_DeleteServiceWaitTimer(void);
uint32_t TRKAPP_GetServiceWaitState(void);

// ---- selection replies
uint32_t TRKAPP_OnSelectionRequest(const uint8_t* request);
void TRKAPP_RequestSelectionReply5(const uint8_t* request);
void TRKAPP_SetSelectionReady(void);
void TRKAPP_CreateSelectionReplyRequest(void);
void TRKAPP_CancelSelectionReply(void);
bool TRKAPP_GetSelectionPositions(uint8_t* not_busy, uint16_t* position_a, uint16_t* position_b);
bool TRKAPP_GetHomeRecord(uint32_t selection, uint16_t* id_a, uint32_t* kind, uint16_t* id_b);
uint8_t TRKAPP_GetSelectionSendFlag(void);

// ---- stored calls (11 accepted, 2 busy, 28 not supported)
uint32_t TRKAPP_SubmitStoredCall(const TRKAPP_CallRequest* request);
void TRKAPP_CreateStoredCallRequest(void);
void TRKAPP_CancelStoredCallRequest(void);

// ---- call-kind codes
uint32_t TRKAPP_GetCallKindCode(uint32_t type, uint32_t flags);
uint32_t TRKAPP_GetCallKindCode2(uint32_t type, uint32_t flags);
bool TRKAPP_IsMaskAllowed(uint32_t value);

// ---- caller display
void TRKAPP_BuildCallerDisplay(uint32_t event_flags, const TRKAPP_CallDescriptor* descriptor, uint32_t a, uint32_t b,
                               const char* text, uint32_t flags_word);
void TRKAPP_ShowCallerDisplay(void);
void TRKAPP_ShowCallerDisplayFresh(void);
void TRKAPP_ShowCallerDisplayOf(void);
void TRKAPP_RefreshCallerDisplay(uint32_t bits);
void TRKAPP_SendCallerDisplay(const TRKAPP_CallerDisplay* record);
const TRKAPP_CallerDisplay* TRKAPP_GetCallerDisplay(void);

// ---- data-terminal command 0xB5 (two bytes, 12-bit ident high first)
void TRKAPP_StartIdentCall(const uint8_t* command);

// ---- call restart (payload: the 60-byte list event)
void TRKAPP_OnListEvent(void* payload);
void TRKAPP_RestartCall(const TRKAPP_CallDescriptor* descriptor, uint32_t flag);
// The descriptor of a big-endian image.
TRKAPP_CallDescriptor TRKAPP_DecodeDescriptor(const uint8_t* image);

void TRKAPP_CallEventsResetForTest(void);
}
