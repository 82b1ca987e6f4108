// Stand-in until the DMR Tier III stack is built: its calls that the
// conventional DMR services, the Tier III start-up and the packet-data
// bearer make (site parameters, procedures, packet-data jobs and listeners,
// the uplink sender, status reporting, the location service, the text hook
// and the voice link-control consumer). Each only records its call in the
// stand-ins' call log (system/util_standin_log.h) with its numeric values;
// the getters answer 0.
#pragma once

#include <cstdint>

extern "C" {

// Packet-data listeners: (code, {u32, u32 peer address}, context id) and (state).
typedef void T3_DataListener(uint8_t code, const void* record, uint32_t contextId);
typedef void T3_StateListener(uint32_t state);
// Called with the result of a packet-data send (0 = sent).
typedef void T3_SendHook(uint32_t result);
// The completion of an uplink request: the status, passed by address.
typedef void T3_UplinkDoneFn(uint32_t* status);
// Runs once the Tier III procedures have stopped.
typedef void T3_StopDoneFn(void);
// Receives a text record (text, the checksum formatter's result, the checksum position).
typedef void T3_LocTextSender(const char* text, uint32_t formatted, uint32_t checksumAt);

// The answer to a packet-data offer (accept 0 declines).
struct T3_OfferAnswer {
    uint32_t contextId;
    uint32_t accept;
};

void T3_LoadSiteParameters(uint8_t value);
void T3_StartPeriodicTimer(void);
void T3_ResetStatusReportState(uint32_t optionBits);
void T3_StartMsProcedures(const void* startBlock20);
void T3_StartCallControl(const void* startBlock20);
void T3_SubmitStopJob(uint32_t kind, T3_StopDoneFn* completion);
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

// One uplink PDU (peer channel word, message id, field struct, repeat count,
// no-retry flag, address pair, layer-2 option word, completion).
void T3_SendUplinkPdu(uint16_t peer, uint32_t messageId, const void* fields, uint8_t repeat,
                      uint8_t noRetry, const uint32_t* addressPair, uint32_t optionWord,
                      T3_UplinkDoneFn* completion);

// The text hook (null clears it) and the voice link-control blocks of
// service slot 13.
void T3_SetLocTextSender(T3_LocTextSender* sender);
void T3_OnEmbeddedLc(const uint8_t* lc9);

// The location service of a conventional session: attached for a channel
// index, told the receive level, handed a position report, told a call ended.
void T3_LocAttach(uint16_t channelIndex);
void T3_LocDetach(void);
void T3_LocLevel(uint16_t channelWord, int32_t level);
void T3_LocReport(uint32_t counter, uint32_t destination, const void* position);
void T3_LocCallEnded(void);
}
