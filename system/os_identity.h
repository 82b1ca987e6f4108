// Board identity and firmware version records, and small helpers that live
// with them.
//
// The board code text, the radio serial number, the identity text and the
// Bluetooth device address come from the factory identity block (the
// settings store sets them at start-up). The 64-bit one-time-programmable
// value lives in the NOR flash's user protection area. The firmware name and
// version are read at start-up from the header of the running firmware copy
// in the serial flash. The board code text, the firmware text and the
// firmware name are also the identity texts of the crash record.
// Set at start-up (cyg_user_start, the "DATABASE task" init); read from any
// task afterwards. Nothing is locked.
#pragma once

#include <cstdint>

// Sizes of the records (terminator included).
inline constexpr uint32_t OS_BOARD_CODE_BYTES = 32;
inline constexpr uint32_t OS_IDENTITY_TEXT_BYTES = 9;
inline constexpr uint32_t OS_BLUETOOTH_ADDRESS_BYTES = 6;
inline constexpr uint32_t OS_FIRMWARE_TEXT_BYTES = 32;

// Character positions in the board code: the band code is characters 7 and
// 8, the variant number starts at 9 and the kind number at 12.
inline constexpr uint32_t OS_BOARD_BAND_POS = 7;
inline constexpr uint32_t OS_BOARD_VARIANT_POS = 9;
inline constexpr uint32_t OS_BOARD_KIND_POS = 12;

// The firmware header at the start of each firmware copy in the serial flash.
inline constexpr uint32_t OS_BOARD_CONTROL_REGISTER = 0x80000198;
inline constexpr uint32_t OS_BOOT_BANK_BIT = 0x8000;
inline constexpr uint32_t OS_FIRMWARE_HEADER_BANK_SET = 0xAC0000;
inline constexpr uint32_t OS_FIRMWARE_HEADER_BANK_CLEAR = 0x580000;
inline constexpr uint32_t OS_FIRMWARE_HEADER_BYTES = 44;
inline constexpr uint32_t OS_FIRMWARE_HEADER_MAGIC0 = 0x2A2F6942;  // "*/iB"
inline constexpr uint32_t OS_FIRMWARE_HEADER_MAGIC1 = 0x6262456C;  // "bbEl"
inline constexpr uint32_t OS_FIRMWARE_HEADER_MAGIC2 = 0x2F2A;      // "/*", bytes 8 and 9

// The one-time-programmable value: 8 bytes at offset 8 of the user area.
inline constexpr uint32_t OS_OTP_VALUE_OFFSET = 8;
inline constexpr uint32_t OS_OTP_VALUE_BYTES = 8;

// Kinds of firmware version numbering.
inline constexpr uint32_t OS_FW_VERSION_RELEASE = 0;       // major.minor.patch.build, major < 100
inline constexpr uint32_t OS_FW_VERSION_THREE_NUMBER = 1;  // major.patch.build, major >= 100
inline constexpr uint32_t OS_FW_VERSION_NOT_NUMERIC = 2;

struct OS_FirmwareVersion {
    uint32_t kind;
    uint32_t major;
    uint32_t minor;
    uint32_t patch;
    uint32_t build;
};
static_assert(sizeof(OS_FirmwareVersion) == 20);

extern "C" {
// ---------------------------------------------------------------- board
// The board code text ("QXDB4" until the factory block supplies one).
const char* OS_GetBoardInfo(void);
// Stores at most 31 characters of text as the board code.
void OS_SetBoardCode(const char* text);
// (character 7 << 8) + character 8 of the board code; characters beyond the
// end of the text count as 0.
uint32_t OS_GetBoardBandCode(void);
// The decimal number at character 9 / 12 of the board code (0 when there is
// none).
uint32_t OS_GetBoardVariantNumber(void);
uint32_t OS_GetBoardKindNumber(void);

uint32_t OS_GetFactorySerial(void);
void OS_SetFactorySerial(uint32_t value);
// Copies the identity text into buffer (OS_IDENTITY_TEXT_BYTES); true when
// it is not empty.
bool OS_GetIdentityText(char* buffer);
// Stores at most 8 characters of text.
void OS_SetIdentityText(const char* text);
void OS_GetBluetoothAddress(uint8_t* buffer);
void OS_SetBluetoothAddress(const uint8_t* bytes);

// ---------------------------------------------------------------- OTP value
bool OS_IsOtpLocked(void);
// The 64-bit value; 0 when the read is refused.
uint64_t OS_ReadOtpValue(void);
// Programs the value high:low; true when the flash took it.
bool OS_WriteOtpValue(uint32_t high, uint32_t low);
bool OS_LockOtp(void);

// ---------------------------------------------------------------- firmware
// name := name (at most 31 characters); firmware text := name "_" version
// (at most 31 characters); the version part is what follows the "_".
void OS_SetFirmwareVersion(const char* name, const char* version);
const char* OS_GetFirmwareText(void);
const char* OS_GetFirmwareVersionPart(void);
const char* OS_GetFirmwareName(void);
// Parses the version part into out; true when it held a build number.
bool OS_ParseFirmwareVersion(OS_FirmwareVersion* out);
// Reads the header of the running firmware copy from the serial flash and,
// when it is valid, takes the name and version from it. Start-up step.
void OS_ReadFirmwareHeader(void);
// The firmware slot the board started from: 1 or 2.
uint32_t OS_GetFirmwareSlot(void);
// Fixes the firmware slot (the image-area set-up does, from the
// configuration controller's answer); without it, or after slot 0, the slot
// is fixed from the boot bank bit of the board control register when the
// firmware header is read or the slot is first asked for.
void OS_SetFirmwareSlot(uint32_t slot);

// ---------------------------------------------------------------- helpers
// Returns 0: a default function pointer.
uint32_t OS_ReturnZero(void);
// The reset letter from the boot loader, normalised: 'H', 'S', 'm', 'n' and
// 'q' are kept, any other character becomes 'H'.
uint32_t OS_FilterResetLetter(uint32_t letter);
// Re-reads the board type and the two identity texts into the local node's
// entry of the node table (os_msg.h; the other entries stay); run once after
// the serial ports are bound, in the "PERS task".
void OS_RefreshNodeData(void);
}
