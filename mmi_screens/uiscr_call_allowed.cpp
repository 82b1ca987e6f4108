// The idle screen's call permission test.
#include "mmi_screens/uiscr_call_allowed.h"

extern "C" {

uint32_t UISCR_IsCallAllowed(uint32_t a, uint32_t b) { return a == 0 && b == 0 ? 1 : 0; }

}  // extern "C"
