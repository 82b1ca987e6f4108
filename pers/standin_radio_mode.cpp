// Stand-in until the receive-audio gate of the CP-task audio modules is
// built: the mode word travels to the "CP task" in a call-message.
#include "pers/standin_radio_mode.h"

#include <cstring>

#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/util_standin_log.h"

namespace {

uint32_t g_posts = 0;
uint32_t g_taken = 0xFFFFFFFF;

// In the "CP task".
void TakeRadioMode(void* payload) {
    uint32_t mode = 0;
    std::memcpy(&mode, payload, sizeof mode);
    g_taken = mode;
}

}  // namespace

extern "C" {

void PERS_PostRadioMode(const uint32_t* mode) {
    ++g_posts;
    STANDIN_Call("PERS_PostRadioMode", nullptr, *mode);
    void* payload = OS_AllocCallMsg(OS_TASK_CP, &TakeRadioMode, sizeof *mode);
    std::memcpy(payload, mode, sizeof *mode);
    OS_SendCallMsg(OS_TASK_CP);
}

uint32_t PERS_RadioModePostsForTest(void) { return g_posts; }
uint32_t PERS_RadioModeTakenForTest(void) { return g_taken; }
void PERS_RadioModeResetForTest(void) {
    g_posts = 0;
    g_taken = 0xFFFFFFFF;
}

}  // extern "C"
