#include "trunked_app/dial/trkapp_plans.h"

extern "C" {
TRKAPP_DialResult TRKAPP_PlanIndividualShort(const uint8_t**, uint8_t) { return {}; }
TRKAPP_DialResult TRKAPP_PlanGroupShort(const uint8_t**, uint8_t) { return {}; }
TRKAPP_DialResult TRKAPP_PlanFleetFull(const uint8_t**, uint8_t) { return {}; }
TRKAPP_DialResult TRKAPP_PlanFleetIndex(const uint8_t**, uint8_t) { return {}; }
TRKAPP_DialResult TRKAPP_PlanPrefixNumber(const uint8_t**, uint8_t) { return {}; }
TRKAPP_DialResult TRKAPP_PlanPrefixFourDigit(const uint8_t**, uint8_t) { return {}; }
TRKAPP_DialResult TRKAPP_PlanIdentNumber(const uint8_t**, uint8_t) { return {}; }
TRKAPP_DialResult TRKAPP_PlanFleet24Individual(const uint8_t**, uint8_t) { return {}; }
TRKAPP_DialResult TRKAPP_PlanFleet24Group(const uint8_t**, uint8_t) { return {}; }
TRKAPP_DialResult TRKAPP_PlanFleet24Special(const uint8_t**, uint8_t) { return {}; }
TRKAPP_DialResult TRKAPP_PlanNumeric(const uint8_t**, uint8_t) { return {}; }
TRKAPP_DialResult TRKAPP_PlanLongNumber(const uint8_t**, uint32_t) { return {}; }
void TRKAPP_PostLastEmergencyCall(const TRKAPP_EmergencyCallRecord*) {}
void TRKAPP_StoreLastEmergencyCall(const TRKAPP_EmergencyCallRecord*) {}
void TRKAPP_LoadConfiguredEmergencyCall(void) {}
void TRKAPP_FillFromLastEmergencyCall(TRKAPP_CallRequest*) {}
bool TRKAPP_HasLastEmergencyCall(void) { return {}; }
void TRKAPP_PlansResetForTest(void) {}
}
