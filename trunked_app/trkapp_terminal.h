// The data-terminal application protocol: a data terminal on the MAP27
// link controls the radio with byte-string messages (first byte the type)
// and hears of calls, messages and state changes the same way. The "MAP27
// task" hands each received message over as 0x6000 and takes each outgoing
// one as a data block 0x3000 (traces 0x3800). Runs in the "PERS task";
// the Post* entry points may be called from any task (they copy their
// record into a call-message for the "PERS task").
#pragma once

#include <cstdint>

#include "mpt1327/stack/trk_address.h"

struct OS_Message;
struct TRKAPP_CallRequest;

// Error reply 0xB4 reasons.
inline constexpr uint8_t TRKAPP_TERM_UNKNOWN_TYPE = 1;
inline constexpr uint8_t TRKAPP_TERM_INVALID = 2;
inline constexpr uint8_t TRKAPP_TERM_NOT_NOW = 3;
inline constexpr uint8_t TRKAPP_TERM_BAD_LENGTH = 4;

// Terminal status bits (message 0xB2 byte 1).
inline constexpr uint32_t TRKAPP_TERM_STATUS_TRANSMITTING = 0;
inline constexpr uint32_t TRKAPP_TERM_STATUS_CALL_ACTIVE = 1;
inline constexpr uint32_t TRKAPP_TERM_STATUS_CHANNEL_BUSY = 2;

// Record sizes of the entry points (big-endian images).
inline constexpr uint32_t TRKAPP_TERM_CLEAR_EVENT_SIZE = 24;  // u16 class, u32 reason kind at +4, address at +20
inline constexpr uint32_t TRKAPP_TERM_GROUP_EVENT_SIZE = 8;   // packed address pair

// A data block from the terminal: the request handed to the provider's
// slot 4 (32-byte big-endian image).
inline constexpr uint32_t TRKAPP_TERM_BLOCK_REQUEST_SIZE = 32;

