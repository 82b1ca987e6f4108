// The PERS host operations the channel contexts and activities call.
#pragma once

#include <cstdint>

extern "C" {
bool PERS_HasFreeSlot(void);
uint8_t PERS_ReadMode35(void);
void PERS_SetMode35On(uint32_t flag, uint32_t a, uint32_t b);
bool PERS_InvokeCallback1C(uint32_t kind, uint32_t argument, uint32_t zero);
}
