// Stand-in (least form): the start-up tells the radio data services that the
// radio runs in test mode; no part of the data services gives the notice an
// effect.
#pragma once

#include <cstdint>

extern "C" {
void RDS_SetTestMode(uint32_t flag);
}
