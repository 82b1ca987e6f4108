// The over-the-air programming's copy and erase jobs and its store, as the
// "PERS task" host asks for them. Stand-in: the jobs and the store service
// are not built yet; nothing is pending and the calls are recorded.
// Any task.
#pragma once

#include <cstdint>

extern "C" {
// Job states as read: 1 a job is left to run, 0 nothing to do (the reset
// state 4 reads 0).
uint8_t OTAP_GetCopyJobState(void);
uint8_t OTAP_GetEraseJobState(void);
// Deletes every store file whose name begins with the prefix.
void OTAP_DeleteStoreFiles(const char* prefix);
// Resets the verification state (both of its steps).
void OTAP_ResetVerification(void);
// Resets the persistent words and sets the copy and erase jobs to state 4.
void OTAP_ResetJobs(void);
// Tests: the job states the stand-in answers.
void OTAP_SetJobStatesForTest(uint8_t copy, uint8_t erase);
}
