// Stand-in (least form): the list layer's value of the trunked network view
// the radio data services are told when the view is sent; no part of the
// data services gives the telling an effect (recorded in the stand-ins'
// call log with the value).
#pragma once

#include <cstdint>

extern "C" {
void RDS_TellNetworkView(uint32_t value);
}
