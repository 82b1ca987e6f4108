// The stack's device records: every device found or paired, by address,
// with the 16-bit id the stack names it by. Paired records (with a link key)
// persist through the radio's store hook and come back through its load
// hook at the next start.
//
// Persisted form (big-endian numbers): u8 version 1, u8 count, then per
// record: address (6 bytes, least significant first), u16 device id, u32
// kind, link key (16), u8 name length (0..32), the name.
#include <cstring>

#include "bt_stack_internal.h"

namespace {

constexpr uint8_t kVersion = 1;
constexpr uint32_t kFixedRecordBytes = 6 + 2 + 4 + 16 + 1;

struct Slot {
    bool used;
    uint32_t paired_order;  // order of pairing (persisted order)
    uint32_t touched;       // last use, for replacing unpaired records
    ClxStoredDevice device;
};
Slot g_slots[CLX_MAX_DEVICES];
uint32_t g_clock = 0;
uint32_t g_pair_clock = 0;

Slot* FindAddress(const uint8_t address[6]) {
    for (Slot& s : g_slots) {
        if (s.used && std::memcmp(s.device.address, address, 6) == 0) return &s;
    }
    return nullptr;
}

Slot* FindId(uint16_t id) {
    if (id == 0) return nullptr;
    for (Slot& s : g_slots) {
        if (s.used && s.device.device_id == id) return &s;
    }
    return nullptr;
}

uint16_t NewId() {
    uint16_t id = 1;
    for (;;) {
        if (FindId(id) == nullptr) return id;
        ++id;
    }
}

uint32_t PairedCount() {
    uint32_t n = 0;
    for (const Slot& s : g_slots) n += s.used && s.device.key_valid ? 1 : 0;
    return n;
}

// The paired slots in pairing order.
uint32_t PairedSlots(const Slot** out) {
    uint32_t n = 0;
    for (const Slot& s : g_slots) {
        if (s.used && s.device.key_valid) out[n++] = &s;
    }
    for (uint32_t i = 1; i < n; ++i) {
        for (uint32_t j = i; j > 0 && out[j]->paired_order < out[j - 1]->paired_order; --j) {
            const Slot* t = out[j];
            out[j] = out[j - 1];
            out[j - 1] = t;
        }
    }
    return n;
}

void SetName(ClxStoredDevice& d, const char* name) {
    std::memset(d.name, 0, sizeof d.name);
    if (name != nullptr) std::strncpy(d.name, name, sizeof d.name - 1);
}

void Save() {
    uint8_t buffer[CLX_PERSIST_MAX_BYTES];
    const uint32_t length = clxDeviceEncode(buffer, sizeof buffer);
    clxCoreStore(buffer, length);
}

}  // namespace

