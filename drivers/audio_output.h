// Audio output selection: speaker, accessory or Bluetooth headset, the
// output level and the DSP's output routing, the output stages on the
// latch, and the "PERS task"'s view of whether audio output is on.
// Started in the "IO_HI task" init; the tone flag is set from the "CP
// task" (audio controller). Not locked.
#pragma once

#include <cstdint>

inline constexpr uint32_t AUDOUT_MODE_SPEAKER = 0;
inline constexpr uint32_t AUDOUT_MODE_ACCESSORY = 1;
inline constexpr uint32_t AUDOUT_MODE_BLUETOOTH = 2;
inline constexpr uint32_t AUDOUT_MODE_UNSET = 3;
inline constexpr uint16_t AUDOUT_EVENT_ON = 0x2C3C;
inline constexpr uint16_t AUDOUT_EVENT_OFF = 0x2C3D;
inline constexpr uint32_t AUDOUT_LOUD_SPEAKER_PARAM = 0x01260E;
inline constexpr uint32_t AUDOUT_LOUD_ACCESSORY_PARAM = 0x01261C;

extern "C" {
void AUDOUT_Init(void);
void AUDOUT_SetRequest(uint32_t request);
void AUDOUT_SetSpeakerForced(uint8_t flag);
void AUDOUT_SetBluetoothWanted(uint8_t flag);
void AUDOUT_SetBluetoothAvailable(uint8_t flag);
void AUDOUT_SetTonePlaying(uint8_t flag);
void AUDOUT_SetLevelOverride(uint16_t value);
// The test console's name: the output audio boost (Q2.13) that the output
// set-up sends the DSP instead of the configured one.
void IO_SetAudioBoostOverride(uint16_t scalar);  // = AUDOUT_SetLevelOverride
void AUDOUT_TestOverride(uint32_t action, uint32_t flag_change);
uint32_t AUDOUT_GetMode(void);
void AUDOUT_ResetForTest(void);
}
