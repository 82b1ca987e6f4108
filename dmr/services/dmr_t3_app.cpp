// Placeholder: being built.
#include "dmr/services/dmr_t3_app.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {
void T3_AppPostStart(const uint8_t* startBlock) {}
void T3_AppStart(const uint8_t* startBlock) {}
void T3_AppStop(uint32_t kind) {}
void T3_AppStopDone(void) {}
uint8_t T3_StatusEncode(const T3_StatusMessage* message, T3_StatusPdu* pdu) { return 0; }
uint8_t T3_StatusDecode(const T3_StatusPdu* pdu, T3_StatusMessage* message) { return 0; }
uint8_t T3_ListCapacity(void) { return 0; }
void T3_LinkRequest(uint8_t wanted) {}
void T3_LinkOpen(void) {}
void T3_LinkClose(void) {}
void T3_LinkOnUpResult(uint8_t slot, uint32_t failed, uint32_t address) {}
void T3_LinkOnDownDone(uint8_t slot) {}
void T3_LinkOnReset(uint8_t slot) {}
void T3_LinkOnResetB(uint8_t slot) {}
uint8_t T3_LinkSlotForTest(void) { return 0; }
uint32_t T3_LinkStateForTest(void) { return 0; }
uint8_t T3_LinkBusyForTest(void) { return 0; }
void T3_AppResetForTest(void) {}
const T3_AppOpTable T3_AppOps{};
const T3_StatusOpTable T3_StatusOps{};
}
