// Stand-in until the Bluetooth device manager exists: the known and found
// device tables and the inquiry's answer that the device lists read, set by
// tests; starting and stopping an inquiry and connecting a found device are
// recorded in the stand-in call log. "PERS task".
#pragma once

#include <cstdint>

inline constexpr uint32_t BT_KNOWN_DEVICES = 6;
inline constexpr uint32_t BT_FOUND_DEVICES = 15;

extern "C" {
void BT_ConnectFoundDevice(uint32_t index);
// Name of a found device; "Device" when it has none. Answers the length.
uint32_t BT_GetFoundDeviceName(uint32_t index, uint32_t size, char* buffer, uint32_t* length);
uint32_t BT_GetKnownDeviceCount(void);
// Connected 4 or 2, stored 16 or 8 (outside inquiry mode), 32 when not the
// first device, 64 when not the last.
uint32_t BT_GetKnownDeviceListFlags(uint32_t index);
// Empty for an index beyond the count. Answers the length.
uint32_t BT_GetKnownDeviceName(uint32_t index, uint32_t size, char* buffer, uint32_t* length);
uint32_t BT_GetKnownDeviceState(uint32_t index);
// True when an inquiry started; the found-device table is cleared.
bool BT_StartInquiry(void);
void BT_StopInquiry(void);

// Tests: a known device (name, state, connected, stored), a found device,
// whether an inquiry may start, and the reset to no devices.
void BT_SetKnownDeviceForTest(uint32_t index, const char* name, uint32_t state, bool connected, bool stored);
void BT_SetKnownDeviceCountForTest(uint32_t count);
void BT_SetFoundDeviceForTest(uint32_t index, const char* name);
void BT_SetInquiryAnswerForTest(bool starts);
void BT_DevicesResetForTest(void);
}