extern "C" {
// ---- sending to the terminal
// While the link is up: the transmit trace, then the bytes as 0x3000.
void TRKAPP_SendToTerminal(const uint8_t* bytes, uint32_t length);
// Message 0xB4 with one reason byte; the request code's name for it.
void TRKAPP_SendErrorReply(uint8_t reason);
void TRKAPP_AnswerTerminalRequest(uint32_t reason);
void TRKAPP_AnswerTerminalFailure(uint32_t reason);
// Message 0xB2 (status bits, channel byte, call limit byte).
void TRKAPP_SendTerminalStatus(void);
// Sets (on != 0) or clears status bit 0 or 2; 0xB2 goes out when it changed.
void TRKAPP_SetTerminalStatusBit(uint32_t bit, uint8_t on);
void TRKAPP_ClearTerminalStatusBit(uint32_t bit);
// The call phase's part: phases 1..4 set status bit 1, phase 0 clears it
// (0xB2 when it changed).
void TRKAPP_SetTerminalCallActive(uint32_t phase);
// Message 0x90 {u16 session, code}.
void TRKAPP_SendTerminalEvent(uint16_t session, uint8_t code);
// Message 0x80 {address, 0, code}: acknowledgements, group call
// information, peer events.
void TRKAPP_SendTerminalAck(TRK_PackedAddress address, uint8_t code);
// Byte 2 of 0xB2 for call timer limit C (seconds).
uint8_t TRKAPP_EncodeTerminalCallLimit(uint32_t seconds);
// A "Debug " trace line to the terminal (only with the trace option); the
// dialling code's echo of a dial string is one.
void TRKAPP_DebugText(const char* text);
void TRKAPP_EchoDialText(const char* text);

// ---- protocol state
void TRKAPP_EnableTerminal(void);
void TRKAPP_StopTerminalLink(void);
void TRKAPP_SetTerminalEnabled(uint8_t on);
bool TRKAPP_IsTerminalEnabled(void);
bool TRKAPP_IsTerminalLinkUp(void);
bool TRKAPP_IsTerminalDataCall(void);
void TRKAPP_EndTerminalDataCall(void);
// A terminal data call in progress and capability bit 4 of the provider.
bool TRKAPP_IsTerminalDataCallWithCap4(void);
// The call timer's step 8 s before the limit: further blocks are refused.
void TRKAPP_BlockTerminalData(void);
// The application's start: status bits and data flags cleared, the held
// called address dropped.
void TRKAPP_ClearTerminalPending(void);
// Then the link: enabled, location handler, mode 0x3001, request client
// (only when a MAP27 link is configured).
void TRKAPP_StartTerminalProtocol(void);
// The orderly end (the binding's shutdown): the request client cancelled.
void TRKAPP_TerminalShutdownStep(void);

// ---- messages from the "MAP27 task" (in the "PERS task")
// 0x6000: the bytes at +8 (u32 pointer), length at +12; always freed here.
void TRKAPP_HandleTerminalMessage(OS_Message* msg);
// The received bytes (a heap block that passes to the protocol).
void TRKAPP_HandleTerminalBytes(uint8_t* bytes, uint32_t length);
// 0x6001 and 0x6002.
void TRKAPP_SetTerminalLinkMode(uint8_t mode, uint16_t maxBlock);
void TRKAPP_OnTerminalLinkEvent(uint32_t event);
// Posts a copy of the bytes into the "PERS task" as if received.
void TRKAPP_PostTerminalMessage(const uint8_t* bytes, uint32_t length);
// Posts the list position message 0x07 0x01 into the "PERS task".
void TRKAPP_PostListPosition(void);

// ---- data blocks from the terminal
// -> 0 handed to the provider, 1 empty, 2 one already out (or blocked).
uint32_t TRKAPP_SendDataBlock(TRK_PackedAddress address, uint32_t value, uint16_t value16, uint8_t value8,
                              const uint8_t* header8, const uint8_t* data, uint16_t length, uint8_t quiet,
                              uint8_t pauseMark);

// ---- entry points of the protocol layers (any task; records are copied)
// The records are those of trkapp_posts.h: call status 12 bytes, caller
// address 12, address event 12, call alert kind 4, data block 32.
void TRKAPP_PostClearEvent(const uint8_t* record);  // 24 bytes
void TRKAPP_PostGroupEvent(const uint8_t* record);  // 8 bytes
void TRKAPP_PostHeldCallerRelease(void);
// The "PERS task" steps of the records posted (trkapp_posts.cpp posts them).
void TRKAPP_OnTerminalCallStatus(void* payload);
void TRKAPP_OnTerminalCallerAddress(void* payload);
void TRKAPP_OnTerminalAddressEvent(void* payload);
void TRKAPP_OnTerminalAlertKind(void* payload);
void TRKAPP_OnTerminalDataBlock(void* payload);

// ---- radio-to-terminal messages of the call views and the requests
// An incoming call outside call phase 1: 0xA5 when call flags bit 13 is
// set, else 0xA4. callKind 1 and 6 carry the address; 2..5 and 7 fixed
// bytes; other kinds are reported (1942) and send nothing.
void TRKAPP_SendTerminalCallOffer(uint32_t callKind, TRK_PackedAddress address, uint8_t valueByte, uint16_t callFlags,
                                  uint8_t options);
// The same from the 68-byte incoming call record (trkapp_posts.h): value
// byte +1, call kind u32 +4, party pair +8, u16 call flags +64, options +66.
void TRKAPP_SendTerminalIncomingCall(const uint8_t* record);
// A received text message: 0x0B when the text flag is clear or the sender
// is 0, else 0x0C with the coding (30: not sent).
void TRKAPP_SendTerminalTextFrom(TRK_PackedAddress sender, uint8_t textFlag, uint32_t coding, const uint8_t* text,
                                 uint32_t length);
// The same from the 52-byte text record: text +0 (at most 32 bytes, up to
// its terminator), text flag +32, sender pair +36, u32 coding +48.
void TRKAPP_SendTerminalTextMessage(const uint8_t* record);
// A received data message (the 248-byte image of trkapp_requests.h):
// 0x81/0x82.
void TRKAPP_SendTerminalDataMessage(const uint8_t* record);
// The outcome of a call set-up from the terminal: 0xD0 for result classes
// 2 and 4, 0xD4 for 1, 8, 16 and 128 (others send nothing).
void TRKAPP_SendTerminalSetupOutcome(uint32_t resultClass, uint8_t finalFlag);
// The called address in the terminal's long form, held until the next
// call set-up (null or length 0: dropped).
void TRKAPP_HoldCalledAddress(const uint8_t* bytes, uint32_t length);

// ---- address fields
// Reads the address field at byte `at` of a terminal message (3-byte short
// form, descriptor byte, its extension bytes) into the request's target:
// 0 read (*end after the field), 1 the message ends inside the field, 2 an
// invalid address kind. fleetRule: the own-fleet rule of the call and data
// requests adds the fleet flag 0x40.
uint32_t TRKAPP_ReadTerminalAddress(const uint8_t* message, uint32_t length, uint32_t at, uint8_t fleetRule,
                                    TRKAPP_CallRequest* request, uint32_t* end);
// The 3-byte short form of a packed address in the system's address format.
void TRKAPP_TerminalShortForm(TRK_PackedAddress address, uint8_t out[3]);

// ---- the location handler of terminal message 0x09
// The handler answers through reply with the body of message 0x09 (kind,
// value, ...); the type byte is added.
typedef void TRKAPP_TerminalLocationReply(const uint8_t* body, uint32_t length);
typedef void TRKAPP_TerminalLocationHandler(uint8_t kind, uint8_t value, int16_t number,
                                            TRKAPP_TerminalLocationReply* reply);
void TRKAPP_SetTerminalLocationHandler(TRKAPP_TerminalLocationHandler* handler);
// The Tier III location report sender: message 0x0A {u16 area, radius}.
void TRKAPP_SendTerminalLocationReport(uint16_t area, uint8_t radiusKm);

// ---- tests
void TRKAPP_TerminalResetForTest(void);
// Messages handed to the "MAP27 task" since the reset (0x3000 and 0x3800);
// the one index back from the newest (0 the newest) copied to out (at most
// size bytes); its length, 0 when not kept (the newest 32 are kept).
uint32_t TRKAPP_TerminalSentCountForTest(void);
uint32_t TRKAPP_TerminalSentForTest(uint32_t back, uint8_t* out, uint32_t size, uint16_t* number);
// The link flag and the last bytes sent, as the configuration accessors'
// tests used them.
void TRKAPP_SetTerminalLinkUpForTest(bool up);
const uint8_t* TRKAPP_LastTerminalBytesForTest(uint32_t* length);
// Sets the link-up flag and the maximum block as 0x6001 would.
void TRKAPP_SetTerminalLinkForTest(uint8_t up, uint16_t maxBlock);
uint8_t TRKAPP_GetTerminalStatusBitsForTest(void);
uint8_t TRKAPP_GetTerminalBlockStateForTest(void);
}
