// Digit rows of table 0x4C (see the header).
#include "storage/db_digit_rows.h"

#include "storage/db_image.h"

namespace {
constexpr uint32_t kDigits = 0x014C03;
constexpr uint32_t kNone = 100;
constexpr uint32_t kMaxDigits = 32;
}  // namespace

extern "C" {

// Joins the row's bytes as decimal digits, most significant first: 1, 4, 6 gives 146. An unloaded
// database 1 or a missing or empty row gives 100.
uint32_t DB_GetDigitRowNumber(uint16_t row) {
    if (!DB_IsLoaded(1) || !DB_ParamExists(nullptr, kDigits, row)) return kNone;
    uint8_t digits[kMaxDigits] = {};
    const uint32_t n = DB_ReadBytes(nullptr, kDigits, row, kMaxDigits, 0, digits, 0);
    if (n == 0 || n > kMaxDigits) return kNone;
    uint32_t value = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Bytes are digit values, not ASCII characters; one above 9 rejects the whole row.
        if (digits[i] > 9) return kNone;
        value = value * 10 + digits[i];
    }
    return value;
}

}  // extern "C"
