// Skeleton.
#include "pers/pers_profile_slots.h"

extern "C" {
void PERS_ProfileRead(uint32_t, PERS_ProfileRecord*) { }
void PERS_ProfileReadFlags(uint32_t, PERS_ProfileRecord*) { }
void PERS_ProfileLoad(uint32_t, PERS_ProfileRecord*) { }
void PERS_ProfileApply(const PERS_ProfileRecord*) { }
void PERS_ProfileSendToDsp(void) { }
void PERS_ProfileRegister(PERS_ProfileModeCallback*, PERS_ProfileHook*, PERS_ProfileLevelCallback*) { }
void PERS_ProfileSetActive(uint8_t) { }
uint8_t PERS_ProfileIsActive(void) { return {}; }
void PERS_ProfileObserve(uint16_t, uint16_t) { }
void PERS_ProfilePostModeEvent(const PERS_ProfileModeRecord*) { }
void PERS_ProfileModeEvent(const PERS_ProfileModeRecord*) { }
bool PERS_ProfileIsIdle(void) { return {}; }
bool PERS_ProfileTimerIdle(void) { return {}; }
void PERS_ProfileReset(void) { }
void PERS_ProfileWord(uint16_t, uint16_t) { }
uint32_t PERS_ProfileMachineState(void) { return {}; }
uint32_t PERS_ProfileTimingState(void) { return {}; }
uint16_t PERS_ProfileSlotCount(void) { return {}; }
uint32_t PERS_ProfileSlot(uint32_t) { return {}; }
int32_t PERS_ProfileUpperOffset(void) { return {}; }
int32_t PERS_ProfileLowerOffset(void) { return {}; }
const uint8_t* PERS_ProfilePayload(void) { return nullptr; }
void PERS_ProfileResetForTest(void) { }
}
