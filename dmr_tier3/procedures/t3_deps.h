// Kept for the modules that still include it: the location request the
// control-channel procedures hand to the trunking core (a stand-in until
// the trunked application takes it) with the headers of the neighbouring
// Tier III modules. Include the headers themselves instead.
#pragma once

#include "dmr_tier3/pdu/t3_pdu_io.h"
#include "dmr_tier3/pdu/t3_random_access.h"
#include "dmr_tier3/procedures/t3_ops.h"
#include "dmr_tier3/procedures/t3_registration.h"
#include "dmr_tier3/standin_t3_location_request.h"
