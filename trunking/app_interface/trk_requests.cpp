// PLACEHOLDER: replaced by the pending-request manager.
#include "trunking/app_interface/trk_requests.h"

uint8_t TRK_SubmitRequest(uint32_t, TRK_PendingRequest*, TRK_RequestAttempt*, uint32_t, uint32_t, uint8_t) {
    return 0;
}
void TRK_RequestServiceEvent(uint32_t) {}
