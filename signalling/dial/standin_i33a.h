// The dial capabilities' publish calls as the channel announcements make
// them. A stand-in until the dial capabilities are built: the calls are
// recorded (name and two arguments) through a hook that tests set.
#pragma once

#include <cstdint>

typedef void SIG_DialStandInHook(const char* name, uint32_t a, uint32_t b);

extern "C" {
void SIG_PublishChannel(uint16_t entry, uint32_t arg, uint8_t flag);
void SIG_PublishChannelForIndex(uint16_t index, uint32_t arg);
void SIG_DialStandInSetHook(SIG_DialStandInHook* hook);
}
