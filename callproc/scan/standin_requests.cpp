// Stand-in until the vote scan is built.
#include "callproc/scan/standin_requests.h"

#include "callproc/core/cp_receivers.h"

namespace {
bool g_exists = false;
}

extern "C" {
bool CP_VoteScanExists(void) { return g_exists; }
void CP_VoteHoldOnActivity(void) { CP_Receive("CP_VoteHoldOnActivity", nullptr); }
void CP_VoteStandInSetExists(bool exists) { g_exists = exists; }
}
