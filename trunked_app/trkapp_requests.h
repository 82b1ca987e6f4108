// The trunked application's requests to the bound protocol provider
// ("PERS task"): request clients queued with the pending-request manager,
// the converters that turn a granted request into a provider operation, the
// current call record, and the digit helpers of the dialling code.
#pragma once

#include <cstdint>

struct TRKAPP_CallRequest;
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

// The data part of a request: u32 data kind, then 180 bytes; text goes
// into the 176 bytes after the kind and length words.
inline constexpr uint32_t TRKAPP_DATA_PART_SIZE = 184;
inline constexpr uint32_t TRKAPP_TEXT_DATA_SIZE = 176;

extern "C" {
// ---- converters (copy into the current call record, call one slot;
// the slot wrapper's result, 0 without the slot)
uint32_t TRKAPP_SendCallRequest(const TRKAPP_CallRequest* request, uint32_t priority);
uint32_t TRKAPP_SendDataRequest(const TRKAPP_CallRequest* request, uint32_t priority);
uint32_t TRKAPP_SendDualAddressRequest(const TRKAPP_CallRequest* request, uint32_t priority);
uint32_t TRKAPP_SendShortStatusRequest(const TRKAPP_CallRequest* request, uint32_t priority);
uint32_t TRKAPP_SendStatusRequest(const TRKAPP_CallRequest* request, uint32_t priority);
uint32_t TRKAPP_SendTimedRequest(const TRKAPP_CallRequest* request, uint32_t priority);
uint32_t TRKAPP_SendReportRequest(const TRKAPP_CallRequest* request, uint32_t priority);
uint32_t TRKAPP_SendModifyRequest(const TRKAPP_CallRequest* request, uint32_t priority);
uint32_t TRKAPP_SendRequestTail(const TRKAPP_CallRequest* request);
uint32_t TRKAPP_SendAnswerRequest(const TRKAPP_CallRequest* request);
uint32_t TRKAPP_SendExtendedDataRequest(const TRKAPP_CallRequest* request, uint32_t priority);
uint32_t TRKAPP_ResetCallRecord(const uint8_t* block);
const TRKAPP_CallRequest* TRKAPP_GetCurrentCallRecord(void);

// ---- request clients (answers 2 refused, 11 submitted, or the codes above)
uint32_t TRKAPP_RequestVoiceCall(const TRKAPP_CallRequest* request);
uint32_t TRKAPP_RequestDialledCall(const TRKAPP_CallRequest* request);
uint32_t TRKAPP_RequestStatus(const TRKAPP_CallRequest* request, uint8_t preempt);
uint32_t TRKAPP_RequestText(const uint8_t* text, uint32_t length, const uint8_t* target, uint16_t flags,
                            uint32_t settingA, uint32_t settingB, uint32_t settingC, const char* statusText,
                            uint8_t node, uint8_t subAddress);
uint32_t TRKAPP_RequestCallTo(const uint8_t* addressPair);
// Creates the request clients and the voice-session listener (start step 4)
// and cancels them (end).
void TRKAPP_CreateRequestClients(uint8_t selectionChanged);
void TRKAPP_CancelRequestClients(void);

// ---- messages handled for the event handler
void TRKAPP_HandleStatusMessage(const OS_Message* msg);  // 0x2829
void TRKAPP_HandleTextMessage(const OS_Message* msg);    // 0x2828
void TRKAPP_HandleDialRequest(const OS_Message* msg);    // 0x1C45
void TRKAPP_HandleCallBackRequest(uint8_t kind);         // 0x2827
uint32_t TRKAPP_DialListEntry(uint32_t entry);           // radio action 27

// ---- helpers
// Flags word of an MMI or list request converted for the provider.
uint16_t TRKAPP_ConvertRequestFlags(uint16_t flags);
// Encodes text into the 176-byte text area with coding 3, 4 or 5 after
// the character limit; returns the byte length written.
// The provider's text limit in characters (0..255): unit 1 counts
// characters, unit 0 bits (7, 8 or 16 per character for coding index 0, 1,
// 2); no text service or another unit gives 0.
uint32_t TRKAPP_TextCharacterLimit(uint8_t hasTextService, uint8_t textSizeUnit, uint32_t maxTextSize,
                                   uint32_t codingIndex);
// Text coding of a coding index 0..2 (3 7-bit, 4 8-bit, 5 16-bit); 0 for
// any other index (the request is refused).
uint32_t TRKAPP_TextCodingOf(uint32_t codingIndex);
uint32_t TRKAPP_EncodeText(const uint8_t* text, uint32_t characters, uint32_t coding, uint8_t* area);
uint32_t TRKAPP_DigitsFromU16(uint16_t value, uint8_t* end);
uint32_t TRKAPP_DigitsFromU32(uint32_t value, uint8_t* end);
void TRKAPP_FormatU16(uint16_t value, char* buffer);
uint16_t TRKAPP_DigitsToU16(const uint8_t* digits, uint32_t count);
uint32_t TRKAPP_DigitsToU32(const uint8_t* digits, uint32_t count);

void TRKAPP_RequestsResetForTest(void);
}
