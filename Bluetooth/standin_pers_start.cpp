// Stand-in until the Bluetooth-side service takes the conventional start's power limit (recorded).
#include "Bluetooth/standin_pers_start.h"

#include "system/util_standin_log.h"

extern "C" {
void BT_SetPowerLimit(uint16_t value) { STANDIN_Call("BT_SetPowerLimit", nullptr, value); }
}
