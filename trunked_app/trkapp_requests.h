// The trunked application's requests to the bound protocol provider
// ("PERS task"): request clients queued with the pending-request manager,
// the converters that turn a granted request into a provider operation, the
// current call record, and the digit helpers of the dialling code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mpt1327/stack/trk_address.h"
#include "trunked_app/dial/trkapp_call_request.h"

struct OS_Message;

// Numeric answers to the requesters.
inline constexpr uint32_t TRKAPP_REQ_PROVIDER_REFUSED = 1;
inline constexpr uint32_t TRKAPP_REQ_NOT_POSSIBLE = 2;
inline constexpr uint32_t TRKAPP_REQ_ANSWERED = 7;
inline constexpr uint32_t TRKAPP_REQ_ANSWERED_NEW = 8;
inline constexpr uint32_t TRKAPP_REQ_ACCEPTED = 11;
inline constexpr uint32_t TRKAPP_REQ_NO_ANSWER_SERVICE = 20;
inline constexpr uint32_t TRKAPP_REQ_NO_DATA_SERVICE = 21;
inline constexpr uint32_t TRKAPP_REQ_NO_STATUS_SERVICE = 22;
inline constexpr uint32_t TRKAPP_REQ_RESTRICTED = 26;
inline constexpr uint32_t TRKAPP_REQ_TERMINAL_NO_SERVICE = 27;
inline constexpr uint32_t TRKAPP_REQ_TERMINAL_NO_SERVICE2 = 28;

// Request ids (= priorities) with the pending-request manager.
inline constexpr uint32_t TRKAPP_RID_VOICE = 28;
inline constexpr uint32_t TRKAPP_RID_PRIORITY_VOICE = 32;
inline constexpr uint32_t TRKAPP_RID_DIALLED = 31;
inline constexpr uint32_t TRKAPP_RID_STATUS_PREEMPT = 33;
inline constexpr uint32_t TRKAPP_RID_STATUS_TERMINAL_SIDE = 15;  // requester sub-address 6 or 7
inline constexpr uint32_t TRKAPP_RID_STATUS = 23;
inline constexpr uint32_t TRKAPP_RID_TEXT = 26;
inline constexpr uint32_t TRKAPP_RID_CALL_BACK = 12;
inline constexpr uint32_t TRKAPP_RID_NETWORK_VIEW = 21;

// Result report 0x1C4A codes.
inline constexpr uint16_t TRKAPP_MSG_RESULT_REPORT = 0x1C4A;
inline constexpr uint32_t TRKAPP_RESULT_FAILED = 2;
inline constexpr uint32_t TRKAPP_RESULT_TEXT_SENT = 18;
inline constexpr uint32_t TRKAPP_RESULT_STATUS_SENT = 19;

// Message numbers handled here (layouts below, big-endian images).
inline constexpr uint16_t TRKAPP_MSG_LIST_DIAL_REQUEST = 0x1C45;  // 32 bytes
inline constexpr uint16_t TRKAPP_MSG_CALL_BACK = 0x2827;      // u8 kind +8
inline constexpr uint16_t TRKAPP_MSG_TEXT_REQUEST = 0x2828;   // 160 bytes
inline constexpr uint16_t TRKAPP_MSG_STATUS_REQUEST = 0x2829; // 32 bytes
// Common to the three: requester node +8, sub-address +9, u16 flags +12,
// the target {u32 format +16, u32 value +20}, three u16 call-setting words
// +24, +26, +28; then the status byte +30 (0x2829) or the text +30 (at most
// 128 characters, terminated, 0x2828).
inline constexpr uint32_t TRKAPP_MMIREQ_FLAGS_AT = 12;
inline constexpr uint32_t TRKAPP_MMIREQ_FORMAT_AT = 16;
inline constexpr uint32_t TRKAPP_MMIREQ_VALUE_AT = 20;
inline constexpr uint32_t TRKAPP_MMIREQ_SETTINGS_AT = 24;
inline constexpr uint32_t TRKAPP_MMIREQ_STATUS_AT = 30;
inline constexpr uint32_t TRKAPP_MMIREQ_TEXT_AT = 30;
inline constexpr uint32_t TRKAPP_MMIREQ_TEXT_MAX = 128;
inline constexpr uint32_t TRKAPP_MMIREQ_MIN_SIZE = 32;

