#include "system/os_identity.h"

#include <array>
#include <cstdint>

#include "hal/hal_io.h"
#include "storage/flash.h"
#include "storage/sflash.h"
#include "system/os_crash.h"
#include "system/util_text.h"

namespace {

// Board code, serial number, identity text and Bluetooth address.
char g_board_code[OS_BOARD_CODE_BYTES] = "QXDB4";
uint32_t g_serial = 0;
char g_identity[OS_IDENTITY_TEXT_BYTES] = "";
std::array<uint8_t, OS_BLUETOOTH_ADDRESS_BYTES> g_bt_address{};

// Firmware name, firmware text (name "_" version) and where the version part
// starts inside the text.
char g_fw_name[OS_FIRMWARE_TEXT_BYTES] = "Q";
char g_fw_text[OS_FIRMWARE_TEXT_BYTES] = "QUnknown";
// Until a header is read the version part is "Unknown", just after the "Q".
uint32_t g_fw_version_at = 1;

// 0 until fixed at start-up, then 1 or 2.
uint32_t g_fw_slot = 0;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of the decimal digits at text (0 when there are none).
uint32_t DecimalAt(const char* text) {
    uint32_t v = 0;
    for (; IsDigit(*text); ++text) v = v * 10 + static_cast<uint32_t>(*text - '0');
    return v;
}

uint32_t BoardCodeLength() {
    uint32_t n = 0;
    while (n < OS_BOARD_CODE_BYTES && g_board_code[n] != '\0') ++n;
    return n;
}

uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The crash record names the board and the firmware with these texts.
void PublishIdentityTexts() { SYSERR_SetIdentityTexts(g_board_code, g_fw_text, g_fw_name); }

// Splits a text at '.': each call returns the next field (terminated in
// place), or null once the text is used up.
class FieldReader {
public:
    explicit FieldReader(char* text) : rest_(text) {}
    char* Next() {
        char* field = rest_;
        if (field == nullptr) return nullptr;
        char* p = field;
        while (*p != '\0' && *p != '.') ++p;
        rest_ = (*p == '.') ? p + 1 : nullptr;
        *p = '\0';
        return field;
    }
    // What is left after the fields read so far (null when nothing).
    char* Rest() const { return rest_; }

private:
    char* rest_;
};

uint32_t FieldValue(const char* field) { return field != nullptr ? DecimalAt(field) : 0; }

}  // namespace

// ---------------------------------------------------------------- board

extern "C" const char* OS_GetBoardInfo(void) { return g_board_code; }

extern "C" void OS_SetBoardCode(const char* text) {
    // The whole buffer is rewritten so that no character of an earlier,
    // longer code stays behind the terminator.
    uint32_t n = 0;
    for (; n < OS_BOARD_CODE_BYTES - 1 && text[n] != '\0'; ++n) g_board_code[n] = text[n];
    for (; n < OS_BOARD_CODE_BYTES; ++n) g_board_code[n] = '\0';
    PublishIdentityTexts();
}

extern "C" uint32_t OS_GetBoardBandCode(void) {
    const uint32_t length = BoardCodeLength();
    const auto at = [length](uint32_t i) -> uint32_t {
        return i < length ? static_cast<uint8_t>(g_board_code[i]) : 0;
    };
    return (at(OS_BOARD_BAND_POS) << 8) + at(OS_BOARD_BAND_POS + 1);
}

extern "C" uint32_t OS_GetBoardVariantNumber(void) {
    return BoardCodeLength() > OS_BOARD_VARIANT_POS ? DecimalAt(g_board_code + OS_BOARD_VARIANT_POS) : 0;
}

extern "C" uint32_t OS_GetBoardKindNumber(void) {
    return BoardCodeLength() > OS_BOARD_KIND_POS ? DecimalAt(g_board_code + OS_BOARD_KIND_POS) : 0;
}

extern "C" uint32_t OS_GetFactorySerial(void) { return g_serial; }

extern "C" void OS_SetFactorySerial(uint32_t value) { g_serial = value; }

extern "C" bool OS_GetIdentityText(char* buffer) {
    UTIL_StrCopyBounded(buffer, g_identity, OS_IDENTITY_TEXT_BYTES);
    return g_identity[0] != '\0';
}

extern "C" void OS_SetIdentityText(const char* text) {
    UTIL_StrCopyBounded(g_identity, text, OS_IDENTITY_TEXT_BYTES);
}

extern "C" void OS_GetBluetoothAddress(uint8_t* buffer) {
    UTIL_CopyBytes(buffer, g_bt_address.data(), OS_BLUETOOTH_ADDRESS_BYTES);
}

extern "C" void OS_SetBluetoothAddress(const uint8_t* bytes) {
    UTIL_CopyBytes(g_bt_address.data(), bytes, OS_BLUETOOTH_ADDRESS_BYTES);
}

// ---------------------------------------------------------------- OTP value
// The value is stored as its low 32 bits then its high 32 bits, each half
// low 16 bits first; the flash takes each 16-bit word high byte first.

extern "C" bool OS_IsOtpLocked(void) { return FLASH_OtpIsLocked(OS_OTP_VALUE_OFFSET, OS_OTP_VALUE_BYTES); }

extern "C" uint64_t OS_ReadOtpValue(void) {
    std::array<uint8_t, OS_OTP_VALUE_BYTES> b{};
    if (!FLASH_OtpRead(OS_OTP_VALUE_OFFSET, OS_OTP_VALUE_BYTES, b.data())) return 0;
    uint16_t words[4];
    UTIL_BytesToU16BE(b.data(), words, OS_OTP_VALUE_BYTES);
    const uint32_t low = static_cast<uint32_t>(words[1]) << 16 | words[0];
    const uint32_t high = static_cast<uint32_t>(words[3]) << 16 | words[2];
    return static_cast<uint64_t>(high) << 32 | low;
}

