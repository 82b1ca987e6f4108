// The conventional channel's data session and the data send router of the
// "PERS task".
//
// The data session records whether a data session is open; closing an open
// one tells the application (radio event {1, 5, value != 0}, group-0x1C
// event (1, 5)) and ends the current channel context with reason 17.
//
// The router serialises the two kinds of outgoing data request: a 56-byte
// message-send request and a 16-byte transaction request. One waits at a
// time (a new one replaces the waiting one); while either service is busy
// the router asks it to abort, once per busy period, and hands the waiting
// request over when the service reports done. A handed-over request is a
// copy of its own: later submissions never touch what a running job reads.
// Runs in the "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint32_t CP_DATA_SEND_BYTES = 56;
inline constexpr uint32_t CP_DATA_TRANSACTION_BYTES = 16;
inline constexpr uint32_t CP_DATA_RESULT_BYTES = 24;

// Router states.
inline constexpr uint32_t CP_SEND_IDLE = 0;
inline constexpr uint32_t CP_SEND_WAITING = 1;
inline constexpr uint32_t CP_TRANSACTION_WAITING = 2;
inline constexpr uint32_t CP_SEND_HANDING = 3;
inline constexpr uint32_t CP_TRANSACTION_HANDING = 4;

inline constexpr uint16_t CP_MSG_DATA_SESSION_STOP = 0x1400;
inline constexpr uint16_t CP_MSG_DATA_RESULT = 0x1404;
inline constexpr uint16_t CP_MSG_DATA_WORD = 0x1405;
inline constexpr uint16_t CP_MSG_DATA_PAIR = 0x1406;

inline constexpr uint32_t CP_END_DATA_SESSION = 17;

inline constexpr uint32_t CP_ERR_DATA_SESSION_STATE = 122;
inline constexpr uint32_t CP_ERR_SEND_REFUSED = 452;
inline constexpr uint32_t CP_ERR_TRANSACTION_REFUSED = 494;
inline constexpr uint32_t CP_ERR_DATA_SEND_STATE = 530;

extern "C" {
// ---- data session
void CP_StartDataSession(uint8_t with_service);
// The data session kept for a request that needs it (data service 4): the
// same start, but a session past its open state is a fatal stop.
void CP_KeepDataSession(uint8_t with_service);
void CP_CloseDataSession(uint8_t quiet, uint32_t value);
void CP_StopDataSession(void);
void CP_CloseDataSessionQuiet(void);
void CP_CloseDataSessionWith(uint32_t value);
void CP_ResetDataSession(void);
bool CP_IsDataSessionActive(void);
// (mode, flag): the channel's data session ends; the dial-string call is no
// longer active; a running session tells radio event {1, 5} and ends the
// context (reason 17).
void CP_EndDataSession(uint32_t mode, uint32_t flag);
// A kind-6 channel entry is loaded: DMR short data received on it go to the
// data services.
void CP_SetupKind6Channel(uint16_t entry);

// ---- data send router
void CP_SubmitMessageSend(const uint8_t* request);  // CP_DATA_SEND_BYTES
void CP_SubmitTransaction(const uint8_t* request);  // CP_DATA_TRANSACTION_BYTES
void CP_KickDataSend(void);
void CP_DataSendDone(void);
void CP_ResetDataSend(void);
bool CP_IsDataSendIdle(void);
uint32_t CP_MaybeAbortMessageSend(uint32_t value);
uint32_t CP_GetDataSendState(void);
// The transaction request last handed over and its kept byte (17 bytes).
const uint8_t* CP_HandedTransaction(void);

// ---- thread hops into the "PERS task"
void CP_PostSendStep1(void);
void CP_PostSendStep2(void);
void CP_PostSendStep3(uint32_t argument);
void CP_PostDataSendDone(void);

// ---- notifications to the application (posted to the "PERS task")
void CP_NotifyDataResult(const uint8_t* result);  // CP_DATA_RESULT_BYTES
void CP_NotifyDataPair(uint32_t a, uint32_t b);
void CP_NotifyDataWord(uint32_t word);

// Message 0x1400 of the "PERS task".
void CP_DispatchDataSession(OS_Message* msg);

// ---- the data path's idle notification
// The "PERS task" tells call processing that no request slot is in use any
// more. Least form: the notification's three steps are named but neither
// they nor their effect are given, so it does nothing but record the call in
// the stand-ins' call log.
void CP_NotifyDataPathIdle(void);
}
