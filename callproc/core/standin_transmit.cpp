// Least form of the CP data buffers' stop: records each call.
#include "callproc/core/standin_transmit.h"

#include "system/util_standin_log.h"

extern "C" {
void CP_DataBuffersStop(void) { STANDIN_Call("CP_DataBuffersStop", nullptr, 0); }
}
