// Headset audio flags, taken in the "BLUETOOTH_MAIN task".
#include "Bluetooth/bt_audio.h"

#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

BT_AudioAvailableCallback* g_callback;
uint8_t g_wanted;
uint8_t g_headset;
uint8_t g_second;
uint32_t g_second_count;

void TakeWanted(void* p) { g_wanted = *static_cast<uint8_t*>(p); }
void TakeHeadset(void* p) { g_headset = *static_cast<uint8_t*>(p); }
// The manager combines the second request with the first; its headset link
// handling is not here yet, so the request is recorded.
void TakeSecond(void* p) {
    g_second = *static_cast<uint8_t*>(p);
    ++g_second_count;
}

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
void BT_PostSecondAudioRequest(uint8_t flag) { Post(TakeSecond, flag); }
uint8_t BT_SecondAudioRequest(void) { return g_second; }
uint32_t BT_SecondAudioRequestCount(void) { return g_second_count; }
uint8_t BT_AudioWantedFlag(void) { return g_wanted; }
uint8_t BT_HeadsetAudioFlag(void) { return g_headset; }
void BT_AudioResetForTest(void) {
    g_callback = nullptr;
    g_wanted = g_headset = g_second = 0;
    g_second_count = 0;
}

}  // extern "C"
