// Stand-in until the DMR Tier III stack is built: its calls that the
// conventional DMR services, the Tier III start-up and the packet-data
// bearer make (procedures, packet-data jobs and listeners,
// status reporting and the location service). Each only records its call in the
// stand-ins' call log (system/util_standin_log.h) with its numeric values;
// the getters answer 0. The radio status and status PDU hand-overs are the
// position module's quality-cache and parameter-record posts
// (pdu/t3_position.h); the double keeps a copy of each for tests. The packet-data jobs are the request table's slots 1, 3 and 4
// (procedures/t3_requests.h); their test view is kept here.
#pragma once

#include <cstdint>

// The uplink sender moved to the PDU layer, the listener and consumer
// registrations to call control; their users that came through this header
// still find them here.
#include "dmr_tier3/pdu/t3_pdu_io.h"
#include "dmr_tier3/procedures/t3_call_control.h"
#include "dmr_tier3/procedures/t3_requests.h"

extern "C" {

void T3_ResetStatusReportState(uint32_t optionBits);
void T3_PostRadioStatus(const void* radioStatus80);
void T3_PostStatusPdu(const void* statusPdu184);
uint8_t T3_GetLowestStatusByte(void);
uint8_t T3_GetHighestStatusByte(void);


inline constexpr uint32_t T3_PD_JOB_SEND = 31;
inline constexpr uint32_t T3_PD_JOB_ACTIVATE = 29;
inline constexpr uint32_t T3_PD_JOB_RELEASE = 10;

// The location service of a conventional session: attached for a channel
// index, told the receive level, handed a position report, told a call ended.
void T3_LocAttach(uint16_t channelIndex);
void T3_LocDetach(void);
void T3_LocLevel(uint16_t channelWord, int32_t level);
void T3_LocReport(uint32_t counter, uint32_t destination, const void* position);
void T3_LocCallEnded(void);

// ---- tests (the packet-data double)
// Jobs 31, 29 and 10 asked for since the reset (the request table's view:
// while call control is stopped they are asked but not queued); the copied
// bytes of the last send request (32 of 36, the rest zeroed) or call event
// record (60 bytes) to out (null: not copied).
uint32_t T3_PdJobsForTest(uint32_t job, uint8_t* out);
void T3_PdDoubleResetForTest(void);
// The last radio status record (80 bytes) and status PDU (184 bytes) handed
// over, copied to out; the number handed over since the reset.
uint32_t T3_RadioStatusForTest(uint8_t* out80);
uint32_t T3_StatusPduForTest(uint8_t* out184);
}
