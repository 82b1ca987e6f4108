// Stand-in until the channel-check machine lands: its window width.
#include "callproc/scan/cp_vote_check.h"

extern "C" {
uint16_t CP_VoteWindowWidth(int16_t reference) { return reference < -1249 ? 5 : 4; }
}
