// Image areas of the serial flash and the board's configuration controller.
//
// The serial flash holds three 512 KiB image areas (at 0x000000, 0x080000
// and 0x100000); the over-the-air programming and the application API find
// them through a constant descriptor and ask the configuration controller
// to switch to one. At start-up the controller is probed, two identity
// texts are read (the first from the end of area 0 in the serial flash, the
// second from the NOR flash unless a flag byte beside the first says
// otherwise) and the firmware slot is fixed.
//
// Controller registers: 0x80000220 command word, 0x80000224 status (bit 31
// busy) and result (bits 0-28), 0x80000228 written 0 after a switch.
// Init and the text reads run once in cyg_user_start, before the tasks; the
// queries from any task afterwards.
#pragma once

#include <cstdint>

inline constexpr uint32_t OS_CFGCTL_COMMAND = 0x80000220;
inline constexpr uint32_t OS_CFGCTL_STATUS = 0x80000224;
inline constexpr uint32_t OS_CFGCTL_DONE = 0x80000228;
inline constexpr uint32_t OS_CFGCTL_BUSY = 0x80000000u;
inline constexpr uint32_t OS_CFGCTL_RESULT_MASK = 0x1FFFFFFF;

inline constexpr uint32_t OS_IMAGE_AREA_COUNT = 3;
inline constexpr uint32_t OS_IMAGE_AREA_BYTES = 0x80000;
inline constexpr uint32_t OS_IMAGE_TEXT_BYTES = 64;
// Where the texts lie: the flag byte and the first text near the end of
// area 0 of the serial flash, the second text in NOR flash region 5.
inline constexpr uint32_t OS_IMAGE_TEXT_FLAG_BACK = 257;  // before the end of area 0
inline constexpr uint32_t OS_IMAGE_TEXT_BACK = 246;
inline constexpr uint32_t OS_IMAGE_NOR_TEXT_REGION = 5;
inline constexpr uint32_t OS_IMAGE_NOR_TEXT_SECTOR = 0;
inline constexpr uint32_t OS_IMAGE_NOR_TEXT_OFFSET = 0x100A;

// The constant descriptor of the image areas.
struct OS_ImageAreaDescriptor {
    void (*probe)(void);
    void (*switch_to)(uint32_t index);
    uint32_t area_bytes;
    uint32_t offsets[OS_IMAGE_AREA_COUNT];
};

extern "C" {
// Start-up: selects the descriptor and probes the controller.
void OS_ImageAreasInit(void);
// Start-up: reads the two identity texts and fixes the firmware slot.
void OS_ImageAreasReadTexts(void);
uint32_t OS_GetImageAreaSize(void);
// The offset of area i (0..2); a larger i is a bounds trap.
uint32_t OS_GetImageAreaOffset(uint32_t i);
// The controller's probed result: 0 with a controller present.
uint32_t OS_GetControllerKind(void);
// Makes the controller switch to area i (nothing without a controller).
void OS_SwitchToImageArea(uint32_t i);

// The store areas of the serial flash, as fixed layout constants: the size
// of one area (0x80000) and the byte address of area i (0, 0x80000,
// 0x100000; a larger i is a bounds trap), the same layout as the image
// areas above; the 64 KiB sector at SYSERR_GetStoreBase() + SYSERR_GetStoreField(2) = 0x180000,
// right after the last area, holds the over-the-air programming's switch
// trial word and nothing else.
uint32_t SYSERR_GetStoreBase(void);
uint32_t SYSERR_GetStoreField(uint32_t i);

// State of the probe and the texts.
bool OS_IsControllerPresent(void);
uint32_t OS_GetControllerFlag(void);
// Identity text 0 (serial flash) or 1 (NOR flash; empty when the flag byte
// says it is not used); "Missing" when the flash holds no such text.
const char* OS_GetImageAreaText(uint32_t index);
// 1 when the flag byte in the serial flash was 1, 0 when it was erased.
uint32_t OS_GetImageAreaTextFlag(void);
}
