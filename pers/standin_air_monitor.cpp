// Stand-in until the "PERS task"'s DMR air monitor and channel-level notices
// are built: each call is kept (the last one) and counted.
#include "pers/standin_air_monitor.h"

#include <cstring>

namespace {
PERS_AirMonitorEntry g_air{};
PERS_ChannelLevel g_level{};
}  // namespace

extern "C" {

void PERS_PostAirMonitor(uint32_t direction, const uint8_t* bytes, uint32_t length, uint32_t data_type) {
    const uint32_t count = g_air.count + 1;
    std::memset(&g_air, 0, sizeof g_air);
    g_air.direction = direction;
    g_air.length = length;
    g_air.data_type = data_type;
    std::memcpy(g_air.bytes, bytes, length < sizeof g_air.bytes ? length : sizeof g_air.bytes);
    g_air.count = count;
}

void PERS_PostChannelLevel(uint16_t channel_word, int16_t level) {
    g_level.channel_word = channel_word;
    g_level.level = level;
    ++g_level.count;
}

const PERS_AirMonitorEntry* PERS_AirMonitorLast(void) { return &g_air; }
const PERS_ChannelLevel* PERS_ChannelLevelLast(void) { return &g_level; }
void PERS_AirMonitorReset(void) {
    std::memset(&g_air, 0, sizeof g_air);
    std::memset(&g_level, 0, sizeof g_level);
}
}
