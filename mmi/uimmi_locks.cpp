// User setting locks and small record utilities.
#include "gui/gui_format.h"
#include "mmi/uimmi_locks.h"

#include <cstdio>
#include <cstring>

#include "mmi/uimmi_records.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_view.h"
#include "mmi_screens/uitext_lookup.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/syserr.h"
#include "gui/gui_popup.h"

namespace {

// Answers whether one of four user settings is locked, and holds small helpers for radio records,
// stored bytes and IPv4 text. Lock queries go through Answer, which fills g_locks from database 2
// once and then serves them from memory. g_loaded guards that cache, so a query made before the
// database is loaded gives the caller's fallback and the next one tries again. The address helpers
// work on radio record data and share one dotted formatter.
constexpr uint32_t kUiDb = 2;
constexpr DB_ParamId kLockRowCount = DB_MakeId(kUiDb, 0xF8, 0xFF);
constexpr DB_ParamId kLockValue = DB_MakeId(kUiDb, 0xF8, 0x01);
constexpr uint32_t kErrBadSetting = 1315;
// Rows 1..4 belong to settings 2, 0, 1 and 3; row 0 and rows above 4 are
// not locks.
constexpr int kSettingOfRow[] = {-1, 2, 0, 1, 3};
constexpr uint32_t kTextChoiceOn = 796;
constexpr uint32_t kTextChoiceOff = 797;
constexpr uint32_t kTextMode2Active = 437;
constexpr uint32_t kTextMode2Idle = 386;
constexpr uint32_t kTextNumberedName = 385;
constexpr uint32_t kNumberedFormatChars = 28;
constexpr uint32_t kErrIpNoRecord = 79;

struct Lock {
    // The database load gives both fields the same value; only the test setter can make them
    // differ.
    uint32_t mode;
    uint32_t alt;
};

Lock g_locks[UIMMI_LOCK_SETTINGS];
uint8_t g_loaded = 0;

void ResetLocks() {
    // Zero-filled locks would mean forced on, since that constant is 0, so the entries are set to
    // the user value first.
    for (Lock& l : g_locks) l = Lock{UIMMI_LOCK_USER, UIMMI_LOCK_USER};
    g_loaded = 0;
}

[[maybe_unused]] const bool g_reset = (ResetLocks(), true);

// Database 0 forces the setting off, 1 forces it on, anything else leaves it
// to the user.
uint32_t LockModeOf(uint32_t value) {
    // The constants are numbered the other way round: a database 0 is kept as 1 (forced off) and a
    // database 1 as 0 (forced on), so a raw value must not go into g_locks.
    if (value == 0) return UIMMI_LOCK_FORCED_OFF;
    if (value == 1) return UIMMI_LOCK_FORCED_ON;
    return UIMMI_LOCK_USER;
}

uint32_t Answer(uint32_t setting, uint32_t fallback, bool alt) {
    if (setting >= UIMMI_LOCK_SETTINGS) SYSERR_Fatal(kErrBadSetting, setting, SYSERR_HERE());
    if (g_loaded == 0 && !UIMMI_LoadSettingLocks()) return fallback;
    return alt ? g_locks[setting].alt : g_locks[setting].mode;
}

UIMMI_RadioData* CurrentData() {
    UIMMI_RadioRecord* r = UIMMI_GetRadioRecord(UIMMI_GetCurrentRecordIndex());
    return r == nullptr ? nullptr : r->data;
}

}  // namespace

