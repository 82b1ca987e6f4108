// A name the control-channel procedures call that no module offers yet: the
// trunked application's location request.
#pragma once

#include <cstdint>

#include "dmr_tier3/pdu/t3_pdu_io.h"
#include "dmr_tier3/pdu/t3_random_access.h"
#include "dmr_tier3/procedures/t3_ops.h"
#include "dmr_tier3/procedures/t3_registration.h"

// The location request: kind byte 1 and 20 bytes of the site's template.
inline constexpr uint32_t T3_LOCATION_REQUEST_SIZE = 21;

// The location request's completion: 1 done, 2 to be tried again (any task).
typedef void T3_LocationDoneFn(uint32_t* result);

extern "C" {
void TRK_NotifyLocationRequest(const uint8_t* request, uint32_t length, T3_LocationDoneFn* done);
}
