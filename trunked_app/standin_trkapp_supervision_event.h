// Stand-in until the trunked supervision timers' event handler exists: the
// trunked-mode list handler hands it event 0 for 0x2C25 (recorded with the
// event). "PERS task".
#pragma once

#include <cstdint>

extern "C" {
void TRKAPP_SupervisionEvent(uint32_t event);
}