extern "C" {

bool UIMMI_LoadSettingLocks(void) {
    if (!DB_IsLoaded(kUiDb)) return false;
    const uint32_t rows = DB_GetEntryCount(nullptr, kLockRowCount);
    // Both bounds matter: a short table leaves the remaining locks as they were, and a longer one
    // is cut after row 4. Starting at 1 keeps the -1 of row 0 from being used as an index.
    for (uint32_t row = 1; row < rows && row < sizeof kSettingOfRow / sizeof kSettingOfRow[0]; ++row) {
        const uint32_t mode = LockModeOf(DB_ReadParam(nullptr, kLockValue, row, 0, 8, 0, 0));
        Lock& l = g_locks[kSettingOfRow[row]];
        l.mode = l.alt = mode;
    }
    g_loaded = 1;
    return true;
}

uint32_t UIMMI_GetSettingLock(uint32_t setting, uint32_t fallback) { return Answer(setting, fallback, false); }
uint32_t UIMMI_GetSettingLockAlt(uint32_t setting, uint32_t fallback) { return Answer(setting, fallback, true); }

uint32_t UIMMI_WriteSettingByte(uint32_t item, uint8_t value) {
    // The item number comes back whether or not the transaction could begin, so it does not tell
    // that the byte was stored.
    if (!NV_Begin()) return item;
    NV_WriteItem(item, &value, 1);
    NV_Commit(nullptr);
    return item;
}

uint8_t UIMMI_ReadSettingByte(uint32_t item, uint8_t fallback) {
    uint8_t value = fallback;
    if (!NV_ReadItem(item, &value, 1)) return fallback;
    return value;
}

void UIMMI_RequestPers1D41One(void) { UIMMI_RequestPers1D41(1); }
void UIMMI_RequestPers1D41Two(void) { UIMMI_RequestPers1D41(2); }

uint8_t UIMMI_GetCurSelectByte(void) {
    const UIMMI_RadioData* d = CurrentData();
    return d == nullptr ? 0 : d->selectByte;
}

uint32_t UIMMI_ApplySelectChoice(uint32_t kind, uint8_t flag, uint8_t index) {
    // Only kinds 1 and 2 with a zero flag act; the kind is returned unchanged either way.
    if (flag != 0) return kind;
    if (kind == 1) {
        UIMMI_SetSelectByte(index, 1);
        GUI_PopupText(kTextChoiceOn);
    } else if (kind == 2) {
        UIMMI_SetSelectByte(index, 0);
        GUI_PopupText(kTextChoiceOff);
    }
    return kind;
}

uint32_t UIMMI_FormatDottedQuad(uint32_t address, char* out) {
    std::snprintf(out, UIMMI_DOTTED_QUAD_SIZE, "%d%c%d%c%d%c%d%c", static_cast<int>(address >> 24), '.',
                  static_cast<int>((address >> 16) & 0xFF), '.', static_cast<int>((address >> 8) & 0xFF), '.',
                  static_cast<int>(address & 0xFF), ' ');
    return address;
}

void UIMMI_SetIpAddress(uint32_t which, uint8_t index, uint32_t value) {
    if (which == 0) UIMMI_SetIpAddressA(index, value);
    if (which == 1) UIMMI_SetIpAddressB(index, value);
}

void UIMMI_FormatIpAddressA(char* out) {
    const UIMMI_RadioData* d = CurrentData();
    UIMMI_FormatDottedQuad(d == nullptr ? 0 : d->ipAddressA, out);
}

void UIMMI_FormatIpAddressB(char* out) {
    const UIMMI_RadioData* d = CurrentData();
    UIMMI_FormatDottedQuad(d == nullptr ? 0 : d->ipAddressB, out);
}

void UIMMI_HandleIpAddress(const OS_Message* msg) {
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    uint8_t index = UIMMI_NO_RECORD_INDEX;
    if (!UIMMI_FindRecordByNode(b[10], &index)) {
        SYSERR_Report(kErrIpNoRecord, SYSERR_HERE(), b[10], msg->number);
        return;
    }
    // The address ends at byte 23, hence the minimum of 24.
    if (msg->length < 24) return;
    const uint32_t kind = be::Get32(b + 12);
    if (kind > 2) return;
    // Kind 0 stores address 0 whatever bytes 20 to 23 hold. The word at 16 then picks address A
    // (0) or B (1); another value stores nothing.
    const uint32_t address = kind == 0 ? 0 : be::Get32(b + 20);
    UIMMI_SetIpAddress(be::Get32(b + 16), index, address);
}

char* UILIST_FormatNumberedName(char* buffer, uint32_t size, uint32_t number) {
    if (buffer == nullptr || size == 0) return buffer;
    char format[kNumberedFormatChars + 1];
    UIMMI_GetText(kTextNumberedName, format, sizeof format);
    // the format comes from the database: only its value conversion takes
    // the number, anything else is printed as it stands
    GUI_FormatValue(buffer, size, format, static_cast<int32_t>(number));
    return buffer;
}

uint8_t UIMMI_GetMode2Status(uint8_t index, char* text, char* second, uint32_t size, uint8_t withName) {
    (void)second;
    (void)withName;
    // An answer of 0 leaves text untouched, so it holds a status only after a 1.
    if (UIMMI_GetRadioRecordCount() == 0 || !UIMMI_IsRecordValid(index)) return 0;
    if (UIMMI_GetRecordActivityState(index) != 2) return 0;
    UIMMI_GetText(UIMMI_GetC82Word(index) != 0 ? kTextMode2Active : kTextMode2Idle, text, size);
    return 1;
}

void UIMMI_SetSettingLockForTest(uint32_t setting, uint8_t lock, uint8_t alt_lock) {
    if (setting >= UIMMI_LOCK_SETTINGS) return;
    g_locks[setting] = Lock{lock, alt_lock};
    // Marked as loaded so that the next query does not read the database over the test values.
    g_loaded = 1;
}

void UIMMI_LocksResetForTest(void) { ResetLocks(); }

}  // extern "C"
