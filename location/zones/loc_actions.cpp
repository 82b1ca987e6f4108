// Location zone actions and request queue (first forms: nothing is run yet).
#include "location/zones/loc_actions.h"

extern "C" {
void LOC_RunActions(const LOC_Action*, uint32_t, const LOC_CoordinateRecord*, const LOC_CoordinateRecord*) {}
void LOC_QueueCallRequests(const LOC_Action*, uint32_t, const LOC_CoordinateRecord*, const LOC_CoordinateRecord*) {}
void LOC_QueueCode16List(const LOC_Action*, uint32_t, const LOC_CoordinateRecord*, const LOC_CoordinateRecord*) {}
void LOC_Enqueue(uint32_t, uint32_t, uint32_t, const LOC_CoordinateRecord*, const LOC_CoordinateRecord*) {}
void LOC_ProcessQueue(void) {}
void LOC_DropHead(void) {}
void LOC_CreateQueue(void) {}
void LOC_DestroyQueue(void) {}
uint32_t LOC_ValueWord(uint16_t value, uint16_t zone) { return uint32_t{value} << 16 | zone; }
bool LOC_FilterPersMessage(const OS_Message*) { return false; }
void LOC_SetFilterEnabled(uint8_t) {}
void LOC_StopFilter(void) {}
void LOC_SetPositionFlag(uint8_t) {}
void LOC_SetFlagB(void) {}
void LOC_ClearFlagB(void) {}
void LOC_SendZoneFlags(void) {}
void LOC_ClearZoneFlags(void) {}
void LOC_EnableZoneFlags(uint8_t) {}
void LOC_SetDefaults(const LOC_Action*, uint32_t) {}
void LOC_ClearDefaults(void) {}
const LOC_Action* LOC_GetDefaults(uint32_t* count) {
    *count = 0;
    return nullptr;
}
const LOC_Action* LOC_GetLastCode16List(uint32_t* count) {
    *count = 0;
    return nullptr;
}
void LOC_SetLevelConsumer(LOC_LevelConsumer*) {}
uint32_t LOC_QueueLengthForTest(void) { return 0; }
uint32_t LOC_CallStateForTest(void) { return 0; }
void LOC_ActionsResetForTest(void) {}
}
