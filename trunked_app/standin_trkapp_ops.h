// Stand-in for the trunked-mode application's operations that dialling and
// the reports still call beyond its own modules: the current call's party,
// the zone-entry and quick-dial record lookups, the starters of the
// selector, recall, short-data and data-terminal requests, the protocol's
// data-call and status-report operations, the report codec's encoder into a
// data block and the status block's bytes. Each answers what a test has set (0, false or empty until
// then); the dial lookups read the answers of TRKAPP_SetDialOpsForTest
// (trunked_app/dial/trkapp_dial_lookups.h). "PERS task".
#pragma once

#include <cstdint>

#include "mpt1327/stack/trk_address.h"
#include "trunked_app/trkapp_reports.h"

#include "trunked_app/trkapp_services.h"
#include "trunked_app/dial/trkapp_dial_lookups.h"
#include "trunked_app/trkapp_lists.h"


// ---- dial strings

extern "C" {
// The current call's party and its flag value (false: no party).
bool TRKAPP_GetCurrentCallParty(TRK_PackedAddress* party, uint8_t* session);
// Table 0x019C entry index: 0 in no zone, 1 in the zone given, 2 in another
// zone (which comes back in found_zone).
uint8_t TRKAPP_FindZoneEntry(uint16_t index, uint16_t zone, uint16_t* found_zone);
// The 72-byte record of table 0x01AA index in the zone, when its flag code
// has none of the bits 0x0D.
bool TRKAPP_FindQuickRecord(uint16_t index, uint16_t zone, TRKAPP_QuickRecord* out);
}


// ---- front end and display

struct TRKAPP_CallRequest;

extern "C" {
// The starters: each records its name and the request and answers the
// outcome a test has set.
uint32_t TRKAPP_StartSelectorSet(TRKAPP_CallRequest* request);
uint32_t TRKAPP_StartSelectorClear(TRKAPP_CallRequest* request);
uint32_t TRKAPP_StartRecall(TRKAPP_CallRequest* request);
uint32_t TRKAPP_StartShortDataCall(TRKAPP_CallRequest* request);
// TRKAPP_QueueStatusReport: trunked_app/trkapp_reports.h
uint32_t TRKAPP_SendTerminalText(TRKAPP_CallRequest* request);
uint32_t TRKAPP_StartTerminalType2(TRKAPP_CallRequest* request);
uint32_t TRKAPP_StartTerminalSelector(TRKAPP_CallRequest* request);
uint32_t TRKAPP_StartTerminalClear(TRKAPP_CallRequest* request);
// Tests.
void TRKAPP_SetStarterOutcomeForTest(uint32_t outcome);
// Starter calls since the reset; the last starter's name and request copy.
uint32_t TRKAPP_StarterCallsForTest(const char** name, TRKAPP_CallRequest* request);
void TRKAPP_OpsFrontResetForTest(void);
}

// ---- status and position reports: the protocol's call operations for
// reports, the report codec's encoder into a data block (the rest of the
// codec: trkapp_report_codec.h), the trunked application's values the status
// block reads

// A data call (call-request type 1): the flags, the 52-byte call
// descriptor {32-bit 1, packed destination} and the 184-byte data block.
struct TRKAPP_DataCall {
    uint32_t flags;
    uint8_t descriptor[52];
    uint8_t block[184];
};

// A status-report call request (type 12) as the protocol's call operation
// takes it.
struct TRKAPP_StatusReportCall {
    uint32_t type;  // 12
    uint32_t kind;  // report kind (30 report, 16 queued)
    uint32_t flags;
    uint8_t summary[64];  // the position summary
    TRKAPP_StatusBlock block;
    uint8_t byte4;   // the snapshot's byte 4
    uint8_t zero;
    uint64_t timeStamp;  // the snapshot's time stamp (byte 344)
    uint8_t descriptor[52];
    uint32_t sessionUnit;
};

// What the report operations answer (all zero / false at the reset).
struct TRKAPP_ReportOpsAnswers {
    bool has_status_report;   // the protocol has a status-report operation
    uint16_t call_flags;      // the current call's flags word
    uint8_t app_byte;         // status block byte 12
    uint8_t event_bits;       // status block byte 16 (PERS task host)
    uint8_t host_state;       // status block byte 17 (PERS task host)
    uint32_t start_answer;    // what the status-report and data call starts answer (0: nothing sent)
};

// What the report operations were handed since the reset.
struct TRKAPP_ReportOpsCalls {
    uint32_t data_calls;
    TRKAPP_DataCall data_call;
    uint32_t status_calls;
    TRKAPP_StatusReportCall status_call;
    uint32_t encodes;  // encode report into a block
    uint32_t encode_type;
    uint32_t encode_kind;
    bool encode_with_report;
};

extern "C" {
bool TRKAPP_ProtocolHasStatusReport(void);
// The protocol's data call and status-report starts: each answers whether
// the call went to the provider (non-zero). The least forms record the call
// and answer 0: no provider operation takes it.
uint32_t TRKAPP_ProtocolStartDataCall(const TRKAPP_DataCall* call);
uint32_t TRKAPP_ProtocolStartStatusReport(const TRKAPP_StatusReportCall* call);
// The report encoded into a 184-byte data block. Kept as a least form: its
// only callers are the Tier III paths, and Tier III's status-report table
// makes this slot (4) a fatal stop.
void TRKAPP_CodecEncodeReport(const TRKAPP_PositionReport* report, uint8_t* block, uint32_t type, uint32_t kind);
// The current call's flags word (bit 3 for the status block, bit 5 reply
// allowed).
uint16_t TRKAPP_GetCurrentCallFlags(void);
uint8_t TRKAPP_GetStatusByteValue(void);
uint8_t PERS_GetEventBitsByte(void);
uint8_t PERS_GetHostStateByte(void);

void TRKAPP_SetReportOpsForTest(const TRKAPP_ReportOpsAnswers* answers);
const TRKAPP_ReportOpsCalls* TRKAPP_ReportOpsCallsForTest(void);
void TRKAPP_OpsReportsResetForTest(void);
}
