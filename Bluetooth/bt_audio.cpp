// Headset audio flags, taken in the "BLUETOOTH_MAIN task".
#include "Bluetooth/bt_audio.h"

#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

BT_AudioAvailableCallback* g_callback;
uint8_t g_wanted;
uint8_t g_headset;

void TakeWanted(void* p) { g_wanted = *static_cast<uint8_t*>(p); }
void TakeHeadset(void* p) { g_headset = *static_cast<uint8_t*>(p); }

void Post(OS_CallFunction* fn, uint8_t flag) {
    *static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_BLUETOOTH_MAIN, fn, 1)) = flag;
    OS_SendCallMsg(OS_TASK_BLUETOOTH_MAIN);
}

}  // namespace

extern "C" {

void BT_SetAudioAvailableCallback(BT_AudioAvailableCallback* callback) { g_callback = callback; }
BT_AudioAvailableCallback* BT_GetAudioAvailableCallback(void) { return g_callback; }
void BT_PostAudioWanted(uint8_t flag) { Post(TakeWanted, flag); }
void BT_PostHeadsetAudioFlag(uint8_t flag) { Post(TakeHeadset, flag); }
uint8_t BT_AudioWantedFlag(void) { return g_wanted; }
uint8_t BT_HeadsetAudioFlag(void) { return g_headset; }
void BT_AudioResetForTest(void) {
    g_callback = nullptr;
    g_wanted = g_headset = 0;
}

}  // extern "C"
