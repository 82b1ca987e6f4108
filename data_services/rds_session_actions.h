// Session actions and channel hooks: the entry points through which the rest
// of the radio acts on the radio data services as a whole (the application's
// session actions 0x1C15, the channel leave and load hooks, the stop of all
// services, the kept service-2 request and its re-report, the offer of a
// received status as a reported incoming request, the end of the automatic
// data mode). "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;
struct RDS_DataRequest;

inline constexpr uint16_t RDS_MSG_SESSION_ACTION = 0x1C15;

// A received status as it is offered (native, from the status receiver).
struct RDS_ReceivedStatus {
    uint16_t entry;  // entry of table 0x0105
    uint16_t pad;
    uint32_t source;
    uint32_t words8[3];
    uint32_t word20;
};
static_assert(sizeof(RDS_ReceivedStatus) == 24);

// The source's decimal digits a received status keeps (the record's field).
inline constexpr uint32_t RDS_OFFER_SOURCE_DIGITS = 12;

extern "C" {
// 0x1C15 (20 bytes): u32 action at 12.
void RDS_HandleSessionAction(const OS_Message* msg);
// 0 answer, 1 leave, 3 prepare to leave, 4 and 5 drop a received call of
// class 6; other actions do nothing.
void RDS_OnSessionAction(uint32_t action);
// Call processing leaves the channel.
void RDS_OnChannelLeave(void);
// The data mode machine's automatic timer ran out: a current received
// request of data service 2 is aborted, and radio event {6, 0} follows when
// its record's byte 81 is set.
void RDS_OnDataModeTimeout(void);
// The channel personality loads a new channel entry.
void RDS_LoadDataServiceChannel(uint16_t entry);

// Service 1's requester hears the progress of its data call.
void RDS_Service1NotifyRequester(void);
// Stops the data session, a busy context and services 3..5 (their queued
// requests dropped), then re-reports a kept request; 1 when any service or
// queued request was there, else whether a busy context was.
uint8_t RDS_StopAllServices(void);
// A kept request that wants a report is reported again; then it is dropped.
void RDS_ResubmitKeptRequest(void);
// Keeps a copy of a service-2 request for a repeat (see the source).
void RDS_KeepService2Request(const RDS_DataRequest* request);
// (status, counted name, value, channel) -> 1 when offered (reports wanted).
uint8_t RDS_OfferReceivedStatus(const RDS_ReceivedStatus* status, const uint8_t* name, uint32_t value,
                                uint16_t channel);
}
