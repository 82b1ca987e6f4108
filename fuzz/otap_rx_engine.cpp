// The receiving engine (`OTAP_TransferEngine`) fed datagram sequences:
// PUT_FILE_COMMANDs, data blocks and the server's controls, as records (see
// otap_engine_run.h), against a scratch file system; the entity's accept
// decision comes with each PUT_FILE_COMMAND.
// Findings: a fatal stop (a read past a file's end, a damaged map file, a
// write into freed memory); more than 10 transfers; heap blocks left after
// every transfer ended.
#include "otap_engine_run.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::otapengine::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::otapengine::RunOne(fuzz::otapengine::Engine::kReceive, data, size);
}
