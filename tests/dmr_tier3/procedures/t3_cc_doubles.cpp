/*
 * Records each location request in one shared object, keeping the completion callback without
 * calling it.
 */
#include "tests/dmr_tier3/procedures/t3_cc_doubles.h"

#include "dmr_tier3/procedures/t3_deps.h"

namespace cctest {
Doubles& D() {
    static Doubles d;
    return d;
}
void Reset() { D() = Doubles{}; }
}  // namespace cctest

using cctest::D;

#define WEAK __attribute__((weak))

extern "C" {
WEAK void TRK_NotifyLocationRequest(const uint8_t* request, uint32_t length, T3_LocationDoneFn* done) {
    D().calls.push_back({"TRK_NotifyLocationRequest", length, 0});
    // Bounded by the 21-byte buffer: a 30-byte request is cut here, while its call entry still
    // says 30.
    std::memcpy(D().locationRequest, request, length < 21 ? length : 21);
    D().locationDone = done;
}
}
