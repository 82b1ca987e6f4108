// Headset audio between the audio output selection and the Bluetooth
// manager.
#pragma once

#include <cstdint>

typedef void BT_AudioAvailableCallback(uint8_t available);

extern "C" {
// The one callback the manager calls when headset audio becomes available
// (1) or unavailable (0).
void BT_SetAudioAvailableCallback(BT_AudioAvailableCallback* callback);
BT_AudioAvailableCallback* BT_GetAudioAvailableCallback(void);
// 1-byte call-messages to the "BLUETOOTH_MAIN task".
void BT_PostAudioWanted(uint8_t flag);
void BT_PostHeadsetAudioFlag(uint8_t flag);
// The second headset audio request (the call-processing audio mode's),
// combined in the manager with the first.
void BT_PostSecondAudioRequest(uint8_t flag);
uint8_t BT_SecondAudioRequest(void);
uint32_t BT_SecondAudioRequestCount(void);
// What the manager took last (its headset handling is not here yet).
uint8_t BT_AudioWantedFlag(void);
uint8_t BT_HeadsetAudioFlag(void);
void BT_AudioResetForTest(void);
}
