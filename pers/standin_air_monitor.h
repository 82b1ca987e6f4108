// Stand-in until the "PERS task"'s DMR air monitor and channel-level
// notices are built: they keep the last burst and the last level notice.
#pragma once

#include <cstdint>

struct PERS_AirMonitorEntry {
    uint32_t direction;  // 1 sent, 0 received
    uint32_t length;
    uint32_t data_type;
    uint8_t bytes[28];
    uint32_t count;
};

struct PERS_ChannelLevel {
    uint16_t channel_word;
    int16_t level;
    uint32_t count;
};

extern "C" {
// One burst seen by the MAC adapter: direction, its payload bytes and the
// data-type code.
void PERS_PostAirMonitor(uint32_t direction, const uint8_t* bytes, uint32_t length, uint32_t data_type);
// A {channel word, level} notice of the conventional DMR services.
void PERS_PostChannelLevel(uint16_t channel_word, int16_t level);

// ---- tests
const PERS_AirMonitorEntry* PERS_AirMonitorLast(void);
const PERS_ChannelLevel* PERS_ChannelLevelLast(void);
void PERS_AirMonitorReset(void);
}
