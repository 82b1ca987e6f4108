// The OTAP entity's state file ("ru/u/entity") as the entity reads it back:
// any other size than 12 bytes counts as absent; 12 bytes load the last
// Ns, the manifest and the window, and saving them again gives the same
// bytes but for the 3 reserved ones.
//
// Input: the file's bytes (at most 64).
// Findings: a fatal stop; another size accepted; a load that does not save
// back to its bytes.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "otap/otap_entity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64) return -1;
    OTAP_Entity e{0x123, 0xFF, 0xFFFFFFFF, 0};
    const bool loaded = OTAP_DecodeEntityState(data, static_cast<uint32_t>(size), &e);
    if (loaded != (size == OTAP_STATE_FILE_BYTES)) fuzz::Finding("a state file of another size was loaded");
    if (!loaded) return 0;
    if (e.id != 0x123) fuzz::Finding("the state file changed the entity id");
    uint8_t back[OTAP_STATE_FILE_BYTES];
    OTAP_EncodeEntityState(&e, back);
    uint8_t expect[OTAP_STATE_FILE_BYTES];
    std::memcpy(expect, data, sizeof expect);
    expect[1] = expect[2] = expect[3] = 0;
    if (std::memcmp(back, expect, sizeof back) != 0) fuzz::Finding("a loaded state saves back to other bytes");
    return 0;
}
