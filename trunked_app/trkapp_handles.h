// The trunked application's small go-betweens in the "PERS task": three
// handles on the trunking core's pending-request manager, the
// application's client of call processing's priority arbiter, one-line
// indication requests to the MMI, the filter of trunking notifications,
// and the packet-data sessions a data terminal opens over the
// data-terminal protocol (with the forwarding of their received data into
// the "PERS task").
#pragma once

#include <cstdint>

#include "callproc/arbiter/cp_arbiter.h"

struct TRK_PendingRequest;
struct TRKAPP_CallRequest;

// Request ids given to the pending-request manager.
inline constexpr uint32_t TRKAPP_REQUEST_ID_BLOCK = 5;
inline constexpr uint32_t TRKAPP_REQUEST_ID_PERIODIC = 22;
inline constexpr uint32_t TRKAPP_REQUEST_ID_ADDRESS = 27;

// Results of the submit operations.
inline constexpr uint32_t TRKAPP_SUBMIT_CALL_MADE = 11;
inline constexpr uint32_t TRKAPP_SUBMIT_NOT_MADE = 1;
inline constexpr uint32_t TRKAPP_SUBMIT_REFUSED = 2;
inline constexpr uint32_t TRKAPP_SUBMIT_NO_ADDRESS_SLOT = 23;
inline constexpr uint32_t TRKAPP_SUBMIT_NO_PERIODIC_SLOT = 24;

// The arbiter client's states.
inline constexpr uint8_t TRKAPP_ARBITER_REQUESTED = 0;
inline constexpr uint8_t TRKAPP_ARBITER_GRANTED = 1;
inline constexpr uint8_t TRKAPP_ARBITER_PREEMPTED = 2;
inline constexpr uint8_t TRKAPP_ARBITER_IDLE = 3;
// The client asks above every request id (so the arbiter never tells it to
// wait) and, once granted, holds at 18 (flag set) or 29.
inline constexpr uint32_t TRKAPP_ARBITER_ASK_PRIORITY = 35;
inline constexpr uint32_t TRKAPP_ARBITER_HOLD_PRIORITY_FLAG = 18;
inline constexpr uint32_t TRKAPP_ARBITER_HOLD_PRIORITY = 29;
// Release reasons that end the hold: 8..12, 14..16, 22.
inline constexpr uint32_t TRKAPP_ARBITER_RELEASE_REASONS = 0x41DF00;

// Packet sessions of the data terminal.
inline constexpr uint16_t TRKAPP_NO_SESSION = 20;
inline constexpr uint8_t TRKAPP_CMD_SESSION = 0x90;
inline constexpr uint8_t TRKAPP_CMD_SESSION_DATA = 0x91;
inline constexpr uint8_t TRKAPP_CMD_08 = 0x08;
inline constexpr uint8_t TRKAPP_SESSION_REPLY_OPENED = 0;
inline constexpr uint8_t TRKAPP_SESSION_REPLY_NO_SLOT = 1;
inline constexpr uint8_t TRKAPP_SESSION_REPLY_ALREADY_OPEN = 4;
inline constexpr uint8_t TRKAPP_SESSION_REPLY_CLOSED = 5;
inline constexpr uint8_t TRKAPP_SESSION_REPLY_NOT_OPEN = 6;
inline constexpr uint8_t TRKAPP_SESSION_REPLY_UNKNOWN_ID = 10;
inline constexpr uint32_t TRKAPP_SESSION_DATA_MSG = 0x0C4A;
inline constexpr uint32_t TRKAPP_SESSION_DATA_KIND = 126;
inline constexpr uint32_t TRKAPP_NOTIFY_RESTART_REQUEST = 0x1D38;

// Error reports.
inline constexpr uint32_t TRKAPP_ERR_ARBITER_NOT_IDLE = 65;
inline constexpr uint32_t TRKAPP_ERR_SESSION_ALREADY_OPEN = 462;
inline constexpr uint32_t TRKAPP_ERR_SESSION_CLOSE_OTHER = 472;

// The 24-byte block request with its caller's result callback.
typedef void TRKAPP_BlockResultFn(uint8_t result);
struct TRKAPP_BlockRequestIn {
    uint8_t bytes[24];
    TRKAPP_BlockResultFn* callback;
};

// The indication posted to the "PERS task" (20 bytes in memory).
struct TRKAPP_Indication {
    uint32_t code;
    uint32_t on;
    uint32_t a;
    uint32_t b;
    uint8_t flag;
    uint8_t pad[3];
};
static_assert(sizeof(TRKAPP_Indication) == 20);

