// Scan support: routes the scan's requests and events to the vote scan
// while one exists and to the conventional scan machine otherwise, answers
// combined queries about both forms, and keeps the records in which a scan
// leaves its receive settings for the channel activation (each take copies
// the record out and resets it). "CP task" only, except the posters.
#pragma once

#include <cstdint>

#include "callproc/scan/cp_scan_records.h"
#include "system/os_msg.h"

extern "C" {
// ---- hand-over records
void CP_ScanSetupReset(void);
void CP_ScanSetupResetForScan(void);
void CP_ScanSetupPut(const CP_ScanActivationSetup* record);
void CP_ScanSetupTake(CP_ScanActivationSetup* destination);
void CP_ScanSetupSetScanTune(uint8_t value);
void CP_ScanSetupSetLanded(uint32_t value);
void CP_ScanSetupClearLanded(void);
void CP_ScanRxSetupDefaults(void);
void CP_ScanRxSetupPut(const CP_ScanRxSetup* record);
void CP_ScanRxSetupTake(CP_ScanRxSetup* destination);
void CP_ScanOverrideReset(void);
void CP_ScanOverrideSetA(uint32_t value);
void CP_ScanOverrideClearA(void);
void CP_ScanOverrideSetB(uint32_t value);
void CP_ScanOverrideClearB(void);
void CP_ScanOverrideTake(CP_ScanRxOverride* destination);
void CP_ScanSetLandingFlag(uint8_t value);
uint8_t CP_ScanTakeLandingFlag(void);

// ---- start-up and reset
void CP_ScanSupportStart(void);
void CP_ScanSupportReset(void);

// ---- combined queries
bool CP_ScanAnyActive(void);
bool CP_ScanAnyPaused(void);
bool CP_ScanAnyLanded(void);

// ---- posters (any task)
void CP_ScanPostUserChannel(uint16_t member);
void CP_ScanPostUserSelect(uint16_t member);
void CP_ScanOnReceiveHold(uint32_t value);

// ---- routes ("CP task")
// The scan's messages of the 0x1000 (0x1013, 0x1014, 0x1017, 0x1028, 0x1029)
// and 0x1800 (0x1820..0x182D) families.
void CP_ScanEventRouter(const OS_Message* msg);
void CP_ScanOnSampleDueMsg(const OS_Message* msg);  // 0x1018
void CP_ScanRouteTransmit(void);
void CP_ScanRouteUserChannel(uint16_t member);
void CP_ScanRouteUserSelect(uint16_t member);
void CP_ScanRouteReceiveHold(uint32_t value);

// ---- tests
void CP_ScanSupportResetForTest(void);
}
