// The data-request dispatcher: every data call the radio takes part in
// becomes one request object, classified (a type rank and a priority) and
// handed to one of five data services by service id. Service 1 runs the
// outgoing data calls (rds_outcall), services 2 to 5 the incoming kinds.
//
// One current request per service; services 2, 3 and 4 also keep one queued
// request (it begins when the current one is done). A new request may
// pre-empt, must wait, or is dropped; a dropped outgoing request is
// reported to its caller as (1, 8), a dropped incoming one goes to service
// 5 when that is free. The services report their end with 0x1402; call
// processing's session results (0x1404..0x1406) are routed to the service
// by id. Everything runs in the "PERS task".
#pragma once

#include <cstddef>
#include <cstdint>

#include "data_services/rds_emergency.h"  // RDS_IsEmergencyActive
#include "data_services/rds_emg_voice.h"
#include "data_services/rds_selected_status.h"
#include "data_services/rds_sequencer.h"
#include "data_services/rds_source_slots.h"

#include "data_services/rds_services25.h"  // RDS_MSG_SERVICE_DONE, services 2 to 5
#include "system/os_ptr32.h"

struct OS_Message;
struct PERS_SlotCallbacks;

// A request's result function: (user data, result 0 done / 1 failed /
// 2 stopped, detail word).
typedef void RDS_DataResultFn(void* user, uint32_t result, uint32_t word);
// A request's progress function: (user data, progress value).
typedef void RDS_DataProgressFn(void* user, uint32_t progress);

// The 24-byte request payload (the first word is its kind; kinds 6 and 7
// carry a heap copy of a text in their fourth word, freed with the request).
struct RDS_RequestPayload {
    uint32_t kind;
    uint32_t word4;
    uint32_t word8;
    OS_Ptr32<char> text;  // kinds 6 and 7
    uint8_t level;        // byte 16 (100 = none)
    uint8_t value2;       // byte 17
    uint8_t flags;        // byte 18: bit 5 active network, bit 7 kind-29 marker
    uint8_t byte19;
    uint32_t word20;
};
static_assert(sizeof(RDS_RequestPayload) == 24);
static_assert(offsetof(RDS_RequestPayload, text) == 12);
static_assert(offsetof(RDS_RequestPayload, level) == 16);

// The outgoing request record (52 bytes, a heap copy of the caller's).
struct RDS_OutgoingRecord {
    RDS_RequestPayload payload;
    uint32_t kind;
    uint32_t sub_kind;
    uint32_t held;  // word 32: set by 0x0C38 while the channel is held
    OS_Ptr32<void> user;
    uint32_t progress;   // RDS_DataProgressFn, as a 32-bit code address
    uint32_t result_fn;  // RDS_DataResultFn, likewise
    uint32_t extra;
};
static_assert(sizeof(RDS_OutgoingRecord) == 52);
static_assert(offsetof(RDS_OutgoingRecord, held) == 32);

// The incoming request record (84 bytes, as the radio side reports it).
struct RDS_IncomingRecord {
    uint16_t word0;
    uint16_t channel2;
    uint16_t channel;  // the channel the services read
    uint8_t byte6;
    uint8_t byte7;
    uint32_t system_kind;   // 0, 1, 2, 4
    uint32_t call_class;    // 0..6
    uint32_t service_type;  // 0..6
    uint32_t direction;     // 20: the address class, 1 individual, 2 group (0 other)
    uint32_t addressing;    // 24: the event form, 1 or 2 (0 other)
    uint8_t kind;           // byte 28
    uint8_t flags29[3];
    uint32_t word32;
    uint8_t bytes36[4];
    uint8_t block[13];  // 40
    uint8_t block_length;
    uint8_t pad54[2];
    uint32_t word56;
    uint8_t pad60[2];
    uint8_t digit_count;  // 62
    uint8_t digits[13];   // 63
    uint32_t word76;
    uint8_t flag80;
    uint8_t flag81;
    uint8_t pad82[2];
};
static_assert(sizeof(RDS_IncomingRecord) == 84);
static_assert(offsetof(RDS_IncomingRecord, system_kind) == 8);
static_assert(offsetof(RDS_IncomingRecord, addressing) == 24);
static_assert(offsetof(RDS_IncomingRecord, word32) == 32);
static_assert(offsetof(RDS_IncomingRecord, block) == 40);
static_assert(offsetof(RDS_IncomingRecord, word56) == 56);
static_assert(offsetof(RDS_IncomingRecord, digit_count) == 62);
static_assert(offsetof(RDS_IncomingRecord, word76) == 76);
static_assert(offsetof(RDS_IncomingRecord, flag80) == 80);

