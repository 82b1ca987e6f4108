// Stand-in for the radio data services (subsystem 19, not built yet): the
// list layer's value of the trunked network view they are told when the
// view is sent (recorded in the stand-ins' call log with the value).
#pragma once

#include <cstdint>

extern "C" {
void RDS_TellNetworkView(uint32_t value);
}