// ---- fields of the call request beyond the dial parser's named ones.
// The request is an in-memory record; these live in its spare bytes and are
// reached through TRKAPP_Req* below. Named fields used as they are: type
// (request kind), include (sub-kind: bit 0 the direct-start flag),
// addressKind + address (the 52-byte target block at 8), flags (120),
// secondValid.. (a second 52-byte address block at 60), status (956),
// valueA..valueC (the three call-setting words), word1, word2 (the two
// request words).
// The data part: u32 data kind, then 180 bytes; a text fills the 176 bytes
// after the kind, then its u16 byte length and a u16 value.
inline constexpr uint32_t TRKAPP_DATA_PART_SIZE = 184;
inline constexpr uint32_t TRKAPP_TEXT_DATA_SIZE = 176;
inline constexpr uint32_t TRKAPP_EXT_DATA_PART_SIZE = 168;
inline constexpr uint32_t TRKAPP_REQ_TARGET_AT = 8;
inline constexpr uint32_t TRKAPP_REQ_TARGET_SIZE = 52;
inline constexpr uint32_t TRKAPP_REQ_SECOND_AT = 60;
inline constexpr uint32_t TRKAPP_REQ_DATA_AT = 152;              // u32 data kind
inline constexpr uint32_t TRKAPP_REQ_DATA_LENGTH_AT = 152 + 180; // u16 (= textLength)
inline constexpr uint32_t TRKAPP_REQ_DATA_VALUE_AT = 152 + 182;  // u16
inline constexpr uint32_t TRKAPP_REQ_STATUS_TEXT_AT = 340;       // 15 characters + terminator
inline constexpr uint32_t TRKAPP_REQ_STATUS_TEXT_MAX = 15;
inline constexpr uint32_t TRKAPP_REQ_NODE_AT = 356;              // u8 requester node
inline constexpr uint32_t TRKAPP_REQ_SUB_AT = 357;               // u8 requester sub-address
inline constexpr uint32_t TRKAPP_REQ_FLAG_BYTE_AT = 358;         // u8, 0x40: audio steps, call view
inline constexpr uint32_t TRKAPP_REQ_EXTENSION_AT = 359;         // u8, bit 0
inline constexpr uint32_t TRKAPP_REQ_PRIORITY_BYTE_AT = 360;     // u8 further priority flag
inline constexpr uint32_t TRKAPP_REQ_NEW_CALL_AT = 362;          // u16 new-call value
inline constexpr uint32_t TRKAPP_REQ_UNIT_AT = 364;              // u32 voice-session unit
inline constexpr uint32_t TRKAPP_REQ_TYPE_WORD_AT = 368;         // u32 (short status)
inline constexpr uint32_t TRKAPP_REQ_VALUE_WORD_AT = 372;        // u32 (timed request)
inline constexpr uint32_t TRKAPP_REQ_TIME_WORD_AT = 376;         // u32 (timed request)
inline constexpr uint32_t TRKAPP_REQ_MODIFY_WORD_AT = 380;       // u32 (modification)
inline constexpr uint32_t TRKAPP_REQ_MODIFY_FLAGS_AT = 384;      // u8 (modification)
inline constexpr uint32_t TRKAPP_REQ_EXT_WORD_AT = 388;          // u32 (extended data)
inline constexpr uint32_t TRKAPP_REQ_TAIL_AT = 132;              // slot 12 gets the request from here
static_assert(TRKAPP_REQ_DATA_AT == offsetof(TRKAPP_CallRequest, text) - 4);
static_assert(TRKAPP_REQ_DATA_LENGTH_AT == offsetof(TRKAPP_CallRequest, textLength));
static_assert(TRKAPP_REQ_STATUS_TEXT_AT >= TRKAPP_REQ_DATA_AT + TRKAPP_DATA_PART_SIZE);
static_assert(TRKAPP_REQ_EXT_WORD_AT + 4 <= offsetof(TRKAPP_CallRequest, report));
static_assert(offsetof(TRKAPP_CallRequest, addressKind) == TRKAPP_REQ_TARGET_AT);
static_assert(offsetof(TRKAPP_CallRequest, secondValid) == TRKAPP_REQ_SECOND_AT);

