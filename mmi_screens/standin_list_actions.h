// Least form of the detail calls the list screen actions make: the call a
// detail record starts. Each call is recorded in the stand-ins' call log;
// the answer of UISCR_RunDetailCall is test-settable (1 at start: started).
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

// What the stand-ins kept of their last calls.
struct UISCR_ListActionsLog {
    uint32_t detail_call_answer;
};

extern "C" {
void UISCR_RunCurrentDetailCall(void);
// 0 when the detail call is refused.
uint32_t UISCR_RunDetailCall(const void* record);

UISCR_ListActionsLog* UISCR_ListActionsStandinLog(void);
void UISCR_ListActionsStandinReset(void);
}
