// Least form of the trunking core's location request (see the header).
#include "dmr_tier3/standin_t3_location_request.h"

#include <cstring>

#include "system/util_standin_log.h"

namespace {
struct State {
    uint32_t count;
    uint8_t request[T3_LOCATION_REQUEST_SIZE];
    T3_LocationDoneFn* done;
};
State g{};
}  // namespace

extern "C" {

void TRK_NotifyLocationRequest(const uint8_t* request, uint32_t length, T3_LocationDoneFn* done) {
    STANDIN_Call("TRK_NotifyLocationRequest", nullptr, length);
    // Cleared first so a short request leaves no bytes of the previous one: with length 5, bytes 5
    // to 20 read as zero.
    std::memset(g.request, 0, sizeof g.request);
    // Longer requests are cut to the buffer size, while the log above keeps the full length.
    if (request != nullptr) std::memcpy(g.request, request, length < sizeof g.request ? length : sizeof g.request);
    g.done = done;
    ++g.count;
}

uint32_t TRK_StandinLocationRequests(uint8_t* out) {
    if (out != nullptr) std::memcpy(out, g.request, sizeof g.request);
    return g.count;
}

void TRK_StandinFinishLocationRequest(uint32_t result) {
    // The completion stays stored, so finishing twice calls it twice.
    if (g.done != nullptr) g.done(&result);
}

void TRK_StandinLocationReset(void) { g = State{}; }
}
