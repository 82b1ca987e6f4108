// Stand-in until the tests that switched the offer auto-accept drive the
// arbiter instead (see the header).
#include "dmr_tier3/standin_t3_datatransfer.h"

extern "C" {
void T3_StandinSetOfferAutoAccept(bool) {}
}
