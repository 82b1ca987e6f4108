// The panel controller indirection, its lock and its write-disable flag.
#include "drivers/lcdctl.h"

#include <cyg/kernel/kapi.h>

#include "drivers/mono_lcd.h"
#include "drivers/spibus.h"
#include "system/syserr.h"

namespace {

void NoOp() {}
uint32_t NoPages(uint32_t first, uint32_t, const uint8_t*) { return first; }
void NoContrast(uint32_t) {}
void NoCommands(uint32_t, const uint8_t*) {}

const LCDCTL_Device kNullController = {0, 0, NoOp, NoOp, NoOp, NoPages, NoContrast, NoCommands};

const LCDCTL_Device* g_current = &kNullController;
bool g_lock_ready = false;
cyg_mutex_t g_lock;
uint8_t g_write_disable = 0;

}  // namespace

extern "C" {

void LCDCTL_Init(void) {
    if (g_lock_ready) SYSERR_Fatal(0, 0, SYSERR_CALLER());
    cyg_mutex_init(&g_lock);
    g_lock_ready = true;
    SPIBUS_SetDeviceLock(SPIBUS_DEV_PANEL_CMD, &g_lock);
    SPIBUS_SetDeviceLock(SPIBUS_DEV_PANEL_DATA, &g_lock);
    // The reset line is selected under the same lock (the controller start):
    // without it the line would belong to the first thread that starts the
    // panel, and the start-up thread's wake for the error display, after
    // the engine task's start, would be a fatal stop on the bus.
    SPIBUS_SetDeviceLock(SPIBUS_DEV_PANEL_RESET, &g_lock);
}

void LCDCTL_Lock(void) {
    if (!g_lock_ready) SYSERR_Fatal(0, 0, SYSERR_CALLER());
    cyg_mutex_lock(&g_lock);
}

void LCDCTL_Unlock(void) {
    if (!g_lock_ready) SYSERR_Fatal(0, 0, SYSERR_CALLER());
    cyg_mutex_unlock(&g_lock);
}

void LCDCTL_Start(void) {
    if (g_current == &kNullController) {
        const LCDCTL_Device* real = nullptr;
        HAL_MonoLcdGetOps(&real);
        g_current = real;
    }
    g_current->init();
}

void LCDCTL_Sleep(void) { g_current->sleep(); }

uint32_t LCDCTL_WritePages(uint32_t first, uint32_t count, const uint8_t* data) {
    return g_current->write_pages(first, count, data);
}

void LCDCTL_SetContrast(uint32_t level) { g_current->set_contrast(level); }

void LCDCTL_Command1(uint8_t byte) {
    LCDCTL_Lock();
    g_current->send_commands(1, &byte);
    LCDCTL_Unlock();
}

void LCDCTL_Command2(uint8_t byte1, uint8_t byte2) {
    const uint8_t bytes[2] = {byte1, byte2};
    LCDCTL_Lock();
    g_current->send_commands(2, bytes);
    LCDCTL_Unlock();
}

int8_t LCDCTL_GetUpperBound(void) { return g_current->upper_bound; }
int8_t LCDCTL_GetLowerBound(void) { return g_current->lower_bound; }
void LCDCTL_SetWriteDisable(uint8_t flag) { g_write_disable = flag; }
uint8_t LCDCTL_GetWriteDisable(void) { return g_write_disable; }
uint32_t LCDCTL_GetContrastSteps(void) { return LCDCTL_CONTRAST_STEPS; }
bool LCDCTL_IsStarted(void) { return g_current != &kNullController; }

void LCDCTL_ResetForTest(void) {
    g_current = &kNullController;
    g_lock_ready = false;
    g_write_disable = 0;
}

}  // extern "C"
