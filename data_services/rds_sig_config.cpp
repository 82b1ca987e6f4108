// The data-signalling getters of configuration database 1 (see the header).
#include "data_services/rds_sig_config.h"

#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/syserr.h"

namespace {

// Rows are found by key in two steps: the entry's 0x011525 is matched against 0x014300 in the rows
// that 0x0143FF counts. The digit rows work the same way with the 0x011D00 and 0x011F00 values.
constexpr DB_ParamId kProfileKey = 0x011525;
constexpr DB_ParamId kProfileRows = 0x0143FF;
constexpr DB_ParamId kProfileRowKey = 0x014300;
constexpr DB_ParamId kLinkedRecord = 0x011522;
constexpr DB_ParamId kDigitRows = 0x011FFF;
constexpr DB_ParamId kDigitRowKey = 0x011F00;
constexpr DB_ParamId kDigitKey = 0x011D00;
constexpr uint32_t kFatalNoDatabase = 0;

// Every getter needs database 1, as the configuration getters themselves.
void RequireDb1() {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(kFatalNoDatabase, 1, SYSERR_HERE());
}

// A parameter of an entry; 0 when the parameter or the entry is absent.
uint32_t Read(DB_ParamId id, uint32_t entry) {
    // Callers cannot tell an absent value from a stored 0.
    return DB_ParamExists(nullptr, id, entry) ? DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0) : 0;
}

// The first matching row wins. A failed search also sets row 0, which is a valid row number, so
// callers must go by the returned bool.
bool FindRow(DB_ParamId rows, DB_ParamId key_field, uint32_t key, uint16_t* row) {
    const uint16_t count = DB_GetEntryCount(nullptr, rows);
    for (uint16_t r = 0; r < count; ++r) {
        if (Read(key_field, r) == key) {
            *row = r;
            return true;
        }
    }
    *row = 0;
    return false;
}

}  // namespace

extern "C" {

bool RDS_FindSignallingRow(uint16_t entry, uint16_t* row) {
    RequireDb1();
    const uint32_t key = Read(kProfileKey, entry);
    // Key 0 stands for no profile. Without this test it would match a row whose own key is absent,
    // since that reads as 0 too.
    if (key == 0) {
        *row = 0;
        return false;
    }
    return FindRow(kProfileRows, kProfileRowKey, key, row);
}

bool RDS_ReadFlag14303(uint16_t entry) {
    uint16_t row = 0;
    return RDS_FindSignallingRow(entry, &row) && Read(0x014303, row) != 0;
}

bool RDS_ReadFlag14306(uint16_t entry) {
    uint16_t row = 0;
    return RDS_FindSignallingRow(entry, &row) && Read(0x014306, row) != 0;
}

bool RDS_ProfileCheck14301(uint16_t entry) {
    uint16_t row = 0;
    if (!RDS_FindSignallingRow(entry, &row) || Read(0x014301, row) == 0) return false;
    // The profile row's 0x014302 is the entry number for 0x014803. A value of 749 passes and 750
    // fails; an absent one reads as 0 and passes.
    return Read(0x014803, Read(0x014302, row)) <= 749;
}

uint32_t RDS_ProfileMode14304(uint16_t entry) {
    uint16_t row = 0;
    // No profile row gives the same mode as a non-zero value.
    if (!RDS_FindSignallingRow(entry, &row)) return 2;
    return Read(0x014304, row) != 0 ? 2 : 1;
}

uint8_t RDS_ProfileValue14305(uint16_t entry) {
    uint16_t row = 0;
    return RDS_FindSignallingRow(entry, &row) ? static_cast<uint8_t>(Read(0x014305, row)) : 0;
}

// Kind 1 reads 0x011D12 and kind 2 0x014004 of the entry's linked record;
// kind 6 the entry's own 0x01154A; other kinds never.
bool RDS_ReadPermissionForType(uint16_t entry) {
    RequireDb1();
    const uint8_t kind = DB_GetEntryKind(entry);
    if (kind == 6) return Read(0x01154A, entry) != 0;
    if (kind != 1 && kind != 2) return false;
    const uint32_t linked = Read(kLinkedRecord, entry);
    return Read(kind == 1 ? 0x011D12 : 0x014004, linked) != 0;
}

uint32_t RDS_LinkedMode14005(uint16_t entry) {
    RequireDb1();
    if (DB_GetEntryKind(entry) != 2) return 1;
    // Just a stored 1 gives mode 2; an absent value and other values give 1.
    return Read(0x014005, Read(kLinkedRecord, entry)) == 1 ? 2 : 1;
}

bool RDS_ReadFlag11D13(uint16_t entry) {
    RequireDb1();
    return Read(0x011D13, entry) != 0;
}

uint32_t RDS_ChannelCheck10518(uint16_t entry) {
    RequireDb1();
    (void)Read(0x010518, entry);
    return 1;
}

char RDS_DigitChar(uint32_t code) {
    static constexpr char kChars[] = "0123456789ABCDEF-GVQX";
    // The terminator is not counted, so code 20 gives "X" and code 21 gives 0.
    return code < sizeof kChars - 1 ? kChars[code] : 0;
}

char RDS_ReadDigitField(uint32_t field, uint16_t key, char fallback) {
    RequireDb1();
    uint16_t row = 0;
    // The fallback covers a missing row. A row that lacks the field reads as code 0 and gives "0".
    if (!FindRow(kDigitRows, kDigitRowKey, Read(kDigitKey, key), &row)) return fallback;
    return RDS_DigitChar(Read(field, row));
}

char RDS_EntryDigitChar(uint16_t entry) {
    RequireDb1();
    // Kinds other than 1 have no digit and return 0, not the fallback "A".
    if (DB_GetEntryKind(entry) != 1) return 0;
    return RDS_ReadDigitField(0x011F02, static_cast<uint16_t>(Read(kLinkedRecord, entry)), 'A');
}

}  // extern "C"
