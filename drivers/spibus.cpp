// The serial peripheral bus driver.
//
// Devices are grouped on three buses (A, B, C) over one controller. A device
// is addressed by its chip-select bit and, on bus C's shared select, by a
// prefix byte sent ahead of its data. Transfers move through the controller's
// 16-byte FIFO in chunks; each chunk is polled to completion within 300 ms.
#include "drivers/spibus.h"

#include <hal/hal_cpu.h>
#include <hal/hal_fifo.h>
#include <hal/hal_io.h>

#include "drivers/board_irq.h"
#include "system/os_time.h"
#include "system/syserr.h"

namespace {

// Moves bytes between tasks and the devices on three buses that share one controller. A transfer
// selects its device, which claims the bus and drives the chip select, then sends FIFO-sized
// chunks and polls each to its end, and finally deselects. The controller's mutex is held for one
// chunk at a time, while the bus stays claimed for the whole transfer. Locks are taken bus first,
// then controller. Misuse and timeouts are fatal and are not returned to the caller.
constexpr uint32_t kStatus = 0x80000110;
constexpr uint32_t kControl = 0x80000124;
constexpr uint32_t kSelect = 0x80000128;
constexpr uint32_t kData = 0x80000144;
constexpr uint32_t kStatusDone = 0x1;
constexpr uint32_t kStatusReady = 0x2;
constexpr uint8_t kModeNoReceive = 0x10;
constexpr uint32_t kBoardIrqSpi = 0x08;

struct Bus {
    uint8_t uses_mutex;
    // Stored as device + 1 so that device 0 differs from an idle bus.
    uint32_t current;  // device + 1, 0 = none
    uint8_t prefix_pending;
    // Set by the first chunk and cleared by SPIBUS_Deselect, so it stays set between chunks.
    uint8_t chunk_running;
    cyg_mutex_t mutex;
};

struct Device {
    uint8_t bus;  // 0 A, 1 B, 2 C
    uint8_t select_level;
    uint8_t idle_level;
    uint8_t mode;
    uint16_t cs_mask;
    uint8_t prefix;
};

// Indexed by device number. Devices 1 to 7 share select mask 0x0004 and differ by prefix; a prefix
// of 0x00, as for device 7, means none is sent.
constexpr Device kDevices[SPIBUS_DEVICE_COUNT] = {
    {0, 0, 0, 0x41, 0x0001, 0x00}, {2, 0, 1, 0x43, 0x0004, 0x06}, {2, 0, 1, 0x43, 0x0004, 0x02},
    {2, 0, 1, 0x43, 0x0004, 0x08}, {2, 0, 1, 0x43, 0x0004, 0x10}, {2, 0, 1, 0x43, 0x0004, 0x01},
    {2, 0, 1, 0x43, 0x0004, 0x80}, {2, 0, 1, 0x43, 0x0004, 0x00}, {1, 1, 0, 0x46, 0x0020, 0x00},
    {1, 0, 1, 0xC6, 0x0040, 0x00},
};

struct Controller {
    uint16_t fifo_depth;
    cyg_handle_t owner;
    cyg_mutex_t mutex;
};

Controller g_ctrl;
Bus g_bus[3];
cyg_mutex_t* g_lock[SPIBUS_DEVICE_COUNT];
cyg_handle_t g_owner[SPIBUS_DEVICE_COUNT];
// The levels last set for all select lines, kept in memory so that one line can change without
// disturbing the others.
uint16_t g_cs_shadow;
bool g_initialised;

[[noreturn]] void Fail(uint32_t code, uint32_t info) { SYSERR_Fatal(code, info, SYSERR_CALLER()); }

// ---- controller operations

void CtrlReset() {
    g_cs_shadow = 0;
    HAL_MaskBoardInterrupt(kBoardIrqSpi);
}
void CtrlTake() {
    cyg_mutex_lock(&g_ctrl.mutex);
    g_ctrl.owner = cyg_thread_self();
}
void CtrlRelease() {
    g_ctrl.owner = 0;
    cyg_mutex_unlock(&g_ctrl.mutex);
}
// Brings the mode up in steps: 0xC6 is written as 0, 0xC0, 0xC6. CtrlUnconfigure goes down the
// other way, 0x06 and then 0.
void CtrlConfigure(uint8_t mode) {
    HAL_Write32(kControl, 0);
    HAL_Write32(kControl, mode & 0xC0u);
    HAL_Write32(kControl, mode);
}
void CtrlUnconfigure(uint8_t mode) {
    HAL_Write32(kControl, mode & 0x3Fu);
    HAL_Write32(kControl, 0);
}
void CsShadowLevel(uint16_t mask, uint8_t level) {
    if (mask == 0xFF) return;
    g_cs_shadow = level ? (g_cs_shadow | mask) : (g_cs_shadow & ~mask);
}
void CsWrite() { HAL_Write32(kSelect, g_cs_shadow); }
void CsDrive(uint16_t mask, uint8_t level) {
    // All buses share the shadow and the register. With interrupts on, another task could change
    // the shadow between the update and the write.
    const uint32_t old = HAL_DisableInterrupts();
    CsShadowLevel(mask, level);
    CsWrite();
    HAL_RestoreInterrupts(old);
}

// The chunk sender: one FIFO load. Returns the count of data bytes sent.
uint32_t SendChunk(const Device& d, const uint8_t*& tx, uint32_t length, bool receive, bool prefix) {
    // The mode is set again for every chunk because a device on another bus may have used the
    // controller since the last one.
    CtrlConfigure(receive ? d.mode : static_cast<uint8_t>(d.mode | kModeNoReceive));
    if ((HAL_Read32(kStatus) & kStatusReady) == 0) Fail(0, 1);
    uint32_t allowance = g_ctrl.fifo_depth;
    if (prefix) {
        HAL_Write32(kData, d.prefix);
        // The prefix takes one FIFO place. With a depth of 16, 40 bytes go as 15, 16 and 9 behind
        // a prefix, or 16, 16 and 8 without.
        allowance -= 1;
    }
    const uint32_t n = length < allowance ? length : allowance;
    HAL_Write32Bytes(kData, tx, n);  // one data register write per byte
    // A null tx stays null, so it is not advanced into a bad pointer for the next chunk.
    if (tx != nullptr) tx += n;
    return n;
}

void CheckDevice(uint32_t device) {
    if (device >= SPIBUS_DEVICE_COUNT) Fail(device, SPIBUS_DEVICE_COUNT);
    if (!g_initialised) Fail(device, 0);
}

void CheckBusOwner(const Bus& b) {
    if (b.uses_mutex && cyg_mutex_owner(&b.mutex) != cyg_thread_self()) Fail(cyg_thread_self(), cyg_mutex_owner(&b.mutex));
}

}  // namespace

