// Stand-in until the alert patterns module is built: its enable, disable and
// state as feature kind 0 uses them outside trunked state (recorded in the
// stand-ins' call log, the state kept). "PERS task".
#pragma once

#include <cstdint>

extern "C" {
void PERS_AlertEnable(void);
void PERS_AlertDisable(void);
uint32_t PERS_AlertIsDisabled(void);
}
