// Least forms: the radio data services' handlers of two numbers the "PERS
// task" dispatcher passes to them, whose effect no part of the data
// services gives (recorded in the stand-ins' call log).
#pragma once

#include <cstdint>

#include "data_services/rds_text_job.h"  // RDS_HandleTextSendRequest (0x2828)

struct OS_Message;

extern "C" {
// 0x1C19 (the list release's request).
void RDS_HandlePersMessage(OS_Message* msg);
// 0x282F (with 0).
void RDS_HandleServiceStop(uint32_t value);
}
