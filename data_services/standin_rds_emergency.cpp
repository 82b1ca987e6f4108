// Stand-in until subsystem 19's "Conventional emergency and the request
// sources" is built (see the header): each call is recorded.
#include "data_services/standin_rds_emergency.h"

#include "system/util_standin_log.h"

namespace {
bool g_emergency = false;
}  // namespace

extern "C" {

bool RDS_IsEmergencyActive(void) { return g_emergency; }
void RDS_SetEmergencyActiveForTest(bool active) { g_emergency = active; }

uint8_t RDS_VoiceDataStepId(void) { return 255; }

void RDS_VoiceAfterDataStep(void) { STANDIN_CallFrom(__FILE__, "RDS_VoiceAfterDataStep", nullptr); }

void RDS_VoiceNextStep(void) { STANDIN_CallFrom(__FILE__, "RDS_VoiceNextStep", nullptr); }

uint16_t RDS_LookupStatusNumber(uint16_t word) {
    STANDIN_CallFrom(__FILE__, "RDS_LookupStatusNumber", nullptr, word);
    return word;
}

}  // extern "C"
