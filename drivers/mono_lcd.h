// The monochrome panel's controller (128 x 64 dots in eight 8-row pages) on
// the serial bus: command bytes to one bus device, display data to another,
// the reset line as a third. Its operations record is installed by the panel
// controller interface; beside it, the display test commands of the console.
// Its operations run through the panel controller interface (lcdctl.h) in
// the "UIMMI_ENGINE task"; the test commands in their caller's task.
#pragma once

#include <cstdint>

#include "system/sidata.h"

struct LCDCTL_Device;

inline constexpr uint32_t MONO_LCD_PAGES = 8;
inline constexpr uint32_t MONO_LCD_WIDTH = 128;
inline constexpr uint32_t MONO_LCD_FRAME_BYTES = MONO_LCD_PAGES * MONO_LCD_WIDTH;
inline constexpr uint8_t MONO_LCD_DEFAULT_CONTRAST = 39;
inline constexpr uint32_t MONO_LCD_TEST_STEP_MS = 100;

// Console command ids.
inline constexpr uint32_t MONO_LCD_CMD_PICTURE_CP = 27;
inline constexpr uint32_t MONO_LCD_CMD_RAW1 = 242;
inline constexpr uint32_t MONO_LCD_CMD_RAW2 = 243;
inline constexpr uint32_t MONO_LCD_CMD_CONTRAST = 253;
inline constexpr uint32_t MONO_LCD_CMD_PICTURE_PERS = 254;

extern "C" {
// Operations of the controller record (the lock: see each).
void HAL_MonoLcdInit(void);    // takes the lock: reset pulse, wake, initialise
void HAL_MonoLcdSleep(void);   // takes the lock
void HAL_MonoLcdWake(void);    // takes the lock
// Takes the lock; writes pages first .. min(first + count, 8) - 1 and
// returns the page after the last one written.
uint32_t HAL_MonoLcdWritePages(uint32_t first, uint32_t count, const uint8_t* data);
// Tests the value against the current bounds (reports), stores and sends it.
void HAL_MonoLcdSetContrast(uint32_t value);
// The caller holds the controller lock.
void HAL_MonoLcdSendCommands(uint32_t length, const uint8_t* bytes);
void HAL_MonoLcdSendContrast(void);
void HAL_MonoLcdGetOps(const LCDCTL_Device** out);
uint8_t HAL_MonoLcdGetContrast(void);

// Console commands.
void HAL_MonoLcdCmdRaw1(const SICCTM_Request* request, SICCTM_ReplyBody* reply);
void HAL_MonoLcdCmdRaw2(const SICCTM_Request* request, SICCTM_ReplyBody* reply);
void HAL_MonoLcdCmdContrast(const SICCTM_Request* request, SICCTM_ReplyBody* reply);
void HAL_MonoLcdCmdPicture(const SICCTM_Request* request, SICCTM_ReplyBody* reply);
// One step of the moving checkerboard (runs in the "PERS task").
void HAL_MonoLcdTestStep(void* unused);
// Whether the moving checkerboard's timer exists (tests).
bool HAL_MonoLcdTestTimerRunning(void);
const uint8_t* HAL_MonoLcdTestPicture(void);
void HAL_MonoLcdResetForTest(void);
}
