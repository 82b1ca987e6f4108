// Stand-in until the trunked lists are built: recorded calls.
#include "trunking/app_interface/standin_list_position.h"

#include "system/util_standin_log.h"

namespace {

struct State {
    uint32_t calls;
    uint8_t position;
    uint8_t flag;
};
State g;

}  // namespace

extern "C" {

void TRK_AnnounceListPosition(uint8_t position, uint8_t flag) {
    ++g.calls;
    g.position = position;
    g.flag = flag;
    STANDIN_Call("TRK_AnnounceListPosition", nullptr, position, flag);
}

uint32_t TRK_ListPositionCallsForTest(uint8_t* position, uint8_t* flag) {
    if (position != nullptr) *position = g.position;
    if (flag != nullptr) *flag = g.flag;
    return g.calls;
}

void TRK_ListPositionResetForTest(void) { g = State{}; }

}  // extern "C"
