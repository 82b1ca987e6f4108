// Stand-in until the analog data packet module lands: the operations the
// FFSK link and the switchboard call, recorded by name through the "CP
// task"'s receiver hook.
#pragma once

#include <cstdint>

struct SIG_SendRecord;

extern "C" {
uint32_t SIG_DataPacketRxStep(uint32_t state, uint16_t word);
void SIG_DataPacketLoadParams(const void* record);
void SIG_DataPacketStop(void);
void SIG_DataPacketSend(const SIG_SendRecord* record);
}
