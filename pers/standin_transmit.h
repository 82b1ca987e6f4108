// The PERS-hosted event module as the radio-user adapter and the listener
// use it (a stand-in until it is built; each call is recorded through
// CP_TxStubCall).
#pragma once

#include <cstdint>

typedef void PERS_RxActivityListener(const void* record);

extern "C" {
void PERS_SendEvent(uint32_t event);
void PERS_RegisterRxActivity(PERS_RxActivityListener* listener);
}
