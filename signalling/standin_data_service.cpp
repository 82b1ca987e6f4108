// Stand-in until the radio data service publishes its state: 0 unless a test sets it.
#include "signalling/standin_data_service.h"

namespace {
uint32_t g_state = 0;
}  // namespace

extern "C" {
uint32_t SIG_GetDataServiceState(void) { return g_state; }
void SIG_SetDataServiceStateForTest(uint32_t state) { g_state = state; }
}
