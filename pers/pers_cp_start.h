// Stand-in until the PERS side's mode selection exists: the start request to
// the "CP task": the PERS task's start-up request 0x1D13 starts the "CP
// task" once, in test mode (0x1838) when the boot loader started the radio
// in test mode, else in MPT1327 trunking (0x1859) when the default system
// type (0x01220A) is 1 and the current selection is an MPT1327 network
// (then the network is selected, the "MPT task" started and, with the
// external link 0x018C00 set, console tracing turned on), else in its
// conventional operating mode (0x1837, with the start-up channel and the
// FFSK message layer).
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t PERS_MSG_CP_START = 0x1837;
inline constexpr uint16_t PERS_MSG_CP_START_TEST = 0x1838;
inline constexpr uint16_t PERS_MSG_CP_START_MPT = 0x1859;

extern "C" {
void PERS_StartCpOnStartUp(const OS_Message* msg);
void PERS_CpStartResetForTest(void);
}
