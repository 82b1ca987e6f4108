// The board's audio power module as call processing drives it. The power
// demand and the override feed the board's audio power settings; this form
// keeps what was set (the line outputs and DSP messages 88 and 142 belong to
// the audio output driver).
#include "drivers/audio_power.h"

#include "Bluetooth/bt_audio.h"
#include "drivers/accessory.h"

namespace {
IO_AudioPowerRecord g{};
}

extern "C" {

void IO_SetAudioPowerLevel(uint32_t level) {
    g.level = level;
    g.history[g.levelSets % sizeof g.history] = static_cast<uint8_t>(level);
    ++g.levelSets;
    if (level > g.maxLevelSeen) g.maxLevelSeen = static_cast<uint8_t>(level);
}

void IO_SetAudioPowerOverride(uint8_t flag) { g.override = flag; }

void IO_SetHeadsetAudioRequest(uint8_t flag) {
    g.headset = flag;
    ++g.headsetSets;
    BT_PostHeadsetAudioFlag(flag);
}

uint32_t IO_GetAudioLevelLimit(void) { return IO_AUDIO_LEVEL_LIMIT; }

uint8_t IO_GetAccessoryState(uint32_t index) { return IO_AccessoryGetState(index); }

const IO_AudioPowerRecord* IO_GetAudioPowerRecord(void) { return &g; }
void IO_AudioPowerResetForTest(void) { g = IO_AudioPowerRecord{}; }

}  // extern "C"
