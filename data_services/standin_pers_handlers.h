// Stand-in: the radio data services' handlers of the numbers the "PERS task"
// dispatcher passes to them (recorded).
#pragma once

#include <cstdint>

#include "data_services/rds_text_job.h"  // RDS_HandleTextSendRequest (0x2828)

struct OS_Message;

extern "C" {
// The numbers without a row of their own (0x0C0D, 0x0C0F, 0x0C13, 0x1401, 0x1407..,
// 0x1C15, 0x2803, ...).
void RDS_HandlePersMessage(OS_Message* msg);
// 0x282F (with 0).
void RDS_HandleServiceStop(uint32_t value);
}
