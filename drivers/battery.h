// The battery monitor: charge level from the battery voltage and the board
// temperature, published as a 16-byte record every 200 periodic passes.
// Runs in the "PERIODIC_INDICATOR task"'s cycle; readers in any task (the
// "IO_HI task"'s limiter) take the module's mutex: not from interrupt or
// alarm context.
#pragma once

#include <cstdint>

inline constexpr uint32_t BATT_RECORD_BYTES = 16;

typedef void BATT_Listener(const uint8_t* record);
typedef void BATT_TransmitHook(uint32_t arg);
typedef uint32_t BATT_TransmitCheck(uint32_t arg);

extern "C" {
void BATT_Init(BATT_TransmitHook* hook, BATT_TransmitCheck* check);
void BATT_Update(void);
BATT_Listener* BATT_SetListener(BATT_Listener* listener);
uint8_t BATT_GetRecord(uint8_t* out);
void BATT_SetRfBusy(uint8_t flag);
// The monitor's one-byte flag as the radio data services set it (cleared on
// a source press): the RF busy flag above; the next periodic pass
// evaluates the monitor with it.
void BAT_SetFlag(uint8_t value);
uint32_t BATT_ReadVoltage(void);
uint32_t BATT_ReadLevel(void);
bool BATT_InTransmitWindow(void);
// The selection hold's switch (0 or 1): a documented least form, kept and
// recorded in the stand-ins' call log; answers 0. Any task.
uint32_t BATT_SetHoldSwitch(uint32_t on);
uint8_t BATT_GetHoldSwitch(void);
// The battery monitor's test control: (mode 0..3, option 0..4) posted to
// the "CP task", where the pair is applied (kept for the monitor); the
// pair last applied.
void BATT_TestControl(uint32_t mode, uint32_t option);
void BATT_GetTestControl(uint32_t* mode, uint32_t* option);
void BATT_ResetForTest(void);
}
