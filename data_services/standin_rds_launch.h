// Stand-in (least forms): the radio data services' operations of the
// function launcher, functions 2, 3, 5, 11 and 12, whose effect no part of
// the data services gives: each is recorded in the stand-ins' call log with
// its (e, a, b, f); the answers of 2, 5 and 12 come from a table that tests
// set (2 and 5 answer 0, 12 accepts). "PERS task".
#pragma once

#include <cstdint>

struct RDS_LaunchAnswers {
    uint32_t function2;   // RDS_LaunchFunction2's result
    uint32_t function5;   // RDS_LaunchFunction5's result
    bool function12;      // RDS_LaunchFunction12 accepts
};

extern "C" {
uint32_t RDS_LaunchFunction2(uint32_t e, uint8_t a, uint8_t b, uint32_t f, uint32_t one);
void RDS_LaunchFunction3(uint32_t e, uint8_t a, uint8_t b, uint32_t f, uint32_t one);
uint32_t RDS_LaunchFunction5(uint32_t e, uint8_t a, uint8_t b, uint32_t f, uint32_t one);
void RDS_LaunchFunction11(uint32_t e, uint8_t a, uint8_t b, uint32_t f, uint32_t one);
bool RDS_LaunchFunction12(uint32_t e, uint8_t a, uint8_t b, uint32_t f, uint32_t one);

void RDS_SetLaunchAnswersForTest(const RDS_LaunchAnswers* answers);
void RDS_LaunchStandInResetForTest(void);
}
