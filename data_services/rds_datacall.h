// Data calls of the radio data services: requests 0x2802 (mode 16) and
// 0x283E (type 1 on a kind-6 unit) and numeric texts start a data
// transaction (context type 17) on a unit; its start tells the DMR
// conventional data services the call's id, announces the outgoing call
// to the application (call record 0x1C13, radio event {3, 0, 0}) and
// supervises it with a 10-second timer; failure, timeout and the services'
// clean-up end it. The DMR services' hooks copy their payloads into
// call-messages for the "PERS task". All the state lives in the
// "PERS task".
#pragma once

#include <cstdint>

#include "callproc/context/cp_data_tx.h"

inline constexpr uint16_t RDS_MSG_DATA_CALL = 0x2802;  // 36 bytes
inline constexpr uint16_t RDS_MSG_DIAL = 0x283E;       // 88 bytes
inline constexpr uint32_t RDS_DATA_CALL_KIND = 17;
inline constexpr uint32_t RDS_DATA_CALL_MODE = 16;
inline constexpr uint32_t RDS_DATA_CALL_SUPERVISION_MS = 10000;
inline constexpr uint32_t RDS_DATA_CALL_QUERY_CODE = 33;
inline constexpr uint32_t RDS_DATA_CALL_END_REASON = 2;
inline constexpr uint32_t RDS_DATA_CALL_LINKED_KIND = 6;
inline constexpr uint32_t RDS_ERR_DATA_CALL_PENDING = 307;

// Byte positions of request 0x2802.
inline constexpr uint32_t RDS_2802_AT_MODE = 12;
inline constexpr uint32_t RDS_2802_AT_ID = 16;
inline constexpr uint32_t RDS_2802_AT_UNIT = 28;
inline constexpr uint32_t RDS_2802_AT_DONE = 32;
inline constexpr uint32_t RDS_2802_BYTES = 36;

typedef void RDS_DataCallDone(uint16_t unit);
typedef void RDS_DataCallReleaseFn(void);

// The request a data transaction owns (heap).
struct RDS_DataCallRequest {
    uint16_t unit;
    uint32_t id;
    uint8_t flag;
    RDS_DataCallDone* done;
    RDS_DataCallReleaseFn* release;
};

// What a test reads back.
struct RDS_DataCallView {
    uint32_t submitted;  // transactions submitted
    uint16_t last_unit;
    uint32_t last_id;
    RDS_DataCallDone* last_done;
    uint8_t call_up;
    uint8_t timer_valid;
    uint8_t timer_running;
    uint32_t ended;  // RDS_DataCallEnd runs
};

struct OS_Message;

extern "C" {
// ---- starting a data call
uint8_t RDS_SubmitDataCall(uint8_t a, uint8_t b, uint32_t kind, uint16_t unit, uint32_t id, uint8_t flag,
                           uint32_t spare, RDS_DataCallDone* done, RDS_DataCallReleaseFn* release);
void RDS_HandleMsg2802(const OS_Message* msg);
// (a, b, unit, type, text, length) -> 1 handled here, 0 for the caller's
// own handling.
uint8_t RDS_HandleMsg283E(uint8_t a, uint8_t b, uint16_t unit, uint32_t type, const char* text, uint32_t length);
// The dispatcher's form: the fields of the 0x283E image.
uint8_t RDS_HandleDialMessage(const OS_Message* msg);
uint8_t RDS_StartDataCallByText(uint8_t a, uint8_t b, const char* text, uint32_t length);
// (list, number, flag, a, b) -> non-zero when a data call to the number
// was started.
uint8_t RDS_StartCallToNumber(uint16_t list, uint32_t number, uint8_t flag, uint8_t a, uint8_t b);

// ---- the work of 0x2802's other modes and 0x283E type 3
void RDS_RunModeRequest(const OS_Message* msg);
void RDS_StartModeEight(uint8_t a, uint8_t b, uint16_t unit, uint32_t id);
void RDS_StartTextTransaction(uint16_t unit, const char* text, uint32_t length);

// ---- transaction callbacks (the eight slots of a channel context)
void RDS_DataCallStart(void* request, uint32_t zero);
void RDS_DataCallFail(uint32_t a, uint32_t b, void* request, uint32_t reason);
uint32_t RDS_DataCallQuery(uint32_t x, uint32_t code, void* request);
void RDS_DataCallRelease(void* request);
extern const CP_DataTransactionCallbacks RDS_DataCallCallbacks;

// ---- supervision and end
void RDS_DataCallTimerExpiry(void);
void RDS_DataCallTimeout(void);
uint32_t RDS_DataCallEnd(uint32_t a);

// ---- announcements
uint16_t RDS_AnnounceOwnDataCall(uint16_t unit, uint32_t id);
void RDS_FillOwnEntry(uint16_t v, uint16_t unit, uint8_t* entry184);
// (12-byte payload of the DMR services: u16 unit, u8 flag, u32 id, u32 call
// type, big-endian at 0, 2, 4, 8).
void RDS_AnnounceDataCall(const uint8_t* request12);
void RDS_AnnounceDataCallIfIdle(const uint8_t* request12);
// (12-byte payload: u16, u8 flag, u32 id at 0, 2, 4).
void RDS_AnnounceParty(const uint8_t* request12);
// Stored party details (a name, a text and an id kept for the next
// announcement): none is kept by this build's modules.
uint8_t RDS_HaveStoredParty(void);
uint8_t RDS_FillStoredParty(uint8_t* party88);
// (2-byte payload a, b): {7, 28} when a is set and no request-source slot is
// in use, {1, 5} when the call was up; then a session runner waiting for its
// parameters is stopped ({6, 32}), or else b set stops call processing's
// data session and b clear also drops the queued service requests.
void RDS_DataCallCleanup(const uint8_t* request2);

// ---- hooks of the DMR conventional data services (run in the "CP task")
void RDS_PostAnnounceDataCall(const void* payload12);
void RDS_PostAnnounceParty(const void* payload12);
void RDS_PostDataCallCleanup(const void* payload2);
void RDS_PostMsg1C2A(const void* unused);
void RDS_SendMsg1C2A(void);
// Registers the hook record with the DMR services (at the "PERS task" start).
void RDS_RegisterDataCallHooks(void);

void RDS_GetDataCallView(RDS_DataCallView* out);
void RDS_DataCallResetForTest(void);
}
