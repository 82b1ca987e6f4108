// Stand-in for the over-the-air programming's store file deletion and
// verification reset (taken over by "Installing and rolling back a
// release"): records calls.
#include "otap/otap_jobs.h"

#include "system/util_standin_log.h"

extern "C" {
void OTAP_DeleteStoreFiles(const char* /*prefix*/) { STANDIN_Call("OTAP_DeleteStoreFiles", nullptr); }
void OTAP_ResetVerification(void) { STANDIN_Call("OTAP_ResetVerification", nullptr); }
}
