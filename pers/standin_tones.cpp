// Stand-in until the PERS task's tone-sequence services are built.
#include "pers/standin_tones.h"

#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kGap = 16, kEnd = 21, kMaxDigits = 12;
bool g_permit = true;

uint32_t ReadList(uint32_t id, uint32_t entry, uint32_t* out, uint32_t max) {
    if (!DB_IsLoaded(1) || entry >= DB_GetEntryCount(nullptr, id)) return 0;
    return DB_ReadArray(nullptr, id, entry, max, 3, out, 0);
}

}  // namespace

extern "C" {

void PERS_TonePauseRun(uint32_t number, uint32_t* digits, uint32_t kind) {
    if (kind != 1 && kind != 3 && kind != 5 && kind != 7) SYSERR_Fatal(0, kind, SYSERR_HERE());
    uint32_t n = 0;
    ReadList(0x013102 + kind, number, &n, 1);
    if (n > kMaxDigits) n = kMaxDigits;  // a segment holds 12 codes
    for (uint32_t i = 0; i < n; ++i) digits[i] = kGap;
    digits[n] = kEnd;
}

uint32_t PERS_ToneIdentityDigits(uint32_t number, uint32_t* digits, uint32_t kind) {
    uint32_t n = 0;
    if (kind == 8) {
        n = ReadList(0x01310A, number, digits, kMaxDigits);
    } else {
        // A link into the digit lists (0x011E02); 0 is none.
        const uint32_t id = kind == 0 ? 0x014C00 : kind == 9 ? 0x014C02 : 0x014C01;
        uint8_t codes[DB_DIGIT_ARRAY_MAX + 1] = {};
        if (DB_IsLoaded(1) && number < DB_GetEntryCount(nullptr, id)) {
            n = DB_ReadDigitArray(number, id, codes, DB_DIGIT_ARRAY_MAX);
        }
        if (n > kMaxDigits) n = kMaxDigits;
        for (uint32_t i = 0; i < n; ++i) digits[i] = codes[i];
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (digits[i] > 20) n = i;  // not a digit code: the list ends there
    }
    digits[n] = kEnd;
    return n;
}

uint8_t PERS_ToneIdentityLength(uint16_t system) {
    if (system == 0xFFFF) {
        SYSERR_Report(383, SYSERR_HERE(), system, 0);
        return 0;
    }
    uint32_t codes[64] = {};
    const uint32_t n = ReadList(0x011D01, system, codes, 64);
    uint32_t digits = 0;
    for (uint32_t i = 0; i < n; ++i) digits += codes[i] != 3 ? 1 : 0;
    return static_cast<uint8_t>(digits & 0x0F);
}

bool PERS_FindAllOccurrences(const uint8_t* pattern, uint32_t m, const uint8_t* text, uint32_t n,
                             PERS_Occurrences* result) {
    result->count = 0;
    if (m == 0 || m > PERS_SHAPE_MAX || m > n) return false;
    // Boyer-Moore with the bad-mark and the good-suffix shifts; after a
    // full match the shift is the pattern's period, so overlapping
    // occurrences are found too.
    int32_t last[256];
    for (int32_t& v : last) v = -1;
    for (uint32_t i = 0; i < m; ++i) last[pattern[i]] = static_cast<int32_t>(i);
    uint32_t suffix[PERS_SHAPE_MAX + 1], shift[PERS_SHAPE_MAX + 1];
    for (uint32_t& v : shift) v = 0;
    uint32_t i = m, j = m + 1;
    suffix[i] = j;
    while (i > 0) {
        while (j <= m && pattern[i - 1] != pattern[j - 1]) {
            if (shift[j] == 0) shift[j] = j - i;
            j = suffix[j];
        }
        --i;
        --j;
        suffix[i] = j;
    }
    j = suffix[0];
    for (i = 0; i <= m; ++i) {
        if (shift[i] == 0) shift[i] = j;
        if (i == j) j = suffix[j];
    }
    uint32_t s = 0;
    while (s + m <= n) {
        int32_t k = static_cast<int32_t>(m) - 1;
        while (k >= 0 && pattern[k] == text[s + static_cast<uint32_t>(k)]) --k;
        if (k < 0) {
            if (result->count < PERS_OCCURRENCES_MAX) result->offsets[result->count++] = s;
            s += shift[0];
        } else {
            const int32_t bad = k - last[text[s + static_cast<uint32_t>(k)]];
            const uint32_t good = shift[k + 1];
            s += bad > static_cast<int32_t>(good) ? static_cast<uint32_t>(bad) : good;
        }
    }
    return result->count != 0;
}

bool PERS_ToneReportPermit(void) { return g_permit; }
void PERS_SetToneReportPermitForTest(bool permit) { g_permit = permit; }

}  // extern "C"
