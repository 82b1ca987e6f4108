// Stand-in until the Bluetooth screens are built: the Bluetooth status's
// opening of screen 316, recorded in the stand-ins' call log (weak, so the
// real one replaces it when linked).
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

extern "C" {
void UISCR_OpenBtScreen316(void);
}
