// Stand-in (least form): the data channel of position reports of kinds
// 3..5. The data services name the selection and its answer only, not how
// a data channel is chosen, so none is selected unless a test sets one:
// such reports stop at their channel step. Any task.
#pragma once

#include <cstdint>

extern "C" {
// True with *channel set when a data channel was selected.
bool RDS_SelectDataChannel(uint16_t* channel);
// 0xFFFF: none selected.
void RDS_SetDataChannelForTest(uint16_t channel);
}
