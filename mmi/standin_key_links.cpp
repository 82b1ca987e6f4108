// Stand-in until the programmable keys land: no programmable key has a
// table-0x0F entry, and no field value names a function.
// Weak, so the real functions take over as soon as they are linked.
#include "mmi/uimmi_progkeys.h"

extern "C" {
__attribute__((weak)) uint32_t UIMMI_GetKeyEntry(uint32_t) { return UIMMI_KEY_NONE; }
__attribute__((weak)) bool UIMMI_IsKeyFunctionField(uint32_t value) { return value != 0 && value != 0xFFFF; }
}
