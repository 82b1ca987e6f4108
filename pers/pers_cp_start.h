// Stand-in until the PERS side's mode selection exists: the start request to
// the "CP task": the PERS task's start-up request 0x1D13 starts the "CP
// task" once, in its operating mode (0x1837), or in test mode (0x1838) when
// the boot loader started the radio in test mode.
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t PERS_MSG_CP_START = 0x1837;
inline constexpr uint16_t PERS_MSG_CP_START_TEST = 0x1838;

extern "C" {
void PERS_StartCpOnStartUp(const OS_Message* msg);
void PERS_CpStartResetForTest(void);
}
