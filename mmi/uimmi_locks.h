// User setting locks and small record utilities.
//
// The radio's programming can lock four user settings: the user-interface
// database's lock table (0xF8) says for each whether it is forced on (0),
// forced off (1) or left to the user (2). Also here: one-byte settings
// reads and writes, the two IPv4 addresses of a radio unit and their dotted
// display, the status text of a mode-2 unit and the numbered default name of
// list entries. Runs in the "UIMMI_ENGINE task" (the display driver asks
// the rotation lock from there too).
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint32_t UIMMI_LOCK_FORCED_ON = 0;
inline constexpr uint32_t UIMMI_LOCK_FORCED_OFF = 1;
inline constexpr uint32_t UIMMI_LOCK_USER = 2;
inline constexpr uint32_t UIMMI_LOCK_SETTINGS = 4;
// "255.255.255.255 " and its NUL.
inline constexpr uint32_t UIMMI_DOTTED_QUAD_SIZE = 17;

extern "C" {
// 0 when the user-interface database is not loaded; else reads the lock
// rows, marks them loaded and answers 1.
bool UIMMI_LoadSettingLocks(void);
// Setting 0..3 (above is a fatal stop); the default while the database is
// not loaded (the next call tries again).
uint32_t UIMMI_GetSettingLock(uint32_t setting, uint32_t fallback);
uint32_t UIMMI_GetSettingLockAlt(uint32_t setting, uint32_t fallback);

// One byte of a persisted settings item, in its own transaction.
uint32_t UIMMI_WriteSettingByte(uint32_t item, uint8_t value);
uint8_t UIMMI_ReadSettingByte(uint32_t item, uint8_t fallback);
void UIMMI_RequestPers1D41One(void);
void UIMMI_RequestPers1D41Two(void);
uint8_t UIMMI_GetCurSelectByte(void);
uint32_t UIMMI_ApplySelectChoice(uint32_t kind, uint8_t flag, uint8_t index);
// "a.b.c.d " (most significant byte first, a trailing space); out holds
// UIMMI_DOTTED_QUAD_SIZE bytes.
uint32_t UIMMI_FormatDottedQuad(uint32_t address, char* out);
void UIMMI_SetIpAddress(uint32_t which, uint8_t index, uint32_t value);
void UIMMI_FormatIpAddressA(char* out);
void UIMMI_FormatIpAddressB(char* out);
void UIMMI_HandleIpAddress(const OS_Message* msg);  // 0x1CF7
char* UILIST_FormatNumberedName(char* buffer, uint32_t size, uint32_t number);
uint8_t UIMMI_GetMode2Status(uint8_t index, char* text, char* second, uint32_t size, uint8_t withName);

// Tests: the lock modes of a setting as if read from the database (both
// copies; loaded), and back to the power-on state (not loaded, all 2).
void UIMMI_SetSettingLockForTest(uint32_t setting, uint8_t lock, uint8_t alt_lock);
void UIMMI_LocksResetForTest(void);
}