// ---- the request blocks handed to the provider's slots (big-endian
// images). Target block (52): u32 kind 0, u32 sub-kind 4, u32 address kind
// 8, then by address kind: {u32 format 12, u32 value 16} (1), {u16 number
// 20, u8 gateway 22} (4), {u8 digit count 23, packed digits from 24} (3, 5).
inline constexpr uint32_t TRKAPP_BLK_CALL_SIZE = 60;       // target, u16 flags 52, u8 flag byte 54, u32 priority 56
inline constexpr uint32_t TRKAPP_BLK_DATA_SIZE = 248;      // target, u16 flags 52, data part 56, u32 priority 240
inline constexpr uint32_t TRKAPP_BLK_DUAL_SIZE = 116;      // target, u16 flags 52, second block 56, words 108, 112
inline constexpr uint32_t TRKAPP_BLK_SHORT_STATUS_SIZE = 16;  // words 0, 4, type 8, priority 12
inline constexpr uint32_t TRKAPP_BLK_STATUS_SIZE = 84;     // target, flags 52, status 54, priority 56, words 60, 64, text 68
inline constexpr uint32_t TRKAPP_BLK_TIMED_SIZE = 20;      // words 0, 4, value 8, priority 12, time 16
inline constexpr uint32_t TRKAPP_BLK_REPORT_SIZE = 244;    // target, word 52, data part 56, priority 240
inline constexpr uint32_t TRKAPP_BLK_MODIFY_SIZE = 76;     // word 0, flags 4, words 8, 12, target 16, flags 68, 0 72
inline constexpr uint32_t TRKAPP_BLK_ANSWER_SIZE = 8;      // u32 new-call flag 0, u16 value 4
inline constexpr uint32_t TRKAPP_BLK_EXT_DATA_SIZE = 228;  // target, flags 52, 168 bytes 56, word 224
inline constexpr uint32_t TRKAPP_BLK_DATA_PART_AT = 56;

// The received data message (248-byte big-endian image): the 52-byte call
// descriptor, u16 value +52, the data part +56 (u32 data kind first), u32
// flag +240.
inline constexpr uint32_t TRKAPP_DATA_MSG_DATA_AT = 56;
inline constexpr uint32_t TRKAPP_DATA_MSG_SOURCE_AT = 16;  // the descriptor's u32 address value
inline constexpr uint32_t TRKAPP_DATA_KIND_LOCATION = 29;
inline constexpr uint32_t TRKAPP_DATA_KIND_NO_CODING = 30;
// The call record reset (60-byte big-endian image): u16 flags word +52.
inline constexpr uint32_t TRKAPP_CALL_RECORD_RESET_SIZE = 60;
inline constexpr uint32_t TRKAPP_CALL_RECORD_RESET_FLAGS_AT = 52;

// Terminal request kinds (the data-terminal protocol's requests).
enum TRKAPP_TerminalRequestKind : uint32_t {
    TRKAPP_TERM_MODIFY = 0,        // 0x87
    TRKAPP_TERM_SERVICE_CALL = 1,  // 0xA7
    TRKAPP_TERM_GROUP_LIST = 2,    // 0x85 (3: 0x88)
    TRKAPP_TERM_GROUP_LIST2 = 3,
    TRKAPP_TERM_DATA_CALL = 4,     // 0xA4/0xA5 bit 4
    TRKAPP_TERM_DATA_MESSAGE = 5,  // 0x81..0x83
    TRKAPP_TERM_SHORT_STATUS = 6,  // 0x84
    TRKAPP_TERM_STATUS = 7,        // 0x80
};

