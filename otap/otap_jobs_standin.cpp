// Stand-in for the over-the-air programming's store file deletion,
// verification reset and job reset (taken over by "Installing and rolling
// back a release"; the job reset's effect is OTAP_WipeFinish): records calls.
#include "otap/otap_jobs.h"

#include "system/util_standin_log.h"

extern "C" {
void OTAP_DeleteStoreFiles(const char* /*prefix*/) { STANDIN_Call("OTAP_DeleteStoreFiles", nullptr); }
void OTAP_ResetVerification(void) { STANDIN_Call("OTAP_ResetVerification", nullptr); }
void OTAP_ResetJobs(void) { STANDIN_Call("OTAP_ResetJobs", nullptr); }
}
