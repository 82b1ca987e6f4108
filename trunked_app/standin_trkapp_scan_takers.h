// Stand-in until the trunked status and call modules take the current
// channel's scan-list records and the summary's address: the selection
// hands them the two 16-byte records of the scan-list lookups (tables
// 0x01A6 and 0x017D; null when a lookup found nothing) after each refresh,
// and the two address words of each current-channel summary. Each call is
// recorded in the stand-ins' call log and its values kept for tests.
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
