// Stand-in until the PERS host's least forms land: no free service slot,
// the mode flag reads clear, no group-0x1C callback is installed.
#include "pers/standin_wt-i26.h"

extern "C" {
bool PERS_HasFreeSlot(void) { return false; }
uint8_t PERS_ReadMode35(void) { return 0; }
void PERS_SetMode35On(uint32_t, uint32_t, uint32_t) {}
bool PERS_InvokeCallback1C(uint32_t, uint32_t, uint32_t) { return false; }
}
