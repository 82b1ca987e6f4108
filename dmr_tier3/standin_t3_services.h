// Stand-in until the DMR Tier III stack is built: its calls that the
// conventional DMR services, the Tier III start-up and the packet-data
// bearer make (procedures, packet-data jobs and listeners,
// status reporting and the location service). Each only records its call in the
// stand-ins' call log (system/util_standin_log.h) with its numeric values;
// the getters answer 0. The radio status and status PDU hand-overs keep a copy; the request
// operations (table A) are recorders "T3_RequestOp" with their index. The packet-data side is a double that tests script:
// the three packet-data jobs keep a copy of their record, the listener and
// hook registrations (posted to the "CP task") are kept, and test entries
// deliver an offer, a state or a send result through them.
#pragma once

#include <cstdint>

// The uplink sender moved to the PDU layer; its users that came through
// this header still find it here.
#include "dmr_tier3/pdu/t3_pdu_io.h"

extern "C" {

// Packet-data listeners: (code, {u32, u32 peer address}, context id) and (state).
typedef void T3_DataListener(uint8_t code, const void* record, uint32_t contextId);
typedef void T3_StateListener(uint32_t state);
// Called with the result of a packet-data send (0 = sent).
typedef void T3_SendHook(uint32_t result);

// The answer to a packet-data offer (accept 0 declines).
struct T3_OfferAnswer {
    uint32_t contextId;
    uint32_t accept;
};

// The request operations the Tier III procedures offer the trunked
// application (table A of the options record), each taking the
// application's request record.
typedef void T3_RequestOp(const void* record);
inline constexpr uint32_t T3_REQUEST_OPS = 29;
struct T3_RequestOpTable {
    T3_RequestOp* op[T3_REQUEST_OPS];
};
extern const T3_RequestOpTable T3_RequestOps;

void T3_ResetStatusReportState(uint32_t optionBits);
void T3_StartCallControl(const void* startBlock20);
void T3_PostRadioStatus(const void* radioStatus80);
void T3_PostStatusPdu(const void* statusPdu184);
uint8_t T3_GetLowestStatusByte(void);
uint8_t T3_GetHighestStatusByte(void);

void T3_PdSendJob(const void* sendRequest36);
void T3_PdActivateJob(const void* callEvent60);
void T3_PdReleaseJob(void);
void T3_PostAcceptContext(const uint32_t* contextId);
void T3_PostAddDataListener(T3_DataListener* listener);
void T3_PostRemoveDataListener(T3_DataListener* listener);
void T3_PostAddStateListener(T3_StateListener* listener);
void T3_PostRemoveStateListener(T3_StateListener* listener);
void T3_PostAnswerOffer(const T3_OfferAnswer* answer);
void T3_PostSetSendHook(T3_SendHook* hook);
void T3_PostClearSendHook(void);

inline constexpr uint32_t T3_PD_DATA_LISTENERS = 10;
inline constexpr uint32_t T3_PD_STATE_LISTENERS = 3;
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
// Calls every data listener (code, {u32, peer address}, context id).
void T3_DeliverOfferForTest(uint8_t code, uint32_t first, uint32_t peer, uint32_t contextId);
// Calls every state listener with the state.
void T3_DeliverStateForTest(uint32_t state);
// Calls the send hook with the result (nothing without one).
void T3_DeliverSendResultForTest(uint32_t result);
// Listeners and hook registered (the "CP task" ran the registrations).
uint32_t T3_DataListenersForTest(void);
uint32_t T3_StateListenersForTest(void);
uint8_t T3_SendHookSetForTest(void);
// Jobs 31, 29 and 10 submitted since the reset; the last send request
// (36 bytes) or call event record (60 bytes) copied to out (null: not
// copied).
uint32_t T3_PdJobsForTest(uint32_t job, uint8_t* out);
void T3_PdDoubleResetForTest(void);
// The last radio status record (80 bytes) and status PDU (184 bytes) handed
// over, copied to out; the number handed over since the reset.
uint32_t T3_RadioStatusForTest(uint8_t* out80);
uint32_t T3_StatusPduForTest(uint8_t* out184);
}