extern "C" {
// ---- converters (copy into the current call record, call one slot;
// the slot wrapper's result, 0 without the slot). priority: the caller's
// list-layer option, or 0.
uint32_t TRKAPP_SendCallRequest(const TRKAPP_CallRequest* request, uint32_t priority);
uint32_t TRKAPP_SendDataRequest(const TRKAPP_CallRequest* request, uint32_t priority);
uint32_t TRKAPP_SendDualAddressRequest(const TRKAPP_CallRequest* request, uint32_t priority);
uint32_t TRKAPP_SendShortStatusRequest(const TRKAPP_CallRequest* request, uint32_t priority);
uint32_t TRKAPP_SendStatusRequest(const TRKAPP_CallRequest* request, uint32_t priority);
uint32_t TRKAPP_SendTimedRequest(const TRKAPP_CallRequest* request, uint32_t priority);
uint32_t TRKAPP_SendReportRequest(const TRKAPP_CallRequest* request, uint32_t priority);
uint32_t TRKAPP_SendModifyRequest(const TRKAPP_CallRequest* request, uint32_t priority);
uint32_t TRKAPP_SendRequestTail(const TRKAPP_CallRequest* request);
// The answer request: 20 without slot 13, 2 not now, 1 refused, 8 a new
// call, 7 otherwise.
uint32_t TRKAPP_SendAnswerRequest(const TRKAPP_CallRequest* request);
uint32_t TRKAPP_SendExtendedDataRequest(const TRKAPP_CallRequest* request, uint32_t priority);
// Clears the current record (kind 13, sub-kind 1) and hands the caller's
// block to slot 24.
uint32_t TRKAPP_ResetCallRecord(const uint8_t* block);
const TRKAPP_CallRequest* TRKAPP_GetCurrentCallRecord(void);
// The new-call mark of the last answer request.
uint32_t TRKAPP_IsNewCallMarked(void);

// ---- request clients (answers 2 refused, 11 submitted, or the codes above)
uint32_t TRKAPP_RequestVoiceCall(const TRKAPP_CallRequest* request);
uint32_t TRKAPP_RequestPriorityVoiceCall(const TRKAPP_CallRequest* request);
uint32_t TRKAPP_RequestDialledCall(const TRKAPP_CallRequest* request);
uint32_t TRKAPP_RequestStatus(const TRKAPP_CallRequest* request, uint8_t preempt);
uint32_t TRKAPP_RequestText(const uint8_t* text, uint32_t length, const TRK_PackedAddress* target, uint16_t flags,
                            uint16_t settingA, uint16_t settingB, uint16_t settingC, const char* statusText,
                            uint8_t node, uint8_t subAddress);
uint32_t TRKAPP_RequestCallTo(const TRK_PackedAddress* target);
// The call-back sequence's request (id 12, 3 retries); result to callback.
uint32_t TRKAPP_RequestCallBack(const TRKAPP_CallRequest* request, void (*onResult)(uint32_t result));
// A data-terminal request of the given kind; refusals of kinds 6 and 7
// answer 1.
uint32_t TRKAPP_RequestForTerminal(uint32_t kind, const TRKAPP_CallRequest* request);
// The network view registration (data kind 23 with the address format).
uint32_t TRKAPP_RequestNetworkView(void);
// Creates the request clients and the voice-session listener (start step 4;
// selectionChanged resets the last status value) and cancels them (end).
void TRKAPP_CreateRequestClients(uint8_t selectionChanged);
void TRKAPP_CancelTextClient(void);
void TRKAPP_CancelRequestClients(void);
// The voice-session listener: a session event of a unit.
void TRKAPP_OnVoiceSessionEvent(uint32_t event, uint32_t unit);
// The list layer skips the next indicator step of a priority voice result.
void TRKAPP_SetIndicatorSkipMark(void);

// ---- messages handled for the event handler (in the "PERS task")
void TRKAPP_HandleStatusMessage(const OS_Message* msg);  // 0x2829
void TRKAPP_HandleTextMessage(const OS_Message* msg);    // 0x2828
void TRKAPP_HandleListDialRequest(const OS_Message* msg);    // 0x1C45
void TRKAPP_HandleCallBackRequest(uint8_t kind);         // 0x2827
uint32_t TRKAPP_DialListEntry(uint32_t entry);           // radio action 27
// Dials dial text slot i from the own node when it is set; 1 when dialled.
uint32_t TRKAPP_DialTextSlot(uint32_t index);

// ---- entry points posted into the "PERS task"
void TRKAPP_PostCallRecordReset(const uint8_t* record);  // 60 bytes
// In the "PERS task": a received data message (248 bytes).
void TRKAPP_OnDataMessage(const uint8_t* record);
void TRKAPP_OnCallRecordReset(const uint8_t* record);

// ---- helpers
// Flags word of an MMI or list request converted for the provider.
uint16_t TRKAPP_ConvertRequestFlags(uint16_t flags);
// The provider's text limit in characters (0..255): unit 1 counts
// characters, unit 0 bits (7, 8 or 16 per character for coding index 0, 1,
// 2); no text service or another unit gives 0.
uint32_t TRKAPP_TextCharacterLimit(uint8_t hasTextService, uint32_t textSizeUnit, uint32_t maxTextSize,
                                   uint32_t codingIndex);
// Text coding of a coding index 0..2 (3 7-bit, 4 8-bit, 5 16-bit); 0 for
// any other index (the request is refused).
uint32_t TRKAPP_TextCodingOf(uint32_t codingIndex);
// Encodes text into the 176-byte text area with coding 3, 4 or 5, cut to
// what the area holds; returns the byte length written.
uint32_t TRKAPP_EncodeText(const uint8_t* text, uint32_t characters, uint32_t coding, uint8_t* area);
// The 52-byte target block image of a request.
void TRKAPP_PutTargetBlock(const TRKAPP_CallRequest* request, uint8_t* out52);
uint32_t TRKAPP_DigitsFromU16(uint16_t value, uint8_t* end);
uint32_t TRKAPP_DigitsFromU32(uint32_t value, uint8_t* end);
void TRKAPP_FormatU16(uint16_t value, char* buffer);
uint16_t TRKAPP_DigitsToU16(const uint8_t* digits, uint32_t count);
uint32_t TRKAPP_DigitsToU32(const uint8_t* digits, uint32_t count);

// Fields of the request kept in its spare bytes (offsets above).
uint8_t TRKAPP_ReqGetU8(const TRKAPP_CallRequest* request, uint32_t at);
void TRKAPP_ReqSetU8(TRKAPP_CallRequest* request, uint32_t at, uint8_t value);
uint16_t TRKAPP_ReqGetU16(const TRKAPP_CallRequest* request, uint32_t at);
void TRKAPP_ReqSetU16(TRKAPP_CallRequest* request, uint32_t at, uint16_t value);
uint32_t TRKAPP_ReqGetU32(const TRKAPP_CallRequest* request, uint32_t at);
void TRKAPP_ReqSetU32(TRKAPP_CallRequest* request, uint32_t at, uint32_t value);

// ---- tests
struct TRKAPP_RequestsState {
    uint8_t preemptMark;
    uint8_t newCallMark;
    uint8_t indicatorSkipMark;
    uint8_t callBackKind;
    uint32_t terminalKind;
    uint32_t lastStatus;
};
void TRKAPP_RequestsStateForTest(TRKAPP_RequestsState* out);
// The id of the last request a client offered to the pending-request
// manager (0: none since the reset), and a copy of it.
uint32_t TRKAPP_OfferedRequestForTest(TRKAPP_CallRequest* out);
// The ids of the requests offered since the reset, oldest first (the last
// 16 at most); answers how many were offered.
uint32_t TRKAPP_OfferedIdsForTest(uint32_t* ids, uint32_t max);
void TRKAPP_RequestsResetForTest(void);
}
