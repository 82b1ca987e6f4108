// Stand-in until subsystem 19's request sources are built (see the header):
// each call is recorded.
#include "data_services/standin_rds_emergency.h"

#include "system/util_standin_log.h"

extern "C" {

bool RDS_SeqStepDone(uint8_t slot_id) {
    STANDIN_CallFrom(__FILE__, "RDS_SeqStepDone", nullptr, slot_id);
    return false;
}

void RDS_LoadPositionOptions(uint16_t channel) {
    STANDIN_CallFrom(__FILE__, "RDS_LoadPositionOptions", nullptr, channel);
}

uint16_t RDS_LookupStatusNumber(uint16_t word) {
    STANDIN_CallFrom(__FILE__, "RDS_LookupStatusNumber", nullptr, word);
    return word;
}

void RDS_SlotsUnblock(uint32_t bits) { STANDIN_CallFrom(__FILE__, "RDS_SlotsUnblock", nullptr, bits); }

void RDS_SlotsEnterEmergency(uint32_t kind) {
    STANDIN_CallFrom(__FILE__, "RDS_SlotsEnterEmergency", nullptr, kind);
}
void RDS_SlotsLeaveEmergency(void) { STANDIN_CallFrom(__FILE__, "RDS_SlotsLeaveEmergency", nullptr); }
void RDS_SetAlarmBusy(uint8_t flag) { STANDIN_CallFrom(__FILE__, "RDS_SetAlarmBusy", nullptr, flag); }

}  // extern "C"
