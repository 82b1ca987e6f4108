// Stand-in until the trunking core's return to the control channel is built
// (see the header). The channel itself is held by the acquisition machine;
// the outcome is whether it holds one.
#include "trunking/core/standin_trk_return.h"

#include <cstring>

#include "system/os_msg.h"
#include "system/os_task.h"
#include "trunking/core/trk_state.h"

namespace {
void RunDone(void* payload) {
    TRK_ReturnDone* done = nullptr;
    std::memcpy(&done, payload, sizeof done);
    if (done != nullptr) done(TRK_GetControlChannel() != 0 ? 1 : 0);
}
}  // namespace

extern "C" {

void TRK_ReturnToControlChannel(TRK_ReturnDone* done) {
    if (done == nullptr) return;
    void* p = OS_AllocCallMsg(OS_TASK_CP, RunDone, sizeof done);
    std::memcpy(p, &done, sizeof done);
    OS_SendCallMsg(OS_TASK_CP);
}
}
