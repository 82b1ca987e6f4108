// Network voice messages: while the network voice service carries the
// trunked-mode application, its text, data and status messages and its
// location reports travel through the current network bearer (the peer's
// text, data and status message clients and its location reports). Sends
// are jobs of the network voice job queue; received messages and statuses
// are answered and handed to the application. Runs in the "PERS task".
#pragma once

#include <cstdint>

// The application's send request (operation slot 5, 248 bytes): call
// descriptor (52), u16 call flags at 52, u32 message kind at 56, text at 60
// (176 bytes), u16 length in bytes at 236, u16 spare bits at 238 (the
// trunked-mode application's data block).
inline constexpr uint32_t NVS_SEND_REQUEST_BYTES = 248;
inline constexpr uint32_t NVS_TEXT_BYTES = 176;
inline constexpr uint32_t NVS_TEXT_CHARS = 100;
inline constexpr uint32_t NVS_SEND_SUPERVISION_MS = 32000;
// The application's status request (operation slot 8, 84 bytes, as the
// trunked-mode application builds it): call descriptor (52), u16 call flags
// at 52, u8 status number at 54, u32 priority at 56, u32 handle at 60, u32
// mode at 64, text at 68 (15 characters and a terminator).
inline constexpr uint32_t NVS_STATUS_REQUEST_BYTES = 84;
// The reserved-status request (operation slot 9, 20 bytes): u32 handle at
// 0, u32 unit id at 4, u32 flag word at 8 (set: status B), zeros.
inline constexpr uint32_t NVS_STATUS2_REQUEST_BYTES = 20;
// The application's location report (operation slot 23): call descriptor
// (52), u16 call flags at 52, location data at 60 (64 bytes), u32 report
// kind at 204, u64 fix time at 216, u32 bearer id at 224.
inline constexpr uint32_t NVS_LOCATION_REQUEST_BYTES = 228;

// Message send machine states.
inline constexpr uint32_t NVS_SEND_IDLE = 0;
inline constexpr uint32_t NVS_SEND_SENDING = 1;
inline constexpr uint32_t NVS_SEND_WAITING = 2;
inline constexpr uint32_t NVS_SEND_CANCELLING = 3;
inline constexpr uint32_t NVS_SEND_COMPLETING = 4;

// Error reports.
inline constexpr uint32_t NVS_ERR_SEND_TRANSITION = 202;
inline constexpr uint32_t NVS_ERR_MESSAGES_STARTED = 304;
inline constexpr uint32_t NVS_ERR_MESSAGES_STOPPED = 324;
inline constexpr uint32_t NVS_ERR_RECEIVE_STARTED = 121;
inline constexpr uint32_t NVS_ERR_RECEIVE_STOPPED = 138;
inline constexpr uint32_t NVS_ERR_SEND_NOT_STARTED = 344;
inline constexpr uint32_t NVS_ERR_STATUS_BUSY = 325;
inline constexpr uint32_t NVS_ERR_RESULT_INSTANCE = 466;
inline constexpr uint32_t NVS_ERR_TIMEOUT_JOB = 414;
inline constexpr uint32_t NVS_ERR_TEXT_TOO_LONG = 612;
inline constexpr uint32_t NVS_ERR_RESULT_TYPE = 679;
inline constexpr uint32_t NVS_ERR_NO_INDIVIDUAL = 827;
inline constexpr uint32_t NVS_ERR_SEND_BUSY = 8;

// The application's location listener: (event, report kind, bearer id).
typedef void NVS_LocationResultListener(uint32_t event, uint32_t report_kind, uint32_t bearer_id);
// A status send listener of the application: (result event, handle).
typedef void NVS_StatusResultListener(uint32_t result, uint32_t handle);

extern "C" {
// Service event of a send result (codes outside 1..11 give 8).
uint32_t NVS_ResultToEvent(uint32_t result);
// Length of a text in characters.
uint32_t NVS_TextChars(uint32_t coding, uint32_t bytes, uint32_t spare_bits);

// ---- operations of the trunked options record
uint32_t NVS_OpSendMessage(const void* arg);     // slot 5 -> job 16
uint32_t NVS_OpSendStatus(const void* arg);      // slot 8 -> job 27
uint32_t NVS_OpSendStatus2(const void* arg);     // slot 9 -> job 27
uint32_t NVS_OpLocationReport(const void* arg);  // slot 23
// Slots 3 and 19: the message send in progress, else the status send in
// progress, else the call (end reason 2).
uint32_t NVS_OpCancel(const void* arg);

// ---- start and stop
void NVS_MessagesStart(void);
void NVS_MessagesStop(void);
void NVS_ReceiveStart(void);
void NVS_ReceiveStop(void);
void NVS_ReceiveFollowBearer(void);
void NVS_ReceiveStopBearer(void);
void NVS_StatusStart(void);
void NVS_StatusStop(void);

// ---- listeners of the application
void NVS_MessagesSetLocationListener(NVS_LocationResultListener* fn);
void NVS_SetStatusResultListener(uint32_t which, NVS_StatusResultListener* fn);

// ---- steps (also reached from the peer layer)
void NVS_SendStatus(uint32_t handle, const uint8_t* identity, uint32_t number, const char* text, uint32_t kind,
                    NVS_StatusResultListener* listener);
uint32_t NVS_StatusAcceptance(uint32_t number);
void NVS_OnReceivedStatus(const uint8_t* record, uint32_t bearer);  // 148 bytes
void NVS_OnReceivedMessage(uint32_t instance, uint32_t bearer, const uint8_t* message);  // 308 bytes

// ---- tests
uint32_t NVS_SendState(void);
uint32_t NVS_SendResult(void);
uint32_t NVS_StatusBusy(void);
// The answer given to the last received status.
uint32_t NVS_LastStatusAnswer(void);
void NVS_MessagesResetForTest(void);
}
