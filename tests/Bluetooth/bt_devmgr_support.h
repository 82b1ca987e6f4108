// Known-device tables for tests of the Bluetooth device manager and its
// readers: the stored image (settings item 266's layout) built from rows and
// loaded through the manager's own table reader.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Bluetooth/bt_devmgr.h"
#include "system/be_bytes.h"

namespace btdm {

struct Device {
    std::string name;
    uint64_t address;
    uint8_t link = 0;          // 1 connected
    uint8_t auto_connect = 1;  // the auto-connect mark
    uint16_t profiles = BT_PROFILE_HEADSET;
};

inline std::vector<uint8_t> TableImage(const std::vector<Device>& devices) {
    std::vector<uint8_t> t(BT_KNOWN_TABLE_BYTES, 0);
    t[0] = static_cast<uint8_t>(devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
        uint8_t* e = t.data() + 8 + i * BT_ENTRY_BYTES;
        e[0] = devices[i].auto_connect;
        e[1] = devices[i].link;
        be::Put32(e + 8, static_cast<uint32_t>(devices[i].address >> 32));
        be::Put32(e + 12, static_cast<uint32_t>(devices[i].address));
        be::Put16(e + 16, devices[i].profiles);
        std::memcpy(e + 18, devices[i].name.c_str(), devices[i].name.size());
    }
    return t;
}

// The manager holds these devices (as if read from the stored table).
inline void Load(const std::vector<Device>& devices) {
    const std::vector<uint8_t> t = TableImage(devices);
    BT_DecodeKnownTable(t.data(), static_cast<uint32_t>(t.size()));
}

}  // namespace btdm
