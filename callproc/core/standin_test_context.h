// Stand-in until call processing's test-mode context check is built: the
// check a waiting test command lets it make on every message, recorded.
#pragma once

#include <cstdint>

extern "C" {
// Call log "CP_CheckTestContext", value 0 the message number.
void CP_CheckTestContext(uint16_t number);
}
