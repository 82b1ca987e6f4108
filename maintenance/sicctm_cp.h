// The test console's entries in the "CP task": the test commands of its
// table (0x1022..0x1027, 0x102C), the test entry run for 0x1834 and the
// handler of the DSP's test message 73.
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint32_t SICCTM_ERR_TEST_CHECK = 898;  // 0x1834 outside test mode

extern "C" {
void SICCTM_CpCommand1022(const OS_Message* msg);
void SICCTM_CpCommand1023(const OS_Message* msg);
void SICCTM_CpCommand1024(const OS_Message* msg);
void SICCTM_CpCommand1025(const OS_Message* msg);
void SICCTM_CpCommand1026(const OS_Message* msg);
void SICCTM_CpCommand1027(const OS_Message* msg);
void SICCTM_CpCommand102C(const OS_Message* msg);
// Outside test mode reports error 898 and carries on; sets its test flag
// and requests channel 0 (CP_RequestChannel (0, 0)).
void SICCTM_OnMessage1834(void);
// DSP id 73 (16-byte payload): the data-log record written raw to the
// console port (CCTM_WriteDataLogRecord).
void SICCTM_OnDsp73(const void* payload);

// ---- state (tests)
uint8_t SICCTM_CpTestFlag(void);
uint32_t SICCTM_Dsp73Count(void);
void SICCTM_CpResetForTest(void);
}