inline constexpr uint32_t RDS_DIR_OUTGOING = 1;
inline constexpr uint32_t RDS_DIR_INCOMING = 0;

// The request object (40 bytes, heap).
struct RDS_DataRequest {
    uint32_t node;
    uint32_t sub_address;
    uint32_t direction;  // RDS_DIR_*
    uint32_t rank;
    uint32_t priority;
    uint32_t service;  // 1..5, 0 none
    uint16_t channel;
    uint8_t report;  // bit 0: write a report record when dropped
    uint8_t pad;
    OS_Ptr32<void> record;  // RDS_OutgoingRecord or RDS_IncomingRecord
    uint32_t result;        // starts at 1
    uint32_t word;          // the detail word of the outcome
};
static_assert(sizeof(RDS_DataRequest) == 40);

inline RDS_OutgoingRecord* RDS_OutRecordOf(const RDS_DataRequest* r) {
    return static_cast<RDS_OutgoingRecord*>(r->record.get());
}
inline RDS_DataProgressFn* RDS_ProgressOf(const RDS_OutgoingRecord* r) {
    return r->progress != 0 ? OS_U32ToPtr<RDS_DataProgressFn>(r->progress) : nullptr;
}
inline RDS_DataResultFn* RDS_ResultFnOf(const RDS_OutgoingRecord* r) {
    return r->result_fn != 0 ? OS_U32ToPtr<RDS_DataResultFn>(r->result_fn) : nullptr;
}
inline RDS_IncomingRecord* RDS_InRecordOf(const RDS_DataRequest* r) {
    return static_cast<RDS_IncomingRecord*>(r->record.get());
}

inline constexpr uint32_t RDS_SERVICES = 5;
inline constexpr uint16_t RDS_MSG_SERVICE1_RESULT = 0x1403;
inline constexpr uint16_t RDS_MSG_SESSION_RESULT0 = 0x1404;
inline constexpr uint16_t RDS_MSG_SESSION_RESULT2 = 0x1405;
inline constexpr uint16_t RDS_MSG_SESSION_RESULT1 = 0x1406;
inline constexpr uint16_t RDS_MSG_DATA_SETTINGS = 0x2C2B;
inline constexpr uint16_t RDS_MSG_CALL_LIST = 0x2C49;
inline constexpr uint32_t RDS_DATA_SETTINGS_BYTES = 32;
inline constexpr uint32_t RDS_CALL_LIST_BYTES = 420;
inline constexpr uint32_t RDS_DROP_DETAIL = 8;  // (1, 8): the dispatcher refused
inline constexpr uint32_t RDS_REPORT_MODE_OFF = 4;
inline constexpr uint32_t RDS_ERR_UNKNOWN_SERVICE = 1521;
inline constexpr uint32_t RDS_FATAL_DATA_MODE = 0x015200;
inline constexpr uint32_t RDS_PARAM_DATA_MODE = 0x015200;

