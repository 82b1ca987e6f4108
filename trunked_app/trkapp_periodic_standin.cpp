// Stand-in for the periodic feature's mode switch: records the call.
#include "trunked_app/trkapp_periodic.h"

#include "system/util_standin_log.h"

extern "C" {
void TRKAPP_SetPeriodicFeatureMode(uint32_t mode) { STANDIN_Call("TRKAPP_SetPeriodicFeatureMode", nullptr, mode); }
}
