// Headset audio between the board's audio routing and the Bluetooth manager:
// the names the audio output, the audio supply, the DSP messages and the
// call-processing audio mode use, over the manager's audio requests.
#pragma once

#include <cstdint>

typedef void BT_AudioAvailableCallback(uint8_t available);

extern "C" {
// The audio observer of the manager: called with 1 when the headset's
// gateway link comes up, 0 when it goes.
void BT_SetAudioAvailableCallback(BT_AudioAvailableCallback* callback);
BT_AudioAvailableCallback* BT_GetAudioAvailableCallback(void);
// Request flag 1 of the headset audio link.
void BT_PostAudioWanted(uint8_t flag);
// Request flag 2 (the headset request of the DSP message-122 path); both
// names post the same request.
void BT_PostHeadsetAudioFlag(uint8_t flag);
void BT_PostSecondAudioRequest(uint8_t flag);
// The flags as the manager holds them, and how many second requests were
// posted.
uint8_t BT_SecondAudioRequest(void);
uint32_t BT_SecondAudioRequestCount(void);
uint8_t BT_AudioWantedFlag(void);
uint8_t BT_HeadsetAudioFlag(void);
void BT_AudioResetForTest(void);
}
