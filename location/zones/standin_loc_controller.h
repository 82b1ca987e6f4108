// Stand-in until the zone controller (loc_controller.cpp) lands: the
// controller functions that the actions, the request queue and the "PERS
// task" host call (selection, entered/left bookkeeping, request times, the
// start of 0x1D40), recorded; the applied selection is kept and the answer
// of LOC_ApplySelection is set by tests.
// "PERS task".
#pragma once

#include "location/zones/loc_zones.h"

extern "C" {
// ---- tests
// What LOC_ApplySelection answers (default: delivered).
void LOC_ControllerStandinSetDeliveredForTest(bool delivered);
void LOC_ControllerStandinResetForTest(void);
}
