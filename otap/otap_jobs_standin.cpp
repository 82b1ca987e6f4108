// Stand-in for the over-the-air programming's jobs and store: records calls.
#include "otap/otap_jobs.h"

#include "system/util_standin_log.h"

namespace {
uint8_t g_copy = 0;
uint8_t g_erase = 0;
}  // namespace

extern "C" {
// The states read as 0 or 1: 1 while a job is left to run (state 1); the
// reset state 4 leaves nothing to run, so the entity's start is not held.
uint8_t OTAP_GetCopyJobState(void) { return g_copy == 1 ? 1 : 0; }
uint8_t OTAP_GetEraseJobState(void) { return g_erase == 1 ? 1 : 0; }
void OTAP_DeleteStoreFiles(const char* /*prefix*/) { STANDIN_Call("OTAP_DeleteStoreFiles", nullptr); }
void OTAP_ResetVerification(void) { STANDIN_Call("OTAP_ResetVerification", nullptr); }
void OTAP_ResetJobs(void) {
    g_copy = 4;
    g_erase = 4;
    STANDIN_Call("OTAP_ResetJobs", nullptr);
}
void OTAP_SetJobStatesForTest(uint8_t copy, uint8_t erase) {
    g_copy = copy;
    g_erase = erase;
}
}
