// The host stack's reader of its persisted data (settings item 3, handed
// back by the load hook at every stack start): any bytes up to 1500. A
// successful read must give records that write back as exactly the bytes
// read (one form per content), at most the paired-record limit, with
// unique non-zero ids; a refused read must leave no record.
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "fuzz_support.h"
#include "platform/bt/bt_stack_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > CLX_PERSIST_MAX_BYTES) return -1;
    fuzz::InstallFatalStopHook();
    const bool ok = clxDeviceDecode(data, static_cast<uint32_t>(size));
    ClxDeviceRecord list[CLX_MAX_PAIRED + 1];
    const uint32_t n = clxDevicePaired(list, CLX_MAX_PAIRED + 1);
    if (!ok) {
        if (n != 0) fuzz::Finding("a refused read left records");
        return 0;
    }
    if (n > CLX_MAX_PAIRED) fuzz::Finding("more paired records than the limit");
    std::set<uint16_t> ids;
    for (uint32_t i = 0; i < n; ++i) {
        if (list[i].device_id == 0 || !ids.insert(list[i].device_id).second) fuzz::Finding("a bad or repeated id");
        if (list[i].name[32] != '\0') fuzz::Finding("a name without its end");
        const ClxStoredDevice* d = clxDeviceById(list[i].device_id);
        if (d == nullptr || !d->key_valid) fuzz::Finding("a listed record cannot be found");
    }
    std::vector<uint8_t> back(CLX_PERSIST_MAX_BYTES);
    const uint32_t length = clxDeviceEncode(back.data(), static_cast<uint32_t>(back.size()));
    if (length != size || std::memcmp(back.data(), data, size) != 0) {
        fuzz::Finding("the records read do not write back as the bytes read");
    }
    return 0;
}