extern "C" {

void clxDeviceReset(void) {
    std::memset(g_slots, 0, sizeof g_slots);
    g_clock = 0;
    g_pair_clock = 0;
}

const ClxStoredDevice* clxDeviceTouch(const uint8_t address[6], const char* name, uint32_t kind) {
    Slot* s = FindAddress(address);
    if (s == nullptr) {
        for (Slot& free : g_slots) {
            if (!free.used) {
                s = &free;
                break;
            }
        }
    }
    if (s == nullptr) {  // full: the least recently used unpaired record makes room
        for (Slot& old : g_slots) {
            if (!old.device.key_valid && (s == nullptr || old.touched < s->touched)) s = &old;
        }
        if (s == nullptr) return nullptr;
        s->used = false;
    }
    if (!s->used) {
        std::memset(s, 0, sizeof *s);
        std::memcpy(s->device.address, address, 6);
        s->device.device_id = NewId();
        s->used = true;
    }
    if (name != nullptr) SetName(s->device, name);
    if (kind != 0) s->device.kind = kind;
    s->touched = ++g_clock;
    return &s->device;
}

const ClxStoredDevice* clxDeviceById(uint16_t device_id) {
    Slot* s = FindId(device_id);
    return s != nullptr ? &s->device : nullptr;
}

const ClxStoredDevice* clxDeviceByAddress(const uint8_t address[6]) {
    Slot* s = FindAddress(address);
    return s != nullptr ? &s->device : nullptr;
}

bool clxDeviceSetKey(uint16_t device_id, const uint8_t key[16]) {
    Slot* s = FindId(device_id);
    if (s == nullptr) return false;
    if (!s->device.key_valid && PairedCount() >= CLX_MAX_PAIRED) {
        // The oldest pairing gives way.
        const Slot* order[CLX_MAX_DEVICES];
        PairedSlots(order);
        const_cast<Slot*>(order[0])->device.key_valid = false;
    }
    std::memcpy(s->device.link_key, key, 16);
    if (!s->device.key_valid) s->paired_order = ++g_pair_clock;
    s->device.key_valid = true;
    Save();
    return true;
}

bool clxDeviceClearKey(uint16_t device_id) {
    Slot* s = FindId(device_id);
    if (s == nullptr) return false;
    s->device.key_valid = false;
    std::memset(s->device.link_key, 0, 16);
    Save();
    return true;
}

void clxDeviceClearAllKeys(void) {
    for (Slot& s : g_slots) {
        s.device.key_valid = false;
        std::memset(s.device.link_key, 0, 16);
    }
    Save();
}

uint32_t clxDevicePaired(ClxDeviceRecord* out, uint32_t max) {
    const Slot* order[CLX_MAX_DEVICES];
    const uint32_t n = PairedSlots(order);
    uint32_t i = 0;
    for (; i < n && i < max; ++i) {
        const ClxStoredDevice& d = order[i]->device;
        std::memset(&out[i], 0, sizeof out[i]);
        std::memcpy(out[i].name, d.name, sizeof out[i].name);
        std::memcpy(out[i].address, d.address, 6);
        out[i].device_id = d.device_id;
        out[i].kind = d.kind;
    }
    return i;
}

uint32_t clxDeviceEncode(uint8_t* out, uint32_t size) {
    const Slot* order[CLX_MAX_DEVICES];
    const uint32_t n = PairedSlots(order);
    if (size < 2) return 0;
    uint32_t at = 2;
    uint32_t count = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const ClxStoredDevice& d = order[i]->device;
        const auto name_length = static_cast<uint8_t>(strnlen(d.name, 32));
        if (at + kFixedRecordBytes + name_length > size) break;
        std::memcpy(&out[at], d.address, 6);
        out[at + 6] = static_cast<uint8_t>(d.device_id >> 8);
        out[at + 7] = static_cast<uint8_t>(d.device_id);
        for (int b = 0; b < 4; ++b) out[at + 8 + b] = static_cast<uint8_t>(d.kind >> (24 - 8 * b));
        std::memcpy(&out[at + 12], d.link_key, 16);
        out[at + 28] = name_length;
        std::memcpy(&out[at + 29], d.name, name_length);
        at += kFixedRecordBytes + name_length;
        ++count;
    }
    out[0] = kVersion;
    out[1] = static_cast<uint8_t>(count);
    return at;
}

bool clxDeviceDecode(const uint8_t* data, uint32_t length) {
    clxDeviceReset();
    if (data == nullptr || length < 2 || data[0] != kVersion || data[1] > CLX_MAX_PAIRED) return false;
    const uint32_t count = data[1];
    uint32_t at = 2;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + kFixedRecordBytes > length) break;
        const uint8_t name_length = data[at + 28];
        if (name_length > 32 || at + kFixedRecordBytes + name_length > length) break;
        if (std::memchr(&data[at + 29], 0, name_length) != nullptr) break;  // a name holds no NUL
        const uint16_t id = static_cast<uint16_t>(data[at + 6] << 8 | data[at + 7]);
        if (id == 0 || FindId(id) != nullptr || FindAddress(&data[at]) != nullptr) break;
        Slot& s = g_slots[i];
        s.used = true;
        std::memcpy(s.device.address, &data[at], 6);
        s.device.device_id = id;
        s.device.kind = static_cast<uint32_t>(data[at + 8]) << 24 | static_cast<uint32_t>(data[at + 9]) << 16 |
                        static_cast<uint32_t>(data[at + 10]) << 8 | data[at + 11];
        std::memcpy(s.device.link_key, &data[at + 12], 16);
        s.device.key_valid = true;
        std::memcpy(s.device.name, &data[at + 29], name_length);
        s.device.name[name_length] = '\0';
        s.paired_order = ++g_pair_clock;
        s.touched = ++g_clock;
        at += kFixedRecordBytes + name_length;
    }
    if (at != length || g_pair_clock != count) {
        clxDeviceReset();  // malformed: no record of it is trusted
        return false;
    }
    return true;
}

}  // extern "C"