// A trunking notification as the filter reads it.
struct TRKAPP_Notification {
    uint32_t kind;
    uint8_t value;
    uint8_t pad;
    uint16_t value16;
};
static_assert(sizeof(TRKAPP_Notification) == 8);

// The handler of terminal command 0x08: kind = bits 4-5 of the first
// byte, value = its low nibble and the second byte.
typedef void TRKAPP_Command08Handler(uint32_t kind, uint32_t value);

extern "C" {
// ---- request handle 1: periodic calls (request slot 9)
void TRKAPP_OpenPeriodicRequest(void);
void TRKAPP_ClosePeriodicRequest(void);
void TRKAPP_OnApiSessionEvent(uint32_t code, uint32_t unit);
uint32_t TRKAPP_SubmitTimedRequest(const TRKAPP_CallRequest* request);
uint32_t TRKAPP_OnPeriodicGrant(void);  // the pending request's attempt

// ---- request handle 2: 24-byte blocks (request slot 24)
uint32_t TRKAPP_OpenBlockRequest(uint32_t x);
void TRKAPP_CloseBlockRequest(void);
void TRKAPP_SubmitBlockRequest(const TRKAPP_BlockRequestIn* block);
uint32_t TRKAPP_OnBlockGrant(void);  // 1 when slot 24 exists
void TRKAPP_OnBlockResult(uint32_t result);

// ---- request handle 3: address calls (request slot 6)
uint32_t TRKAPP_OpenAddressRequest(uint32_t x);
void TRKAPP_CloseAddressRequest(void);
uint32_t TRKAPP_SubmitAddressRequest(const TRKAPP_CallRequest* request);
uint32_t TRKAPP_OnAddressGrant(void);

// ---- arbiter client
uint32_t TRKAPP_RegisterArbiterClient(uint32_t x);
void TRKAPP_UnregisterArbiterClient(void);
void TRKAPP_RequestArbiter(uint8_t flag);
void TRKAPP_OnArbiterGrant(uint32_t* userData);
void TRKAPP_CancelCurrentRequest(uint32_t* userData);
void TRKAPP_OnArbiterWait(uint32_t* userData);
void TRKAPP_ReleaseArbiter(uint32_t reason);
uint8_t TRKAPP_GetArbiterState(void);

// ---- indication requests to the MMI
void TRKAPP_Indicate21On(void);
void TRKAPP_Indicate21Off(void);
void TRKAPP_Indicate25On(uint8_t flag);
void TRKAPP_Indicate25Off(uint8_t flag);
void TRKAPP_Indicate22On(void);
void TRKAPP_Indicate22Off(void);
void TRKAPP_Indicate1On(void);
void TRKAPP_Indicate1Off(void);
void TRKAPP_Indicate5On(void);
void TRKAPP_Indicate5Off(void);
void TRKAPP_Indicate42On(void);
void TRKAPP_Indicate42Off(void);
void TRKAPP_Indicate12On(void);
void TRKAPP_Indicate12Off(void);
void TRKAPP_Indicate11On(void);
void TRKAPP_Indicate11Off(void);
void TRKAPP_PostIndication(const TRKAPP_Indication* block);
void TRKAPP_PostModeStep(uint8_t flag);

// ---- notification filter: 0 consumed, otherwise passed on
uint32_t TRKAPP_FilterNotification(const TRKAPP_Notification* n);
void TRKAPP_HandleDialTextEvent(uint8_t value);
void TRKAPP_ClearCallFlag2(void);

// ---- data-terminal packet sessions
void TRKAPP_SendSessionReply(uint16_t id, uint8_t code);
void TRKAPP_SendSessionData(uint8_t* data, uint32_t length);  // frees data
void TRKAPP_HandleSessionCommand(const uint8_t* message, uint32_t length);
void TRKAPP_OpenTerminalSession(const uint8_t* message, uint32_t length);
void TRKAPP_HandleSessionData(const uint8_t* message, uint32_t length);
void TRKAPP_OnSessionEvent(uint32_t key, uint32_t event);
void TRKAPP_OnSessionDataA(uint32_t length, const uint8_t* data);
void TRKAPP_OnSessionDataB(uint32_t length, const uint8_t* data);
void TRKAPP_ForwardSessionData(uint32_t length, const uint8_t* data);
void TRKAPP_HandleCommand08(const uint8_t* message, uint32_t length);
void TRKAPP_SetCommand08Handler(TRKAPP_Command08Handler* handler);
uint32_t TRKAPP_HandleCommand19(uint32_t x);
uint16_t TRKAPP_GetOpenSession(void);

// ---- tests
void TRKAPP_HandlesResetForTest(void);
}
