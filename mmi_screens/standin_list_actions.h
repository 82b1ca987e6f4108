// Stand-in until the list and detail screens with their menus are built:
// the list and detail screens' services that the list screen actions call:
// the owning screen's entry index,
// the detail calls and the code-built menus. Each records its
// call in the stand-ins' call log; the answers and the last arguments are
// test-settable / kept for tests.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct Pw_Window;

// What the stand-ins kept of their last calls.
struct UISCR_ListActionsLog {
    uint8_t entry_index;       // answer of UISCR_GetEntryIndexByte
    uint32_t detail_call_answer;
};

extern "C" {
uint8_t UISCR_GetEntryIndexByte(Pw_Window* screen);
void UISCR_RunCurrentDetailCall(void);
// 0 when the detail call is refused.
uint32_t UISCR_RunDetailCall(const void* record);

UISCR_ListActionsLog* UISCR_ListActionsStandinLog(void);
void UISCR_ListActionsStandinReset(void);
}
