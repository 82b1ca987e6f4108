// The Bluetooth device manager's reader of its stored known-device table
// (settings item 266, read at every initialisation): any bytes up to twice
// the item's size. A read must keep at most 6 devices, each name ended
// within its 40 characters, and what it kept must write back and read again
// as the same devices.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Bluetooth/bt_devmgr.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2 * BT_KNOWN_TABLE_BYTES) return -1;
    fuzz::InstallFatalStopHook();
    const bool ok = BT_DecodeKnownTable(data, static_cast<uint32_t>(size));
    const uint32_t n = BT_GetKnownDeviceCount();
    if (!ok && n != 0) fuzz::Finding("a refused read left devices");
    if (n > BT_KNOWN_DEVICES) fuzz::Finding("more devices than the table holds");
    std::vector<BT_DeviceEntry> first(n);
    for (uint32_t i = 0; i < n; ++i) {
        if (!BT_DevMgrKnownEntry(i, &first[i])) fuzz::Finding("a counted device cannot be read");
        if (std::memchr(first[i].name, '\0', sizeof first[i].name) == nullptr) fuzz::Finding("a name without its end");
    }
    std::vector<uint8_t> image(BT_KNOWN_TABLE_BYTES);
    BT_EncodeKnownTable(image.data());
    if (!BT_DecodeKnownTable(image.data(), BT_KNOWN_TABLE_BYTES)) fuzz::Finding("a written table is refused");
    if (BT_GetKnownDeviceCount() != n) fuzz::Finding("the count changed on the way back");
    for (uint32_t i = 0; i < n && i < BT_KNOWN_DEVICES; ++i) {
        BT_DeviceEntry again{};
        BT_DevMgrKnownEntry(i, &again);
        if (again.address != first[i].address || again.profiles != first[i].profiles ||
            again.auto_connect != first[i].auto_connect || again.link != first[i].link ||
            std::strcmp(again.name, first[i].name) != 0) {
            fuzz::Finding("a device changed on the way back");
        }
    }
    BT_DecodeKnownTable(nullptr, 0);
    return 0;
}
