// Stand-in until the board drivers (subsystem 3) answer whether the board shows group numbers only
#include "mmi/standin_board_start.h"

#include "system/util_standin_log.h"

extern "C" {
__attribute__((weak)) uint8_t BOARD_ShowsGroupNumbersOnly(void) {
    STANDIN_Call("BOARD_ShowsGroupNumbersOnly", nullptr);
    return 0;
}
}