extern "C" {

bool SPIBUS_IsInitialised(void) { return g_initialised; }

void SPIBUS_Init(void) {
    if (g_initialised) Fail(0, 0);
    g_ctrl.fifo_depth = SPIBUS_FIFO_DEPTH;
    CtrlReset();
    g_ctrl.owner = 0;
    cyg_mutex_init(&g_ctrl.mutex);
    for (uint32_t i = 0; i < SPIBUS_DEVICE_COUNT; ++i) {
        CsShadowLevel(kDevices[i].cs_mask, kDevices[i].idle_level);
        g_lock[i] = nullptr;
        g_owner[i] = 0;
    }
    // Written once, after every idle level is in the shadow, so no line passes through a
    // half-built state.
    CsWrite();
    for (uint32_t b = 0; b < 3; ++b) {
        // Bus A has no mutex: a second select there is fatal, while on B and C it waits.
        g_bus[b].uses_mutex = b == 0 ? 0 : 1;
        g_bus[b].current = 0;
        g_bus[b].chunk_running = 0;
        g_bus[b].prefix_pending = 0;
        cyg_mutex_init(&g_bus[b].mutex);
    }
    g_initialised = true;
}

void SPIBUS_Shutdown(void) {
    if (!g_initialised) Fail(0, 0);
    g_initialised = false;
    for (uint32_t i = 0; i < SPIBUS_DEVICE_COUNT; ++i) CsShadowLevel(kDevices[i].cs_mask, kDevices[i].idle_level);
    CsWrite();
    for (uint32_t b = 0; b < 3; ++b) {
        // A bus still in use is reported with its device number, but the shutdown goes on.
        if (g_bus[b].current != 0) SYSERR_Report(19, SYSERR_HERE(), b, g_bus[b].current - 1);
        cyg_mutex_destroy(&g_bus[b].mutex);
    }
    cyg_mutex_destroy(&g_ctrl.mutex);
}

// With a lock set, the calling thread must hold it at every select. Without one, the first thread
// to select the device becomes its only permitted user.
void SPIBUS_SetDeviceLock(uint32_t device, cyg_mutex_t* mutex) {
    CheckDevice(device);
    g_lock[device] = mutex;
}

void SPIBUS_Select(uint32_t device) {
    CheckDevice(device);
    const Device& d = kDevices[device];
    Bus& b = g_bus[d.bus];
    if (b.uses_mutex) cyg_mutex_lock(&b.mutex);
    // On bus B or C this also catches a select left open, since the mutex alone guards against
    // other threads.
    if (b.current != 0) Fail(device, b.current - 1);
    b.current = device + 1;
    const cyg_handle_t self = cyg_thread_self();
    if (g_lock[device] != nullptr) {
        const cyg_handle_t holder = cyg_mutex_owner(g_lock[device]);
        if (holder != self) Fail(self, holder);
    } else if (g_owner[device] == 0) {
        g_owner[device] = self;
    } else if (g_owner[device] != self) {
        Fail(self, g_owner[device]);
    }
    CtrlTake();
    CtrlConfigure(d.mode);
    CsDrive(d.cs_mask, d.select_level);
    CtrlRelease();
}

void SPIBUS_Deselect(uint32_t device) {
    CheckDevice(device);
    const Device& d = kDevices[device];
    Bus& b = g_bus[d.bus];
    CtrlTake();
    // The select line is released while the mode is still configured; the controller is switched
    // off after it.
    CsDrive(d.cs_mask, d.select_level ? 0 : 1);
    CtrlUnconfigure(d.mode);
    CtrlRelease();
    if (b.current == 0) Fail(device, 0);
    CheckBusOwner(b);
    b.chunk_running = 0;
    // Cleared before the mutex is released, or the next thread would find the bus taken and fail.
    b.current = 0;
    if (b.uses_mutex) cyg_mutex_unlock(&b.mutex);
}

// Either buffer may be null, for sending only or receiving only. On return the device is
// deselected again.
void SPIBUS_Transfer(const uint8_t* tx, uint8_t* rx, uint32_t length, uint32_t device) {
    SPIBUS_Select(device);
    const Device& d = kDevices[device];
    Bus& b = g_bus[d.bus];
    if (b.current != device + 1) Fail(device, b.current);
    CheckBusOwner(b);
    b.prefix_pending = d.prefix != 0 ? 1 : 0;
    // The prefix keeps the loop alive for one pass, so a zero length still sends it alone.
    while (length != 0 || b.prefix_pending) {
        CtrlTake();
        // The prefix belongs to the first chunk only; one still pending after a chunk has gone
        // would land in the middle of the data.
        if (b.chunk_running && b.prefix_pending) Fail(device, 2);
        const bool prefix = b.prefix_pending != 0;
        const uint32_t n = SendChunk(d, tx, length, rx != nullptr, prefix);
        b.chunk_running = 1;
        // The chunk shifts out; the poll reads the status register and the
        // clock each pass, so time moves and interrupts arrive.
        const uint64_t start = OS_GetTimeUs();
        while ((HAL_Read32(kStatus) & kStatusDone) == 0) {
            const uint64_t elapsed = OS_GetTimeUs() - start;
            if (elapsed > SPIBUS_CHUNK_LIMIT_US) Fail(static_cast<uint32_t>(elapsed), SPIBUS_CHUNK_LIMIT_US);
        }
        if (rx != nullptr) {
            // A byte is received for each one sent, so the one that came in during the prefix is
            // read and thrown away to keep rx aligned.
            if (prefix) (void)HAL_Read32(kData);
            for (uint32_t i = 0; i < n; ++i) rx[i] = static_cast<uint8_t>(HAL_Read32(kData));
            rx += n;
        }
        if ((HAL_Read32(kStatus) & kStatusReady) != 0) Fail(device, 3);
        b.prefix_pending = 0;
        length -= n;
        // Released after each chunk, so that other buses need not wait for a long transfer to
        // finish.
        CtrlRelease();
    }
    SPIBUS_Deselect(device);
}

void SPIBUS_ResetForTest(void) {
    g_initialised = false;
    g_cs_shadow = 0;
    for (Bus& b : g_bus) b = Bus{};
    g_ctrl = Controller{};
}

}  // extern "C"
