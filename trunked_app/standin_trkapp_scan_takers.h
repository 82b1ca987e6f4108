// Least forms, kept on purpose: the takers of the current channel's
// scan-list records and the channel summary's address in the trunked status
// and call modules. The selection hands them the two 16-byte records of the
// scan-list lookups (tables 0x01A6 and 0x017D; null when a lookup found
// nothing) after each refresh, and the two address words of each
// current-channel summary; nothing gives them a use beyond that.
// "PERS task".
#pragma once

#include <cstdint>

#include "storage/db_codeplug.h"

extern "C" {
void TRKAPP_TakeScanRecords(const DB_PairingRoute* a, const DB_PairingRoute* b);
void TRKAPP_TakeSummaryAddress(uint32_t format, uint32_t value);

// ---- tests
struct TRKAPP_ScanTakersView {
    uint32_t records;    // calls of TRKAPP_TakeScanRecords
    bool hasA;
    bool hasB;
    DB_PairingRoute a;
    DB_PairingRoute b;
    uint32_t addresses;  // calls of TRKAPP_TakeSummaryAddress
    uint32_t format;
    uint32_t value;
};
void TRKAPP_GetScanTakersForTest(TRKAPP_ScanTakersView* out);
void TRKAPP_ScanTakersResetForTest(void);
}
