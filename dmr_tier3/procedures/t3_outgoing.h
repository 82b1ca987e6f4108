// Tier III outgoing service procedures: the radio asks the site for a service
// from the control channel (voice or packet-data call, short data, status,
// poll, call diversion, location report, maker-feature or registration
// service). One procedure runs at a time: it sends the random-access request
// (C_RAND) built by the uplink builders, waits for the site's answer
// (acknowledgement, queued, wait, refusal, or a gateway's C_AHOY asking for
// more), reports every answer to the application and ends with a service
// event, a reason and a call event to call control.
//
// Call control's "Outgoing" state brackets the procedure: it runs the start
// operations from its job completions and routes the decoded PDUs of that
// state to the T3_OnProcedure* handlers.
//
// Everything runs in the "CP task"; timer expiries post their work there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/pdu/t3_pdu_io.h"
#include "dmr_tier3/pdu/t3_udt.h"

struct T3_CallRequest;

// Progress flags of the running procedure (0 = no procedure).
inline constexpr uint32_t T3_PROC_HANDED = 0x1;          // request handed to the random access
inline constexpr uint32_t T3_PROC_RA_DONE = 0x2;         // random access finished
inline constexpr uint32_t T3_PROC_ANSWERED = 0x4;        // an answer was counted
inline constexpr uint32_t T3_PROC_TIMEOUT_DONE = 0x8;    // time-out or cancel handled
inline constexpr uint32_t T3_PROC_REC0_HELD = 0x10;
inline constexpr uint32_t T3_PROC_REC0_SENT = 0x20;
inline constexpr uint32_t T3_PROC_REC1_HELD = 0x40;
inline constexpr uint32_t T3_PROC_REC1_SENT = 0x80;
inline constexpr uint32_t T3_PROC_REC2_HELD = 0x100;
inline constexpr uint32_t T3_PROC_REC2_SENT = 0x200;
inline constexpr uint32_t T3_PROC_REC3_HELD = 0x400;     // address list
inline constexpr uint32_t T3_PROC_REC3_SENT = 0x800;
inline constexpr uint32_t T3_PROC_REC4_HELD = 0x1000;
inline constexpr uint32_t T3_PROC_REC4_SENT = 0x2000;
inline constexpr uint32_t T3_PROC_TAKEN_OVER = 0x4000;   // offer or grant held
inline constexpr uint32_t T3_PROC_REC5_HELD = 0x8000;    // packet data
inline constexpr uint32_t T3_PROC_REC5_SENT = 0x10000;

// Request classes (bits 2-4 of the procedure record's flags byte) and the
// maker-feature mark.
inline constexpr uint8_t T3_PROC_CLASS_MASK = 0x1C;
inline constexpr uint8_t T3_PROC_CLASS_GW_A = 0x10;
inline constexpr uint8_t T3_PROC_CLASS_GW_B = 0x18;
inline constexpr uint8_t T3_PROC_CLASS_GW_C = 0x1C;
inline constexpr uint8_t T3_PROC_FLAG_MAKER = 0x40;

// Busy errors of the start operations and the other reports.
inline constexpr uint32_t T3_ERR_OUT_VOICE_BUSY = 77;
inline constexpr uint32_t T3_ERR_OUT_DATA_BUSY = 126;
inline constexpr uint32_t T3_ERR_OUT_DIVERSION_BUSY = 176;
inline constexpr uint32_t T3_ERR_OUT_DIVERSION_CANCEL_BUSY = 213;
inline constexpr uint32_t T3_ERR_OUT_SHORT_DATA_BUSY = 232;
inline constexpr uint32_t T3_ERR_OUT_REPORT_BUSY = 275;
inline constexpr uint32_t T3_ERR_OUT_POLL_BUSY = 310;
inline constexpr uint32_t T3_ERR_OUT_STATUS_BUSY = 334;
inline constexpr uint32_t T3_ERR_OUT_PRESET_BUSY = 369;
inline constexpr uint32_t T3_ERR_OUT_MAKER_BUSY = 397;   // maker feature (service kind 12)
inline constexpr uint32_t T3_ERR_OUT_KIND14_BUSY = 521;  // the kind-14 request with its list
inline constexpr uint32_t T3_ERR_OUT_LOCATION_BUSY = 530;
inline constexpr uint32_t T3_ERR_OUT_REGSERVICE_BUSY = 742;
// An answer handler found while the request was never handed on.
inline constexpr uint32_t T3_ERR_OUT_NOT_HANDED = 201;

// Timers.
inline constexpr uint32_t T3_PROC_ANSWER_WINDOW_MS = 1000;

// Answer records a gateway's C_AHOY asks for.
inline constexpr uint32_t T3_PROC_ANSWER_RECORDS = 6;
inline constexpr uint32_t T3_PROC_LIST_MAX = 7;
inline constexpr size_t T3_PROC_LIST_BLOCK_SIZE = 40;

