// The application's posters of the trunking core's records: copies into
// call-messages for the "PERS task", and a copy of the last one for tests.
#include "trunked_app/trkapp_posts.h"

#include <cstring>

#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

struct Kept {
    uint32_t count;
    uint8_t channel_status[TRKAPP_CHANNEL_STATUS_SIZE];
    uint32_t band_events;
    uint8_t band_event[TRKAPP_BAND_EVENT_SIZE];
};
Kept g{};

// In the "PERS task": the application's handlers come with the application.
void HandleChannelStatus(void*) {}
void HandleBandEvent(void*) {}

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
