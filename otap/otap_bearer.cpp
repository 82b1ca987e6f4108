// The over-the-air programming entity's bearer notices, recorded (see the
// header).
#include "otap/otap_bearer.h"

namespace {

constexpr uint32_t kKept = 8;

// The last kKept events; g_count counts every event since the reset.
OTAP_BearerEvent g_events[kKept];
uint32_t g_count = 0;

void Record(const OTAP_BearerEvent& event) {
    g_events[g_count % kKept] = event;
    ++g_count;
}

}  // namespace

extern "C" {

void OTAP_PostBearerUp(uint32_t bearerId, const OTAP_BearerRecord* record) {
    OTAP_BearerEvent event{1, bearerId, OTAP_BearerRecord{}};
    if (record != nullptr) event.record = *record;
    Record(event);
}

void OTAP_PostBearerDown(uint32_t bearerId) { Record(OTAP_BearerEvent{0, bearerId, OTAP_BearerRecord{}}); }

uint32_t OTAP_BearerEventCountForTest(void) { return g_count; }

const OTAP_BearerEvent* OTAP_BearerEventAtForTest(uint32_t i) {
    // Absolute index since the reset; null once the event is no longer kept.
    if (i >= g_count || g_count - i > kKept) return nullptr;
    return &g_events[i % kKept];
}

void OTAP_BearerResetForTest(void) {
    for (auto& e : g_events) e = OTAP_BearerEvent{};
    g_count = 0;
}
}
