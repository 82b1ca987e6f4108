// The transmit session's functions that the access requests call (a
// stand-in until the session module lands).
#pragma once

#include <cstdint>

struct CP_TxRequestRecord;

extern "C" {
void CP_TxStoreActivity(const CP_TxRequestRecord* request);
void CP_TxSessionKick(void);
uint8_t CP_TxSessionBusy(void);
void CP_TxAbortSession(void);  // acts only while the session starts or runs
void CP_TxStopRecord2Now(void);
void CP_TxStopRecord3Now(void);
void CP_TxActivityEvent(uint32_t kind, uint32_t now);
void CP_TxEndRecord1(void);
void CP_TxEndRecord2(void);
void CP_TxEndRecord3(void);
void CP_TxEndRecord4(void);
// Record of this type active (or reserved): a new transmission cannot use it.
uint8_t CP_TxRecordBusy(uint32_t type);
// Record 4 active or record 2's hold flag set.
uint8_t CP_TxRouteAKeep(void);
}
