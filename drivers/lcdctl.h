// The panel controller interface: one indirection between the display code
// and the monochrome panel's controller. At start a null controller whose
// operations do nothing; the first start installs the real controller's
// record. Also the lock shared by the controller's two bus devices and the
// write-disable flag the MMI uses while it must keep the panel untouched.
// Used from the "UIMMI_ENGINE task" (display start, frames, contrast) and
// the display test commands; the lock is a mutex: not from interrupt or
// alarm context.
#pragma once

#include <cstdint>

// A controller: signed contrast bounds, then six operations in slot order.
struct LCDCTL_Device {
    int8_t upper_bound;
    int8_t lower_bound;
    void (*init)(void);
    void (*sleep)(void);
    void (*wake)(void);
    uint32_t (*write_pages)(uint32_t first, uint32_t count, const uint8_t* data);
    void (*set_contrast)(uint32_t level);
    void (*send_commands)(uint32_t length, const uint8_t* bytes);
};

inline constexpr uint32_t LCDCTL_CONTRAST_STEPS = 20;

extern "C" {
// Creates the controller lock (once; a second call is a fatal stop) and
// makes it the bus lock of the panel's data and command devices.
void LCDCTL_Init(void);
// The controller lock; a fatal stop before LCDCTL_Init.
void LCDCTL_Lock(void);
void LCDCTL_Unlock(void);
// Installs the real controller (first call only) and initialises it.
void LCDCTL_Start(void);
void LCDCTL_Sleep(void);
uint32_t LCDCTL_WritePages(uint32_t first, uint32_t count, const uint8_t* data);
void LCDCTL_SetContrast(uint32_t level);
// One or two raw command bytes, under the controller lock.
void LCDCTL_Command1(uint8_t byte);
void LCDCTL_Command2(uint8_t byte1, uint8_t byte2);
int8_t LCDCTL_GetUpperBound(void);
int8_t LCDCTL_GetLowerBound(void);
void LCDCTL_SetWriteDisable(uint8_t flag);
uint8_t LCDCTL_GetWriteDisable(void);
uint32_t LCDCTL_GetContrastSteps(void);
// Whether the real controller has been installed.
bool LCDCTL_IsStarted(void);
// Test aid: back to the null controller, no lock, writes enabled.
void LCDCTL_ResetForTest(void);
}
