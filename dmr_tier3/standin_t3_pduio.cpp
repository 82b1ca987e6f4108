// Stand-in: see the header.
#include "dmr_tier3/standin_t3_pduio.h"

extern "C" {
__attribute__((weak)) bool TRK_IsAddressListed(uint32_t) { return false; }
}
