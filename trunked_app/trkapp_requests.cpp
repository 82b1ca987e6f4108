// Requests to the bound protocol provider: the helpers of the text coding,
// the flags conversion and the digits of the dialling code.
#include "trunked_app/trkapp_requests.h"

#include <algorithm>
#include <cstring>

#include "system/syserr.h"

namespace {

constexpr uint8_t kSpace = 0x20;
constexpr uint32_t kCodingSeven = 3;
constexpr uint32_t kCodingEight = 4;
constexpr uint32_t kCodingSixteen = 5;
constexpr uint32_t kMaxLimit = 255;

}  // namespace

extern "C" {

uint16_t TRKAPP_ConvertRequestFlags(uint16_t flags) {
    uint16_t out = 0;
    switch (flags & 0x000E) {
        case 8: out = 0x2000; break;
        case 2: out = 1; break;
        case 4: out = 2; break;
        case 6: out = 3; break;
        default: break;
    }
    if ((flags & 0x0020) != 0) out |= (flags & 0x0010) != 0 ? 0x0140 : 0x0040;
    out |= flags & 0x0080;
    if ((flags & 0x0100) != 0) out |= 0x0400;
    return out;
}

uint32_t TRKAPP_TextCharacterLimit(uint8_t hasTextService, uint8_t textSizeUnit, uint32_t maxTextSize,
                                   uint32_t codingIndex) {
    if (hasTextService == 0) return 0;
    uint32_t limit = 0;
    if (textSizeUnit == 1) {
        limit = maxTextSize;
    } else if (textSizeUnit == 0) {
        static constexpr uint32_t kBitsPerCharacter[] = {7, 8, 16};
        if (codingIndex > 2) return 0;
        limit = maxTextSize / kBitsPerCharacter[codingIndex];
    }
    // A count of characters, never more than a byte holds (a larger limit
    // is held at the largest count rather than wrapped to a small one).
    return std::min(limit, kMaxLimit);
}

uint32_t TRKAPP_TextCodingOf(uint32_t codingIndex) {
    switch (codingIndex) {
        case 0: return kCodingSeven;
        case 1: return kCodingEight;
        case 2: return kCodingSixteen;
        default: return 0;
    }
}

uint32_t TRKAPP_EncodeText(const uint8_t* text, uint32_t characters, uint32_t coding, uint8_t* area) {
    std::memset(area, 0, TRKAPP_TEXT_DATA_SIZE);
    // Characters beyond what the area holds are cut: 176 for the 7- and
    // 8-bit codings, 88 for the 16-bit one.
    if (coding == kCodingSixteen) {
        const uint32_t n = std::min(characters, TRKAPP_TEXT_DATA_SIZE / 2);
        for (uint32_t i = 0; i < n; ++i) {
            area[2 * i] = 0;
            area[2 * i + 1] = text[i];
        }
        return 2 * n;
    }
    const uint32_t n = std::min(characters, TRKAPP_TEXT_DATA_SIZE);
    if (coding == kCodingSeven) {
        for (uint32_t i = 0; i < n; ++i) area[i] = (text[i] & 0x80) != 0 ? kSpace : text[i];
        return n;
    }
    if (coding == kCodingEight) {
        std::memcpy(area, text, n);
        return n;
    }
    return 0;
}

uint32_t TRKAPP_DigitsFromU16(uint16_t value, uint8_t* end) { return TRKAPP_DigitsFromU32(value, end); }

uint32_t TRKAPP_DigitsFromU32(uint32_t value, uint8_t* end) {
    uint32_t count = 0;
    while (value != 0) {
        *--end = static_cast<uint8_t>(value % 10);
        value /= 10;
        ++count;
    }
    return count;
}

void TRKAPP_FormatU16(uint16_t value, char* buffer) {
    // Values below 10000: at most four characters and the terminator.
    uint8_t digits[5];
    const uint32_t count = TRKAPP_DigitsFromU32(value % 10000u, digits + sizeof digits);
    if (count == 0) {
        buffer[0] = '0';
        buffer[1] = '\0';
        return;
    }
    for (uint32_t i = 0; i < count; ++i) buffer[i] = static_cast<char>('0' + digits[sizeof digits - count + i]);
    buffer[count] = '\0';
}

uint16_t TRKAPP_DigitsToU16(const uint8_t* digits, uint32_t count) {
    return static_cast<uint16_t>(TRKAPP_DigitsToU32(digits, count));
}

uint32_t TRKAPP_DigitsToU32(const uint8_t* digits, uint32_t count) {
    if (count == 0) SYSERR_Fatal(0, 0, SYSERR_HERE());
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) value = value * 10 + digits[i];
    return value;
}

void TRKAPP_RequestsResetForTest(void) {}

}  // extern "C"
