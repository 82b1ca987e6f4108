// Stand-in until the radio data services' send state and text send jobs
// exist: the send is never busy unless a test says so; a text send job is
// recorded and its completion kept for tests to call.
// "PERS task".
#pragma once

#include <cstdint>

// Called at the end of a text send job with its result.
typedef void RDS_TextSendCompletion(uint32_t result);

extern "C" {
// True while the data send state is 2 or 12.
bool RDS_IsSendBusy(void);
// Sends a text of up to 128 characters with an identifier of up to 8.
void RDS_StartTextSendJob(uint16_t channel, uint8_t node, uint8_t sub_address, const char* text, uint32_t zero,
                          const char* identifier, uint32_t zero2, RDS_TextSendCompletion* completion);
// ---- tests
void RDS_SetSendBusyForTest(bool busy);
// The text and identifier of the last job (empty before any).
const char* RDS_LastTextSendForTest(void);
const char* RDS_LastTextSendIdentifierForTest(void);
// Calls the completion of the last job (once).
void RDS_TextSendCompleteForTest(uint32_t result);
void RDS_TextSendResetForTest(void);
}
