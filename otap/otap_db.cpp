// Over-the-air programming: the database-use state word in NOR flash.
#include "otap/otap_db.h"

#include "storage/flash.h"
#include "system/syserr.h"

namespace {

// A multiple of the 4-byte record size, so no record straddles two reads and the inner loop stays
// inside the chunk.
constexpr uint32_t kChunk = 256;

uint32_t SectorBytes() { return 1u << FLASH_GetRegionSectorShift(OTAP_STATE_REGION); }

struct Scan {
    bool found;         // a valid record exists
    uint16_t value;     // the last valid record's value
    bool has_free;      // a blank slot exists
    // Set by the scan only when has_free is true; the writer supplies 0 itself after an erase.
    uint32_t free_at;   // the first blank slot
};

// Walks the record log up to the first blank slot.
Scan ScanLog() {
    Scan s{false, 0, false, 0};
    const uint32_t bytes = SectorBytes();
    uint8_t chunk[kChunk];
    for (uint32_t base = 0; base < bytes; base += kChunk) {
        if (!FLASH_ReadRegion(OTAP_STATE_REGION, OTAP_STATE_SECTOR, base, kChunk, chunk)) {
            SYSERR_Fatal(0, base, SYSERR_HERE());
        }
        for (uint32_t k = 0; k < kChunk; k += OTAP_STATE_RECORD_BYTES) {
            const auto value = static_cast<uint16_t>(chunk[k] << 8 | chunk[k + 1]);
            const auto check = static_cast<uint16_t>(chunk[k + 2] << 8 | chunk[k + 3]);
            // Tested before the complement. A stored value of 0xFFFF carries the check 0x0000, so
            // it is not mistaken for a blank slot.
            if (value == 0xFFFF && check == 0xFFFF) {
                s.has_free = true;
                s.free_at = base + k;
                return s;
            }
            // The cast matters: ~ promotes the value to int and sets its upper bits, so the bare
            // result would not equal a 16-bit check. Later matches overwrite earlier ones, which
            // makes the newest valid record win.
            if (static_cast<uint16_t>(~value) == check) {
                s.found = true;
                s.value = value;
            }
        }
    }
    return s;
}

}  // namespace

extern "C" {

uint16_t OTAP_ReadDatabaseUseState(void) {
    const Scan s = ScanLog();
    return s.found ? s.value : 0;
}

bool OTAP_WriteDatabaseUseState(uint16_t state) {
    Scan s = ScanLog();
    if (!s.has_free) {
        if (!FLASH_EraseSectorRam(OTAP_STATE_REGION, OTAP_STATE_SECTOR)) return false;
        s.free_at = 0;
    }
    const auto check = static_cast<uint16_t>(~state);
    // State 5 is stored as 00 05 FF FA.
    const uint8_t record[OTAP_STATE_RECORD_BYTES] = {static_cast<uint8_t>(state >> 8), static_cast<uint8_t>(state),
                                                     static_cast<uint8_t>(check >> 8), static_cast<uint8_t>(check)};
    return FLASH_WriteRegion(OTAP_STATE_REGION, OTAP_STATE_SECTOR, s.free_at, OTAP_STATE_RECORD_BYTES, record);
}

bool OTAP_DatabaseUseAllowed(void) {
    const uint16_t state = OTAP_ReadDatabaseUseState();
    if (state == 0) return true;
    if (state == 1 || state == 63) return false;
    // Each call uses up one step, so this is meant to be asked once per start. From 31 the stored
    // states run 15, 7, 3, 1: three calls answer yes, the fourth no, and 1 then keeps refusing.
    // State 2 is refused at once.
    if (state >= 2 && state <= 31) {
        const auto next = static_cast<uint16_t>(state >> 1);
        OTAP_WriteDatabaseUseState(next);
        return next != 1;
    }
    return true;
}

}  // extern "C"
