// The receive-path control of the "CP task": opens the analog receive audio
// path while the receiver reports activity (conditions A, B, C, with D
// holding it open for 40 ms after the last one clears), decides from the RF
// state and the scan's receive set-up when the scan is told the channel is
// busy (0x1013) or free (0x1014), and supplies the step operations every
// channel operating record hands to the radio-user adapter.
#pragma once

#include <cstdint>

#include "callproc/scan/cp_scan_records.h"
#include "callproc/transmit/tx_machine.h"

inline constexpr uint16_t CP_MSG_RX_OPEN = 0x1013;
inline constexpr uint16_t CP_MSG_RX_CLOSE = 0x1014;
inline constexpr uint16_t CP_EVT_RX_CLOSE_IF_IDLE = 0x1015;
inline constexpr uint16_t CP_EVT_RX_RECHECK = 0x1019;
inline constexpr uint32_t CP_RX_CLOSE_DELAY_MS = 40;

inline constexpr uint32_t CP_RX_MODE_NONE = 0, CP_RX_MODE_OPEN = 1, CP_RX_MODE_CLOSE = 2;
inline constexpr uint32_t CP_RX_COND_A = 0, CP_RX_COND_B = 1, CP_RX_COND_C = 2, CP_RX_COND_D = 3;

// Called with 1 when an open is requested, 0 for a close.
typedef void CP_RxPathHook(uint8_t open);

extern "C" {
// The step operations of every channel operating record (slot n after the
// transmitter machine's step n).
extern const CP_TxUserOps CP_RxPathOps;

void CP_RxPathStart(void);
// The switchboard's unmute rule, pushed while the path runs (the decision
// reads this copy); the start takes the switchboard's current rule.
void CP_SetUnmuteRule(uint32_t rule);
uint32_t CP_GetRxPathUnmuteRule(void);
void CP_RxPathStop(void);
void CP_RxPathSetScanBlock(const CP_ScanRxSetup* setup);
void CP_RxPathClearHook(void);
void CP_RxPathSetHook(CP_RxPathHook* hook);

// Reports (each posts its work to the "CP task").
void CP_RxPathOnEventSlot0(int16_t level, uint32_t source, uint32_t report);
void CP_RxPathOnEventSlot1(int16_t level, uint32_t source, uint32_t report);
void CP_RxPathOnEventSlot2(int16_t level, uint32_t source, uint32_t report);
void CP_RxPathOnSample(const uint8_t* report);
// The slot-2 report's work ("CP task").
void CP_RxPathOnSlot2(uint8_t report);

void CP_RxPathEvaluate(void);
void CP_RxPathCloseIfIdle(void);  // 0x1015
void CP_RxPathClose(void);        // slot 3
void CP_RxPathClear(void);        // slot 0
uint32_t CP_RxPathDecide(uint32_t a);
uint32_t CP_RxPathRequestOpen(void);
uint32_t CP_RxPathRequestClose(void);
void CP_RxPathRecheck(void);  // 0x1019
uint8_t CP_RxPathGetOpenOnBusy(void);
uint32_t CP_RxPathDecideNow(void);
void CP_RxPathRestart(void);   // slot 1
void CP_RxPathTxKeyed(void);   // slot 4
void CP_RxPathPrepare(void);   // slot 5
void CP_RxPathLeave(void);     // slot 6

// ---- tests
struct CP_RxPathInfo {
    uint8_t open;
    uint8_t condition[4];
    uint8_t enabled;
    uint32_t mode;
};
CP_RxPathInfo CP_RxPathGetInfo(void);
void CP_RxPathResetForTest(void);
}
