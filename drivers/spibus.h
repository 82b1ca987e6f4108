// The serial peripheral bus: one SPI master block shared by ten numbered
// devices on three logical buses. One blocking transfer per exchange.
// Any task; transfers take the bus and device mutexes and poll, so never
// from interrupt or alarm context.
#pragma once

#include <cstdint>

#include <cyg/kernel/kapi.h>

inline constexpr uint32_t SPIBUS_DEVICE_COUNT = 10;
inline constexpr uint32_t SPIBUS_FIFO_DEPTH = 16;
inline constexpr uint32_t SPIBUS_CHUNK_LIMIT_US = 300000;

// Device numbers.
inline constexpr uint32_t SPIBUS_DEV_ADC = 0;
inline constexpr uint32_t SPIBUS_DEV_PANEL_DATA = 1;
inline constexpr uint32_t SPIBUS_DEV_PANEL_CMD = 2;
inline constexpr uint32_t SPIBUS_DEV_PANEL_RESET = 3;
inline constexpr uint32_t SPIBUS_DEV_LATCH = 5;
inline constexpr uint32_t SPIBUS_DEV_WAKE = 6;
inline constexpr uint32_t SPIBUS_DEV_OPTION = 7;
inline constexpr uint32_t SPIBUS_DEV_RTC = 8;
inline constexpr uint32_t SPIBUS_DEV_ACCEL = 9;

extern "C" {
void SPIBUS_Init(void);
void SPIBUS_Shutdown(void);
void SPIBUS_SetDeviceLock(uint32_t device, cyg_mutex_t* mutex);
// Exchanges length bytes with the device (null tx sends zeros, null rx
// discards); every fault is a fatal stop.
void SPIBUS_Transfer(const uint8_t* tx, uint8_t* rx, uint32_t length, uint32_t device);
// Selects the device and releases it without data (the panel reset line).
void SPIBUS_Select(uint32_t device);
void SPIBUS_Deselect(uint32_t device);
bool SPIBUS_IsInitialised(void);
// Test aid: back to the uninitialised state without touching the hardware.
void SPIBUS_ResetForTest(void);
}
