// The received data router: the "PERS task" handler of 0x0C37 (the
// dispatcher runs it while its receive-inhibit flag, set by 0x2848 and
// cleared by 0x2847, is clear). It turns the indication into the 84-byte
// incoming request record, classifies it and routes it: to the emergency
// alarm when an alarm is active, to the data session job when that waits
// for the far end's answer, otherwise to the data-request dispatcher.
// Digit counts are used only up to the 13 bytes of their fields.
#pragma once

#include <cstdint>

#include "data_services/rds_dispatch.h"  // RDS_IncomingRecord
#include "data_services/rds_emg_alarm.h"  // RDS_IsAlarmActive, RDS_AlarmAbort

struct OS_Message;
struct RDS_ReceivedDataInd;

inline constexpr uint8_t RDS_NO_STATUS_NUMBER = 100;
inline constexpr uint32_t RDS_STATUS_CODE_NONE = 14;

extern "C" {
void RDS_OnReceivedData(OS_Message* msg);
// The record's fixed fields from an indication (the status number decoded,
// the status code looked up); class and sub-class are left 0.
void RDS_BuildIncomingRecord(const RDS_ReceivedDataInd* ind, RDS_IncomingRecord* record);
// Status coding 1: byte A when at most 15; coding 2: 10 x A + B when both
// are at most 9; otherwise RDS_NO_STATUS_NUMBER.
uint8_t DB_DecodeStatusNumber(uint8_t coding, uint8_t a, uint8_t b);
// Class and sub-class of event forms 1 and 2, for the indication last
// received (its address type and sub-type).
void RDS_ClassifyReceivedStatus(RDS_IncomingRecord* record);
void RDS_ClassifyByConfig(RDS_IncomingRecord* record);
// Class and sub-class of a built record by the indication last received:
// event forms 1 and 2 by RDS_ClassifyReceivedStatus, the other event types
// by their own rule, then the sub-class of system kind 4's sub-type 2.
void RDS_ClassifyIncoming(RDS_IncomingRecord* record);
// The indication last received (the setter is the router's own copy, for
// classifying a record built elsewhere).
const RDS_ReceivedDataInd* RDS_GetLastReceivedData(void);
void RDS_SetLastReceivedData(const RDS_ReceivedDataInd* ind);

}
