// Least form, kept for good: call processing's operations of the function
// launcher and the function key actions (functions 7, 8, 16, 17, 22, 48 and
// 49 and the channel requests of key actions 3 and 5). Only their arguments
// and answers are known (17 blocked or started, 49's value or 0xFFFF); what
// call processing does with them is nowhere given, so none is invented here.
// Each call is recorded in the stand-ins' call log; the answers come from a
// table that tests set (function 17 never blocked and always started,
// function 49 without a value by default).
#pragma once

#include <cstdint>

#include "pers/pers_launcher.h"

// What the stand-in answers.
struct CP_LaunchAnswers {
    bool function17_blocked;   // CP_IsFunction17Blocked
    bool function17_starts;    // CP_LaunchFunction17
    uint16_t function49_value;  // CP_FindFunction49Value: 0xFFFF none
};

// The last call-message function and channel request handed over (tests run
// the function with a record of their own).
struct CP_LaunchLast {
    PERS_CallRecordFn* record_fn;
    uint32_t a, b;
    uint16_t channel;
    uint32_t value;
    uint32_t e;
};

extern "C" {
void CP_LaunchFunction7(uint8_t a, uint8_t b, uint32_t e, uint32_t zero);
void CP_LaunchFunction8(uint8_t a, uint8_t b);
void CP_LaunchFunction16(PERS_CallRecordFn* fn, uint8_t a, uint8_t b, uint16_t channel, uint32_t f);
bool CP_LaunchFunction17(PERS_CallRecordFn* fn, uint8_t a, uint8_t b, uint16_t channel, uint32_t f);
void CP_LaunchFunction22(PERS_CallRecordFn* fn, uint8_t a, uint8_t b, uint16_t channel, uint32_t f);
bool CP_IsFunction17Blocked(void);
void CP_LaunchFunction48(uint8_t g, uint16_t value);
uint16_t CP_FindFunction49Value(uint8_t g);
void CP_LaunchChannelRequest3(PERS_CallRecordFn* fn, uint32_t a, uint32_t b, uint16_t channel, uint32_t value,
                              uint32_t e);
void CP_LaunchChannelRequest5(PERS_CallRecordFn* fn, uint32_t a, uint32_t b, uint16_t channel, uint32_t value,
                              uint32_t e);

void CP_SetLaunchAnswersForTest(const CP_LaunchAnswers* answers);
CP_LaunchLast CP_GetLaunchLastForTest(void);
void CP_LaunchStandInResetForTest(void);
}
