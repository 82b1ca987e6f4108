// The application's posters of the trunking core's records: copies into
// call-messages for the "PERS task", and a copy of the last one for tests.
#include "trunked_app/trkapp_posts.h"

#include <cstring>

#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

struct Kept {
    uint32_t count;
    uint8_t channel_status[TRKAPP_CHANNEL_STATUS_SIZE];
    uint32_t band_events;
    uint8_t band_event[TRKAPP_BAND_EVENT_SIZE];
    uint32_t switches;
    uint8_t switched_to;
    uint32_t status_resets;
    uint32_t mode_requests;
    uint32_t mode_request;
    uint32_t registered;
    uint8_t registered_result;
};
Kept g{};

// In the "PERS task": the application's handlers come with the application.
void HandleChannelStatus(void*) {}
void HandleBandEvent(void*) {}
void HandleSwitchProtocol(void*) {}
void HandleStatusReportReset(void*) {}
void HandleModeRequest(void*) {}

void Post(OS_CallFunction* handler, const uint8_t* record, uint32_t size) {
    void* payload = OS_AllocCallMsg(OS_TASK_PERS, handler, size);
    std::memcpy(payload, record, size);
    OS_SendCallMsg(OS_TASK_PERS);
}

}  // namespace

extern "C" {

void TRKAPP_PostChannelStatus(const uint8_t* record) {
    std::memcpy(g.channel_status, record, TRKAPP_CHANNEL_STATUS_SIZE);
    ++g.count;
    Post(&HandleChannelStatus, record, TRKAPP_CHANNEL_STATUS_SIZE);
}

void TRKAPP_PostBandEvent(const uint8_t* record) {
    std::memcpy(g.band_event, record, TRKAPP_BAND_EVENT_SIZE);
    ++g.band_events;
    Post(&HandleBandEvent, record, TRKAPP_BAND_EVENT_SIZE);
}

void TRKAPP_SwitchProtocol(uint8_t protocol) {
    g.switched_to = protocol;
    ++g.switches;
    Post(&HandleSwitchProtocol, &protocol, 1);
}

void TRKAPP_PostStatusReportReset(void) {
    ++g.status_resets;
    OS_PostCall(OS_TASK_PERS, &HandleStatusReportReset);
}

void TRKAPP_PostModeRequest(const uint8_t* record) {
    g.mode_request = be::Get32(record);
    ++g.mode_requests;
    Post(&HandleModeRequest, record, 4);
}

void TRKAPP_OnRegistered(void* payload) {
    g.registered_result = *static_cast<const uint8_t*>(payload);
    ++g.registered;
}

uint32_t TRKAPP_SwitchProtocolsForTest(uint8_t* last) {
    if (last != nullptr) *last = g.switched_to;
    return g.switches;
}

uint32_t TRKAPP_StatusReportResetsForTest(void) { return g.status_resets; }

uint32_t TRKAPP_ModeRequestsForTest(uint32_t* last) {
    if (last != nullptr) *last = g.mode_request;
    return g.mode_requests;
}

uint32_t TRKAPP_RegisteredForTest(uint8_t* last) {
    if (last != nullptr) *last = g.registered_result;
    return g.registered;
}

uint32_t TRKAPP_LastChannelStatusForTest(uint8_t* out) {
    std::memcpy(out, g.channel_status, TRKAPP_CHANNEL_STATUS_SIZE);
    return g.count;
}

uint32_t TRKAPP_LastBandEventForTest(uint8_t* out) {
    std::memcpy(out, g.band_event, TRKAPP_BAND_EVENT_SIZE);
    return g.band_events;
}

void TRKAPP_PostsResetForTest(void) { g = Kept{}; }

}  // extern "C"
