// Stand-in until the position display and position requests are built: recorded.
#include "pers/standin_position_display.h"

#include "system/util_standin_log.h"

extern "C" {
void PERS_PositionDisplaySet(uint32_t on) { STANDIN_Call("PERS_PositionDisplaySet", nullptr, on); }
}
