// Stand-in until the Tier III location service takes its report mode.
#include "dmr_tier3/standin_t3_location_mode.h"

#include "system/util_standin_log.h"

namespace {
T3_LocationSender* g_sender = nullptr;
}  // namespace

extern "C" {
void T3_PostLocationMode(const T3_LocationModeRecord* record) {
    STANDIN_Call("T3_PostLocationMode", nullptr, record->mode);
    g_sender = record->sender;
    T3_PostLocationSender(record->sender);
}
T3_LocationSender* T3_LocationModeSenderForTest(void) { return g_sender; }
void T3_LocationModeResetForTest(void) { g_sender = nullptr; }
}
