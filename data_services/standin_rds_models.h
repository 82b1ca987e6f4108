// Stand-in until the radio data services' message store and mode
// configuration exist: the calls that the application model handlers make
// of them record their call (name, message, values) in the stand-ins' call
// log.
// "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
void RDS_StoreFlagOn(void);
void RDS_StoreFlagOff(void);
// 0x2C2B: the message-store configuration.
void RDS_ApplyModeConfig(const OS_Message* msg);
}
