// The start-up channel choice: when the application enters conventional
// operation (0x2814) the radio picks the channel or channel list it starts
// on from the stored settings, the configured start policy and the PERS
// host's start mode, and starts the channel operations. Runs in the "PERS
// task".
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t CP_MSG_START_CHANNEL = 0x2814;

extern "C" {
// 0x2814 {u32 restore allowed at 8}.
void CP_HandleStartChannelMessage(const OS_Message* msg);
void CP_ChooseStartChannel(uint32_t restore_allowed);
bool CP_IsChannelIndexValid(uint16_t channel);
}
