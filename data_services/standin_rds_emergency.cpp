// Stand-in until subsystem 19's selected status is built (see the header):
// each call is recorded.
#include "data_services/standin_rds_emergency.h"

#include "system/util_standin_log.h"

extern "C" {

uint16_t RDS_LookupStatusNumber(uint16_t word) {
    STANDIN_CallFrom(__FILE__, "RDS_LookupStatusNumber", nullptr, word);
    return word;
}

}  // extern "C"
