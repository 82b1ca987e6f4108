// The radio data services as the event actions and the link watch see
// them: whether a message-send job is held, a radio-side transaction is
// current or the data service is active, the forwarding targets of three
// call-processing events, the mode notices, and the unit-number check.
//
// The data service is active while service 1 (the outgoing data call) is
// busy; tests set it with RDS_SetServiceActive. The held send is set from
// tests or is the message-send service's; the event handlers only count
// what they receive.
#pragma once

#include <cstdint>

#include "data_services/rds_runner.h"  // RDS_IsTransactionActive

struct OS_Message;

// What the stand-ins received (tests and diagnostics).
struct RDS_StandInLog {
    uint32_t sdm_events[3];  // SDM_OnEvent1..3
    uint32_t rds_events[3];  // RDS_OnEvent1..3
    uint32_t notify_count;   // RDS_NotifyMode
    uint32_t notify_args[5];
    uint32_t steps;          // RDS_ScheduleStep
    uint32_t passed_on;      // RDS_PassOnRequest
    uint16_t last_passed_number;
};

extern "C" {
bool SDM_IsSendPending(void);
bool RDS_IsServiceActive(void);

void SDM_OnEvent1(void* event);
void SDM_OnEvent2(void* event);
void SDM_OnEvent3(void* event);
void RDS_OnEvent1(void* event);
void RDS_OnEvent2(void* event);
void RDS_OnEvent3(void* event);

void RDS_NotifyMode(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);
void RDS_ScheduleStep(void);
void RDS_PassOnRequest(OS_Message* request);

// Types 2 and 8: the number as eight decimal digits (the text when the
// number is 0; a number of more than eight digits is reported, error 72,
// and gives the default channel); when they equal the address text of the
// default channel's address record and call processing names a linked
// channel for it, the linked channel. Other types: the default channel.
// (Built with the text send job.)
uint16_t SDM_FormatUnitNumber(uint32_t type, uint32_t number, const char* text, uint16_t default_channel);

// ---- settings of the stand-ins
void SDM_SetSendHeld(bool held);
// Tests: service 1's state word as a running (true) or idle (false) service.
void RDS_SetServiceActive(bool active);
const RDS_StandInLog* RDS_GetStandInLog(void);
void RDS_ResetStandIns(void);
}
