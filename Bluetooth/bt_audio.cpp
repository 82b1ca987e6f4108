// Headset audio names over the manager's audio requests (see the header).
#include "Bluetooth/bt_audio.h"

#include "Bluetooth/bt_links.h"
#include "Bluetooth/bt_requests.h"

namespace {

// Keeps one client callback and a counter, and hands the rest to the manager's audio requests,
// which hold the flags themselves. The observer's bool reaches the client through Observe as 1 or
// 0, and Observe is registered only while a callback is set. Flag 2 can be posted under two names,
// but only one of them counts.
BT_AudioAvailableCallback* g_callback;
uint32_t g_second_count;

void Observe(bool connected) {
    if (g_callback != nullptr) g_callback(connected ? 1 : 0);
}

}  // namespace

extern "C" {

void BT_SetAudioAvailableCallback(BT_AudioAvailableCallback* callback) {
    g_callback = callback;
    BT_SetAudioObserver(callback != nullptr ? Observe : nullptr);
}
BT_AudioAvailableCallback* BT_GetAudioAvailableCallback(void) { return g_callback; }
void BT_PostAudioWanted(uint8_t flag) { BT_PostAudioRequest(flag); }
void BT_PostHeadsetAudioFlag(uint8_t flag) { BT_PostAudioRequest2(flag); }
void BT_PostSecondAudioRequest(uint8_t flag) {
    // Counts calls, whatever the flag: posting 1 and then 0 adds 2.
    ++g_second_count;
    BT_PostAudioRequest2(flag);
}
uint8_t BT_SecondAudioRequest(void) { return BT_AudioRequestFlag(2); }
uint32_t BT_SecondAudioRequestCount(void) { return g_second_count; }
uint8_t BT_AudioWantedFlag(void) { return BT_AudioRequestFlag(1); }
uint8_t BT_HeadsetAudioFlag(void) { return BT_AudioRequestFlag(2); }
void BT_AudioResetForTest(void) {
    g_callback = nullptr;
    g_second_count = 0;
    BT_SetAudioObserver(nullptr);
    BT_LinksResetForTest();
}

}  // extern "C"
