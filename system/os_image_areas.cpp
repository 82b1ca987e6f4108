/*
 * Probes a configuration controller over its command and status registers, switches it between
 * image areas, and loads two short texts from flash. OS_ImageAreasInit has to run first: its probe
 * sets the presence, kind and flag values that the switch and the getters rely on.
 * OS_ImageAreasReadTexts then fills the texts and fixes the firmware slot, using the probed kind.
 * Probe and switch are reached through the descriptor, which also holds the area offsets. The
 * shared state is not locked.
 */
#include "system/os_image_areas.h"

#include "hal/hal_io.h"
#include "storage/flash.h"
#include "storage/sflash.h"
#include "system/os_crash.h"
#include "system/os_identity.h"
#include "system/syserr.h"
#include "system/util_text.h"

extern "C" void PLAT_ConfigControllerBoardSetUp(void);

namespace {

constexpr uint32_t kDelayLoops = 101;
constexpr char kMissing[] = "Missing";

void ControllerProbe();
void ControllerSwitch(uint32_t index);

constexpr OS_ImageAreaDescriptor kDescriptor{&ControllerProbe, &ControllerSwitch, OS_IMAGE_AREA_BYTES,
                                             {0x000000, 0x080000, 0x100000}};

const OS_ImageAreaDescriptor* g_descriptor = &kDescriptor;
uint32_t g_kind = 0;
uint8_t g_flag = 0;
uint8_t g_present = 0;
uint32_t g_text_flag = 0;
char g_texts[2][OS_IMAGE_TEXT_BYTES] = {};

void Delay() {
    // Volatile, so the compiler cannot drop the otherwise useless loop.
    volatile uint32_t spins = 0;
    for (uint32_t i = 0; i < kDelayLoops; ++i) spins = i;
    (void)spins;
}

// The short delay, then the status until the busy bit clears: the result.
uint32_t ControllerWait() {
    Delay();
    uint32_t status = 0;
    do {
        status = HAL_Read32(OS_CFGCTL_STATUS);
    } while ((status & OS_CFGCTL_BUSY) != 0);
    return status & OS_CFGCTL_RESULT_MASK;
}

uint32_t ControllerCommand(uint32_t command) {
    HAL_Write32(OS_CFGCTL_COMMAND, command);
    return ControllerWait();
}

// A zero first result means present, with kind 0 and the flag taken from a second command. Any
// other result means not present, and the kind is then the next result shifted down by 19 bits, so
// 0x100000 gives 2.
void ControllerProbe() {
    ControllerWait();
    const uint32_t a = ControllerCommand(0x00000000);
    g_present = a == 0 ? 1 : 0;
    if (a > 0) {
        g_flag = 0;
        g_kind = ControllerCommand(0x24000000) >> 19;
    } else {
        g_flag = (ControllerCommand(0x17000000) & 0x1F) == 1 ? 1 : 0;
        g_kind = 0;
    }
}

// Without a controller this returns before the index is checked; otherwise an index out of range
// ends in the bounds trap.
void ControllerSwitch(uint32_t index) {
    if (g_present == 0) return;
    const uint32_t offset = OS_GetImageAreaOffset(index);
    // The offset goes out in 32-bit words: area 1 at 0x080000 becomes 0x20000, so the command is
    // 0x84020000.
    ControllerCommand(((offset / 4) & 0x1BFFFFFF) | 0x84000000);
    ControllerCommand(0x81000001);
    ControllerCommand(0x83000000);
    ControllerCommand(0x86000001);
    Delay();
    HAL_Write32(OS_CFGCTL_DONE, 0);
}

// A text read from flash: terminated in its last byte, "Missing" unless it
// begins with 'Q'.
void SettleText(char* text) {
    text[OS_IMAGE_TEXT_BYTES - 1] = '\0';
    if (text[0] != 'Q') UTIL_StrCopyBounded(text, kMissing, OS_IMAGE_TEXT_BYTES);
}

}  // namespace

extern "C" {

void OS_ImageAreasInit(void) {
    PLAT_ConfigControllerBoardSetUp();
    g_descriptor = &kDescriptor;
    g_descriptor->probe();
}

void OS_ImageAreasReadTexts(void) {
    const uint32_t caller = SYSERR_HERE();
    const uint32_t end = g_descriptor->offsets[0] + g_descriptor->area_bytes;
    uint8_t flag = 0;
    FLASH_SerialFlashRead(end - OS_IMAGE_TEXT_FLAG_BACK, &flag, 1);
    // 1 leaves the second text empty; 0xFF, the erased state of flash, has it read from NOR flash;
    // any other value is fatal.
    if (flag == 1) {
        g_text_flag = 1;
    } else if (flag == 0xFF) {
        g_text_flag = 0;
    } else {
        SYSERR_Fatal(flag, 0, caller);
    }
    FLASH_SerialFlashRead(end - OS_IMAGE_TEXT_BACK, g_texts[0], OS_IMAGE_TEXT_BYTES);
    SettleText(g_texts[0]);
    g_texts[1][0] = '\0';
    if (g_text_flag == 0) {
        if (!FLASH_ReadRegion(OS_IMAGE_NOR_TEXT_REGION, OS_IMAGE_NOR_TEXT_SECTOR, OS_IMAGE_NOR_TEXT_OFFSET,
                              OS_IMAGE_TEXT_BYTES, g_texts[1])) {
            SYSERR_Fatal(0, 0, caller);
        }
        SettleText(g_texts[1]);
    }
    // Kind 0 cannot serve as a slot, since OS_SetFirmwareSlot treats 0 as not fixed, so the boot
    // bank bit decides instead.
    if (g_kind != 0) {
        OS_SetFirmwareSlot(g_kind);
    } else {
        OS_SetFirmwareSlot((HAL_Read32(OS_BOARD_CONTROL_REGISTER) & OS_BOOT_BANK_BIT) != 0 ? 2 : 1);
    }
}

uint32_t OS_GetImageAreaSize(void) { return g_descriptor->area_bytes; }

uint32_t OS_GetImageAreaOffset(uint32_t i) {
    if (i >= OS_IMAGE_AREA_COUNT) SYSERR_BoundsTrap();
    return g_descriptor->offsets[i];
}

uint32_t SYSERR_GetStoreBase(void) { return OS_IMAGE_AREA_BYTES; }

uint32_t SYSERR_GetStoreField(uint32_t i) {
    if (i >= OS_IMAGE_AREA_COUNT) SYSERR_BoundsTrap();
    return i * OS_IMAGE_AREA_BYTES;
}

uint32_t OS_GetControllerKind(void) { return g_kind; }

void OS_SwitchToImageArea(uint32_t i) { g_descriptor->switch_to(i); }

bool OS_IsControllerPresent(void) { return g_present != 0; }

uint32_t OS_GetControllerFlag(void) { return g_flag; }

// An index past the two texts gives an empty string, never null.
const char* OS_GetImageAreaText(uint32_t index) { return index < 2 ? g_texts[index] : ""; }

uint32_t OS_GetImageAreaTextFlag(void) { return g_text_flag; }

}  // extern "C"
