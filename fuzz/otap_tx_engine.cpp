// The sending engine (`OTAP_SendEngine`) fed GET_FILE_COMMANDs and the
// server's controls (hole lists, Done, Abort), as records (see
// otap_engine_run.h), with three files waiting in "ru/t/" and a fourth
// missing; the profile records switch the shared-channel flag and the
// response-spread parameter between them.
// Findings: a fatal stop (a hole list outside the file, a division by a
// zero parameter); heap blocks left after every transfer ended.
#include "otap_engine_run.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::otapengine::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::otapengine::RunOne(fuzz::otapengine::Engine::kSend, data, size);
}
