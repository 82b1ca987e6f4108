// The pending-request manager: the trunked application's requests to the
// network as clients of call processing's priority arbiter, their attempts,
// retries and results. "PERS task".
#pragma once

#include <cstdint>

struct TRK_PendingRequest;

extern "C" {
typedef uint32_t TRK_RequestAttempt(void);

// 0 when the record is not valid or already busy; else 1 (the request is
// handed to the arbiter).
uint8_t TRK_SubmitRequest(uint32_t id, TRK_PendingRequest* record, TRK_RequestAttempt* attempt, uint32_t retries,
                          uint32_t interval_s, uint8_t stop_on_busy);
// Every trunking service event passes here first.
void TRK_RequestServiceEvent(uint32_t code);
}
