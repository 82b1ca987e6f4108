// Stand-in until the audio path's key-tone level and tone restriction are served in the "CP task"
#include "callproc/audio/standin_tone_audio.h"

#include <cstring>

#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/util_standin_log.h"

namespace {

void KeyToneLevelCall(void* payload) {
    uint8_t level = 0;
    std::memcpy(&level, payload, 1);
    STANDIN_Call("CP_SetKeyToneLevel", nullptr, level);
}
void RestrictOnCall(void*) { STANDIN_Call("CP_PostToneRestrictOn", nullptr, 1); }
void RestrictOffCall(void*) { STANDIN_Call("CP_PostToneRestrictOff", nullptr, 0); }

}  // namespace

extern "C" {

void CP_SetKeyToneLevel(uint8_t level) {
    std::memcpy(OS_AllocCallMsg(OS_TASK_CP, KeyToneLevelCall, 1), &level, 1);
    OS_SendCallMsg(OS_TASK_CP);
}

void CP_PostToneRestrictOn(void) { OS_PostCall(OS_TASK_CP, RestrictOnCall); }
void CP_PostToneRestrictOff(void) { OS_PostCall(OS_TASK_CP, RestrictOffCall); }

}  // extern "C"
