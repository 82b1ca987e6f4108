// The vote scan's existence test and activity hold as the receive path
// registers them. A stand-in until the vote scan is built: the existence
// answer is settable, the hold is recorded through CP_Receive.
#pragma once

#include <cstdint>

extern "C" {
bool CP_VoteScanExists(void);
void CP_VoteHoldOnActivity(void);
void CP_VoteStandInSetExists(bool exists);
}
