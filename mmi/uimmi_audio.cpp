// The MMI engine's services to call processing. The audio note goes on to
// the control head's mode (UIMMI_OnRequestSetChange); the last note is kept
// for tests.
#include "mmi/uimmi_audio.h"

#include <cstring>

#include "mmi/uimmi_ctrlhead.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

UIMMI_AudioNote g{};

void RunFinish(void* payload) {
    UIMMI_FinishRecord r;
    std::memcpy(&r, payload, sizeof r);
    g.finishFlag = r.flag;
    ++g.finishes;
    if (r.continuation != nullptr) r.continuation();
}

}  // namespace

extern "C" {

void UIMMI_NoteAudioRequest(bool anyOtherThan2, bool on) {
    ++g.count;
    g.anyOtherThan2 = anyOtherThan2;
    g.on = on;
    UIMMI_OnRequestSetChange(on, anyOtherThan2);
}

void UIMMI_KeypadFinish(const UIMMI_FinishRecord* record) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, RunFinish, sizeof *record);
    std::memcpy(p, record, sizeof *record);
    OS_SendCallMsg(OS_TASK_PERS);
}

const UIMMI_AudioNote* UIMMI_GetAudioNote(void) { return &g; }
void UIMMI_AudioResetForTest(void) { g = UIMMI_AudioNote{}; }

}  // extern "C"