extern "C" {
// ---- requests
RDS_DataRequest* RDS_NewDataRequest(void);
void RDS_FreeDataRequest(RDS_DataRequest* request);
uint8_t RDS_IsReportWanted(const RDS_DataRequest* request);
void RDS_DropKeptRequest(void);
void RDS_SubmitDataRequest(uint32_t node, uint32_t sub_address, uint16_t channel, const RDS_RequestPayload* payload,
                           uint32_t kind, uint32_t sub_kind, RDS_DataProgressFn* progress,
                           RDS_DataResultFn* result_fn, uint32_t extra, void* user);
// Takes the record (a heap block) whatever the outcome.
bool RDS_DispatchDataRequest(uint32_t node, uint32_t sub_address, uint16_t channel, void* record,
                             uint32_t direction);
// The radio side's report of a data call (the record is copied).
void RDS_OnIncomingDataCall(uint32_t node, uint32_t sub_address, const RDS_IncomingRecord* record);
void RDS_ReportDataRequest(const RDS_DataRequest* request, const char* digits, uint32_t flag);

// Ends an outgoing request: its result function with (result, word), the
// request freed, the channel context ended with reason 11 (unless the
// context is ending already) and, with no further data request in call
// processing, 0x1403 {1, result, word}.
void RDS_CompleteOutgoing(RDS_DataRequest* request, uint32_t result, uint32_t word, bool end_context);

// ---- messages of the "PERS task"
void RDS_OnServiceDone(const OS_Message* msg);      // 0x1402
void RDS_OnService1Result(const OS_Message* msg);   // 0x1403
void RDS_OnSessionResult0(const OS_Message* msg);   // 0x1404
void RDS_OnSessionResult2(const OS_Message* msg);   // 0x1405
void RDS_OnSessionResult1(const OS_Message* msg);   // 0x1406
void RDS_OnDataSettingsQuery(const OS_Message* msg);  // 0x2843
// The group-0x28 settings query's handler under its dispatcher name.
void RDS_HandleFeatureFlags(uint32_t result);

// ---- data transactions with a callback table
// (context, table, 0, 0, mode 3) -> the request slot the transaction holds
// for the caller; the slot's replies reach the table.
uint8_t RDS_StartDataTransaction(uint32_t context, const PERS_SlotCallbacks* callbacks, uint32_t zero1,
                                 uint32_t zero2, uint32_t mode);

// ---- services
bool RDS_AbortAllServices(uint32_t flag);
bool RDS_AbortAllAndReport(uint32_t flag);
// Stops call processing's data session and drops the requests queued for
// services 3 and 4 (running services are left to end by themselves).
void RDS_StopAndReleaseAll(void);
void RDS_InitDataServices(void);
// The current request of service 1..5 (null none); the queued one of 2, 3, 4.
RDS_DataRequest* RDS_GetCurrentRequest(uint32_t service);
void RDS_SetCurrentRequest(uint32_t service, RDS_DataRequest* request);
RDS_DataRequest* RDS_GetQueuedRequest(uint32_t service);
// Drop (free) the queued request of service 3 / 4; true when there was one.
bool RDS_DropQueued3(void);
bool RDS_DropQueued4(void);
// The kept copy of a service-2 request (null none); taking it hands it to
// the caller, setting it replaces (frees) the one kept before.
RDS_DataRequest* RDS_GetKeptRequest(void);
RDS_DataRequest* RDS_TakeKeptRequest(void);
void RDS_SetKeptRequest(RDS_DataRequest* copy);
// The report mode of the group-0x28 service (4: reports off).
// The post-back flag: set while call processing's post-back reported 1.
uint8_t RDS_GetPostbackFlag(void);
uint32_t RDS_GetReportMode(void);
void RDS_SetReportMode(uint32_t mode);

// ---- the emergency module's continuation after service 4 (least form,
// until it is built: nothing); its state is in rds_emergency.h.
void RDS_EmergencyContinue(void);

// ---- tests and diagnostics
struct RDS_DispatchView {
    uint32_t service1_result, service1_word;  // last 0x1403 (the slot-record module's)
    uint32_t service1_results;                // 0x1403 received
    uint32_t reports;                         // report records written
    uint32_t last_report_service;
    uint32_t postback_word;  // call processing's post-back
};
void RDS_GetDispatchView(RDS_DispatchView* out);
}
