// The text pool of the received message store (see the header).
#include "data_services/rds_text_pool.h"

#include <cstring>

#include "callproc/audio/cp_stored_entry.h"

namespace {
// Serves the message store's texts from call processing's entry record; this check keeps slots
// outside 1 to 8, and unused ones, away from the record's length, data and remove calls.
bool Used(uint8_t slot) { return slot >= 1 && slot <= RDS_TEXT_POOL_SLOTS && CP_IsRecordEntryUsed(slot) != 0; }
}  // namespace

extern "C" {

void RDS_TextPoolClear(uint8_t alternate) { CP_LoadEntryRecord(0, alternate); }

bool RDS_TextPoolLoad(uint8_t alternate) { return CP_LoadEntryRecord(1, alternate) != 0; }

void RDS_TextPoolSave(void) { CP_SaveEntryRecord(); }

uint8_t RDS_TextPoolStore(uint16_t length, const char* text) {
    if (length == 0 || text == nullptr) return 0;
    return CP_AddRecordEntry(length, reinterpret_cast<const uint8_t*>(text));
}

void RDS_TextPoolFree(uint8_t slot) {
    if (Used(slot)) CP_RemoveRecordEntry(slot);
}

uint16_t RDS_TextPoolLength(uint8_t slot) { return Used(slot) ? CP_GetRecordEntryLength(slot) : 0; }

uint16_t RDS_TextPoolRead(uint8_t slot, char* out, uint32_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    out[0] = '\0';
    if (!Used(slot)) return 0;
    const uint16_t length = CP_GetRecordEntryLength(slot);
    // One byte is kept for the terminator: a 200-byte text read with capacity 101 yields 100
    // bytes, and the return value does not show the cut.
    const uint32_t n = length < capacity - 1 ? length : capacity - 1;
    std::memcpy(out, CP_GetRecordEntryData(slot), n);
    out[n] = '\0';
    return static_cast<uint16_t>(n);
}

bool RDS_TextPoolFull(void) {
    // With 127 bytes free the pool already counts as full, though RDS_TextPoolStore does not
    // consult this.
    return CP_GetRecordFreeSpace() < RDS_TEXT_POOL_RESERVE || CP_CountRecordEntries() >= RDS_TEXT_POOL_SLOTS;
}

uint8_t RDS_TextPoolSlotsUsed(void) { return CP_CountRecordEntries(); }

}  // extern "C"