extern "C" bool OS_WriteOtpValue(uint32_t high, uint32_t low) {
    const uint16_t words[4] = {static_cast<uint16_t>(low), static_cast<uint16_t>(low >> 16),
                               static_cast<uint16_t>(high), static_cast<uint16_t>(high >> 16)};
    std::array<uint8_t, OS_OTP_VALUE_BYTES> b{};
    UTIL_U16ToBytesBE(words, b.data(), OS_OTP_VALUE_BYTES);
    return FLASH_OtpWrite(OS_OTP_VALUE_OFFSET, OS_OTP_VALUE_BYTES, b.data());
}

extern "C" bool OS_LockOtp(void) { return FLASH_OtpLock(); }

// ---------------------------------------------------------------- firmware

extern "C" void OS_SetFirmwareVersion(const char* name, const char* version) {
    const uint32_t name_length = UTIL_StrCopyBounded(g_fw_name, name, OS_FIRMWARE_TEXT_BYTES);
    UTIL_StrCopyBounded(g_fw_text, name, OS_FIRMWARE_TEXT_BYTES);
    UTIL_StrCatBounded(g_fw_text, "_", OS_FIRMWARE_TEXT_BYTES);
    UTIL_StrCatBounded(g_fw_text, version, OS_FIRMWARE_TEXT_BYTES);
    // With a name of 31 characters or more neither the "_" nor the version
    // fit: the version part is then the empty end of the text, never a
    // place beyond it.
    uint32_t text_length = 0;
    while (g_fw_text[text_length] != '\0') ++text_length;
    const uint32_t after_name = name_length + 1;
    g_fw_version_at = after_name < text_length ? after_name : text_length;
    PublishIdentityTexts();
}

extern "C" const char* OS_GetFirmwareText(void) { return g_fw_text; }

extern "C" const char* OS_GetFirmwareVersionPart(void) { return g_fw_text + g_fw_version_at; }

extern "C" const char* OS_GetFirmwareName(void) { return g_fw_name; }

extern "C" bool OS_ParseFirmwareVersion(OS_FirmwareVersion* out) {
    *out = OS_FirmwareVersion{};
    char copy[OS_FIRMWARE_TEXT_BYTES];
    UTIL_StrCopyBounded(copy, OS_GetFirmwareVersionPart(), sizeof copy);
    if (copy[0] == '\0') return false;  // no first field

    FieldReader fields(copy);
    const char* first = fields.Next();
    if (!IsDigit(first[0])) {
        out->kind = OS_FW_VERSION_NOT_NUMERIC;
    } else {
        out->major = DecimalAt(first);
        if (out->major < 100) {
            out->kind = OS_FW_VERSION_RELEASE;
            out->minor = FieldValue(fields.Next());
            out->patch = FieldValue(fields.Next());
        } else {
            out->kind = OS_FW_VERSION_THREE_NUMBER;
            out->minor = 0;
            out->patch = FieldValue(fields.Next());
        }
    }
    const char* build = fields.Rest();
    if (build == nullptr || build[0] == '\0') return false;
    if (build[0] == '_') ++build;
    out->build = DecimalAt(build);
    return true;
}

extern "C" void OS_ReadFirmwareHeader(void) {
    const bool bank = (HAL_Read32(OS_BOARD_CONTROL_REGISTER) & OS_BOOT_BANK_BIT) != 0;
    if (g_fw_slot == 0) g_fw_slot = bank ? 2 : 1;

    // One byte more than the header, always 0, so that the version text ends
    // inside the buffer whatever the flash holds.
    std::array<uint8_t, OS_FIRMWARE_HEADER_BYTES + 1> h{};
    FLASH_SerialFlashRead(bank ? OS_FIRMWARE_HEADER_BANK_SET : OS_FIRMWARE_HEADER_BANK_CLEAR, h.data(),
                          OS_FIRMWARE_HEADER_BYTES);
    if (Be32(&h[0]) != OS_FIRMWARE_HEADER_MAGIC0 || Be32(&h[4]) != OS_FIRMWARE_HEADER_MAGIC1 ||
        (Be32(&h[8]) >> 16) != OS_FIRMWARE_HEADER_MAGIC2) {
        return;
    }
    bool terminated = false;
    for (uint32_t i = 10; i < OS_FIRMWARE_HEADER_BYTES; ++i) terminated = terminated || h[i] == 0;
    if (!terminated) return;
    h[19] = 0;  // the name is bytes 10..18, the version bytes 20..43
    OS_SetFirmwareVersion(reinterpret_cast<const char*>(&h[10]), reinterpret_cast<const char*>(&h[20]));
}

extern "C" uint32_t OS_GetFirmwareSlot(void) {
    if (g_fw_slot == 0) {
        g_fw_slot = (HAL_Read32(OS_BOARD_CONTROL_REGISTER) & OS_BOOT_BANK_BIT) != 0 ? 2 : 1;
    }
    return g_fw_slot;
}

extern "C" void OS_SetFirmwareSlot(uint32_t slot) { g_fw_slot = slot; }

// ---------------------------------------------------------------- helpers

extern "C" uint32_t OS_ReturnZero(void) { return 0; }

extern "C" uint32_t OS_FilterResetLetter(uint32_t letter) {
    switch (letter) {
        case 'H':
        case 'S':
        case 'm':
        case 'n':
        case 'q':
            return letter;
        default:
            return 'H';
    }
}
