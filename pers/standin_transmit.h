// Stand-in until the PERS-hosted event module is built: its event and
// receive-activity operations as the radio-user adapter and the listener use
// them, each call recorded in the stand-ins' call log.
#pragma once

#include <cstdint>

typedef void PERS_RxActivityListener(const void* record);

extern "C" {
void PERS_SendEvent(uint32_t event);
void PERS_RegisterRxActivity(PERS_RxActivityListener* listener);
}
