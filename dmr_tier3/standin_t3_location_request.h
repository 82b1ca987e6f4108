// Least form: the trunking core's location request, to which the Tier III
// layer hands the location report that may follow a registration (kind
// byte 1 and the site's 20-byte location template) with a completion. The
// Tier III layer names the request only by role: neither the trunking core
// nor the trunked application has an operation that takes it or says how
// the report is sent. It records the call in the stand-ins' call log
// (system/util_standin_log.h) with the request's length and keeps the
// request and its completion for tests, which finish it with a result (until
// then the report is neither done nor due again).
#pragma once

#include <cstdint>

// The location request: kind byte 1 and 20 bytes of the site's template.
inline constexpr uint32_t T3_LOCATION_REQUEST_SIZE = 21;

// The location request's completion: 1 done, 2 to be tried again (any task).
typedef void T3_LocationDoneFn(uint32_t* result);

extern "C" {
void TRK_NotifyLocationRequest(const uint8_t* request, uint32_t length, T3_LocationDoneFn* done);

// Test entries: the last request (its first T3_LOCATION_REQUEST_SIZE bytes
// to out, null: not copied) and the number since the reset; the last
// request's completion called with the result (nothing without one).
uint32_t TRK_StandinLocationRequests(uint8_t* out);
void TRK_StandinFinishLocationRequest(uint32_t result);
void TRK_StandinLocationReset(void);
}
