// Stand-in until the tests that switched the offer auto-accept drive the
// arbiter instead: the data transfer and the offer listeners are built
// (pdu/t3_data.h); only the old test switch is left, and it does nothing.
#pragma once

#include "dmr_tier3/pdu/t3_data.h"

extern "C" {
void T3_StandinSetOfferAutoAccept(bool on);
}