// The procedure record.
struct T3_ProcedureRecord {
    uint8_t flags;          // bits 2-4 request class, 0x40 maker feature
    uint8_t spare;
    uint8_t authRequested;
    uint8_t optionCount;
    uint32_t kind;          // service kind 0..15
    uint32_t target;
    uint32_t peer;
    uint32_t extra;         // valid with bit 4 of flags
};
static_assert(sizeof(T3_ProcedureRecord) == 20);

extern "C" {

// ---- start operations: true when the procedure started; false after the
// busy error was reported (a procedure already runs). The caller's failure
// path is the caller's own.
bool T3_StartVoiceProcedure(const T3_CallRequest* request);
bool T3_StartDataProcedure(const T3_CallRequest* request);
bool T3_StartDiversionProcedure(const T3_CallRequest* request);
bool T3_StartDiversionCancelProcedure(const T3_CallRequest* request);
bool T3_StartShortDataProcedure(const T3_CallRequest* request);
bool T3_StartShortDataReportProcedure(const T3_CallRequest* request);
bool T3_StartPollProcedure(const T3_CallRequest* request);
bool T3_StartStatusProcedure(const T3_CallRequest* request);
bool T3_StartPresetStatusProcedure(const T3_CallRequest* request);
bool T3_StartMakerServiceProcedure(const T3_CallRequest* request);
bool T3_StartLocationProcedure(const T3_CallRequest* request);
bool T3_StartRegistrationServiceProcedure(const T3_CallRequest* request);

// Hands the procedure record to the random access (bit 0).
void T3_SendProcedureRequest(void);
// Random-access completion of the procedure's request (1 = delivered).
void T3_OnProcedureRequestSent(uint32_t result);

// Ends the procedure: cancels the random access, clears flags and timers,
// reports the reason (unless 7) and the service event, and passes the call
// event with the record to call control.
void T3_EndProcedure(uint32_t serviceEvent, uint32_t reason, uint32_t callEvent,
                     const void* record);
// Ends a running procedure with (10, 1, 2), then calls the completion.
void T3_AbortProcedure(void (*completion)(uint32_t));
// The same without completion, only when a procedure runs.
void T3_CancelProcedure(void);
// The user cancelled the call through call control.
void T3_CancelOutgoing(void);
// flag 1: the wait timer expired; flag 0: the user cancelled.
void T3_ProcedureTimeout(uint8_t flag);

// Call control's accept in "Outgoing": kinds 0/1 (C_AHOY offers) and 3/4
// (grants). Returns whether the kind was handled.
bool T3_OnCallDecision(uint32_t kind);
// Call control's reject in "Outgoing": kinds 0/1 answer the offer record's
// source with C_ACKU and the reason; other kinds do nothing.
void T3_RejectOutgoingOffer(uint32_t kind, uint8_t reason);

// Handlers of call control's "Outgoing" slots (and slot 4 of "Incoming").
void T3_OnProcedureAnswer(const T3_AckdFields* answer);
void T3_OnProcedureAhoy(const T3_AhoyFields* ahoy);
void T3_OnProcedureGrant(const T3_CallRecord* grant);
void T3_OnProcedureDataGrant(const T3_CallRecord* grant);
void T3_OnProcedureHeader(const T3_UdtFields* header);

// Reports one answer to the application and restarts the wait timer.
void T3_ReportProcedureResponse(uint8_t reason, uint32_t value);
// Posts the stored address list with one flag per address taken from the
// mask (bit 6 first address, bit 5 second, ...).
void T3_SendAddressListAnswer(uint8_t mask);

// Queries.
bool T3_IsProcedureRunning(void);
bool T3_IsProcedureIdle(void);        // no procedure
bool T3_ProcedureHanded(void);        // bit 0
bool T3_ProcedureAnswered(void);      // bit 2
bool T3_ProcedureTimeoutDone(void);   // bit 3
bool T3_ProcedureHoldsRecord0(void);  // bit 4
bool T3_ProcedureHoldsRecord1(void);  // bit 6
bool T3_ProcedureHoldsRecord2(void);  // bit 8
bool T3_ProcedureHoldsRecord3(void);  // bit 10
bool T3_ProcedureHoldsRecord4(void);  // bit 12
bool T3_ProcedureHoldsRecord5(void);  // bit 15
uint32_t T3_GetProcedureFlags(void);
const T3_ProcedureRecord* T3_GetProcedureRecord(void);
// The radio's own pending group request (a talkgroup voice or data
// procedure): true and its target, else false.
bool T3_GetPendingGroupTarget(uint32_t* target);

// Test entries: forget the procedure and its timers without any report.
void T3_OutgoingForgetForTest(void);

}  // extern "C"
