// Panel indicators (blink patterns on the latch's indicator outputs and a
// test cycle), the backlight level that follows the ambient light, and the
// motion and tilt detection fed by the accelerometer. The indicator and light
// work runs in the 50 ms cycle of the "PERIODIC_INDICATOR task".
// Motion is configured in the "IO_HI task" and sampled in the "IO_LO_HP
// task"'s cycle; backlight requests come through the "HAL task". Not locked.
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint32_t IND_TICK_MS = 50;
inline constexpr uint32_t IND_NO_ROW = 9;
inline constexpr uint32_t IND_ROWS = 2;
inline constexpr uint16_t MOT_MSG_CONFIGURE = 0x9002;  // to the "IO_HI task"
inline constexpr uint32_t MOT_MODE_MOTION = 0, MOT_MODE_TILT = 1, MOT_MODE_OFF = 2;
inline constexpr uint32_t MOT_STATE_MOVING = 1, MOT_STATE_STILL = 2;  // tilt: 1 tilted, 2 level

// {u32 mode, u16 report message number, u8 upper angle, u8 lower angle}
struct MOT_ConfigMessage {
    uint16_t length;  // 16
    uint16_t number;  // MOT_MSG_CONFIGURE
    uint32_t kind;
    uint32_t mode;
    uint16_t report_number;
    uint8_t upper_angle;
    uint8_t lower_angle;
};
static_assert(sizeof(MOT_ConfigMessage) == 16);

// The state report sent to the "PERS task".
struct MOT_Report {
    uint16_t length;  // 12
    uint16_t number;
    uint32_t kind;
    uint32_t state;
};
static_assert(sizeof(MOT_Report) == 12);

typedef void BL_LevelCallback(uint8_t level, uint32_t mode);  // mode 1: follows the light
typedef void BL_LightCallback(uint8_t level);
typedef bool IND_LightReader(uint8_t* level);

extern "C" {
// ---- indicators
void IND_Init(void);
void IND_SetPattern(uint32_t id, uint32_t on, uint32_t on_ms, uint32_t off_ms, uint32_t duration_ms);
void IND_On(uint32_t id);
void IND_Off(uint32_t id);
uint8_t IND_IsOn(uint32_t id);
uint32_t IND_List(uint32_t* a, uint32_t capacity, uint32_t* buffer, uint32_t* b);
void IND_StartTestCycle(void);
void IND_StopTestCycle(void);
void IND_SetFlag(void);
void IND_ClearFlag(void);
uint8_t IND_GetFlag(void);
void IND_SetIndicatorA(uint32_t level);
// One pass of the indicator tick and of the test cycle.
void IND_Tick(void);
void IND_TestCycleStep(void);
// One pass of the 50 ms cycle without the sleep: light check, indicator
// tick, test-cycle step, battery step, the sixth-pass hook.
void IND_CyclePass(void);

// ---- light and backlight
void IND_LightCheck(void);
BL_LightCallback* IND_SetLightCallback(BL_LightCallback* callback);
void BL_SetBase(uint8_t base, uint8_t option);
void BL_SetLevelCallback(BL_LevelCallback* callback);
void BL_RequestOverride(uint8_t level, uint8_t margin_percent);
void BL_CancelOverride(void);
uint8_t BL_GetLevel(void);
void BL_SuspendLightTracking(void);
// The override calls as they run in the "HAL task".
void BL_ApplyOverride(uint8_t level, uint8_t margin_percent);
void BL_EndOverride(void);

// ---- motion
void MOT_Configure(const OS_Message* msg);
void MOT_Sample(void);

// ---- test hooks
void IND_SetLightReaderForTest(IND_LightReader* reader);  // null: the light sensor
void IND_ResetForTest(void);
}
