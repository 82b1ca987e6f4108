// Stand-in until the functions configured for indications and triggers are served in the PERS task
// The indication function request 0x1CA0 from the MMI (28 bytes): u32 kind
// (1 indication, 2 function trigger) at 12, u32 sub-kind at 16, u16 id or
// first code at 20, u16 0xFFFF or second code at 22, u32 action at 24 (0
// start, 1 stop, 2 stop everything). Recorded; nothing is answered.
#pragma once

#include <cstdint>

struct OS_Message;

struct PERS_IndicationFunctionRequest {
    uint32_t kind;
    uint32_t sub_kind;
    uint16_t code1;
    uint16_t code2;
    uint32_t action;
};

extern "C" {
void PERS_HandleIndicationFunction(const OS_Message* msg);

// ---- tests: requests seen and the last one
uint32_t PERS_IndicationFunctionsForTest(PERS_IndicationFunctionRequest* last);
void PERS_IndicationFunctionResetForTest(void);
}
