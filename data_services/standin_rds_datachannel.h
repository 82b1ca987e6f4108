// Stand-in until the radio data services' channel selection exists: the
// data channel of position reports of kinds 3..5, none unless a test sets
// one. Any task.
#pragma once

#include <cstdint>

extern "C" {
// True with *channel set when a data channel was selected.
bool RDS_SelectDataChannel(uint16_t* channel);
// 0xFFFF: none selected.
void RDS_SetDataChannelForTest(uint16_t channel);
}
