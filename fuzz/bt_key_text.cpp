// Key texts as a Bluetooth key accessory sends them, any bytes up to 4096:
// sent for a device that has no key map, for the key-map device with an
// empty map, and for address 0. Nothing may act, and a text above 20
// characters is only reported.
#include <cstdint>
#include <initializer_list>

#include "Bluetooth/bt_serial_peers.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return -1;
    fuzz::InstallFatalStopHook();
    const auto length = static_cast<uint32_t>(size);
    for (const uint64_t address : {uint64_t{0}, uint64_t{0x0000AA0000000001}, uint64_t{0x0000AA0000000002}}) {
        BT_HandleKeyText(address, data, length);
        if (BT_KeyReceived()) fuzz::Finding("a key received without a key map");
    }
    return 0;
}
