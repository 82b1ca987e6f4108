// The board's authentication key store: four entries kept in RAM and in
// the flash file system, in two files written in turn ("keystore.a",
// "keystore.b"), each {sequence u32, four 80-byte entries, CRC-32 u32},
// all big-endian. The valid file with the higher sequence is the store, so
// a power cut while one file is being written leaves the other one.
// Entry image: in use, type, data length, 0, key id (u32), 72 data bytes.
#include "drivers/hal_keystore.h"

#include <cstring>

#include "storage/fs_api.h"
#include "system/be_bytes.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/util_crc.h"

namespace {

constexpr uint32_t kEntryBytes = 8 + HAL_KEYSTORE_DATA_BYTES;
constexpr uint32_t kFileBytes = 4 + HAL_KEYSTORE_ENTRIES * kEntryBytes + 4;
const char kFiles[2][12] = {"keystore.a", "keystore.b"};

struct Store {
    HAL_KeyStoreEntry entries[HAL_KEYSTORE_ENTRIES];
    bool loaded;       // read from the file system (or found none there)
    uint32_t sequence;  // of the newest file
    uint32_t current;   // which file holds it
    bool saving;
    bool dirty;         // changed while a save ran
    uint32_t target;
    FS_Request request;
    FS_FileHandle* handle;
    uint8_t image[kFileBytes];
};
Store g;

void Encode(uint8_t* out, uint32_t sequence) {
    std::memset(out, 0, kFileBytes);
    be::Put32(out, sequence);
    for (uint32_t i = 0; i < HAL_KEYSTORE_ENTRIES; ++i) {
        const HAL_KeyStoreEntry& e = g.entries[i];
        uint8_t* p = out + 4 + i * kEntryBytes;
        p[0] = e.in_use ? 1 : 0;
        p[1] = e.type;
        p[2] = e.length;
        be::Put32(p + 4, e.key_id);
        std::memcpy(p + 8, e.data, HAL_KEYSTORE_DATA_BYTES);
    }
    be::Put32(out + kFileBytes - 4, UTIL_Crc32Update(out, kFileBytes - 4, 0));
}

bool Valid(const uint8_t* in) { return UTIL_Crc32Update(in, kFileBytes - 4, 0) == be::Get32(in + kFileBytes - 4); }

void Decode(const uint8_t* in) {
    for (uint32_t i = 0; i < HAL_KEYSTORE_ENTRIES; ++i) {
        HAL_KeyStoreEntry& e = g.entries[i];
        const uint8_t* p = in + 4 + i * kEntryBytes;
        e = HAL_KeyStoreEntry{};
        e.in_use = p[0] == 1;
        e.type = p[1];
        e.length = p[2] <= HAL_KEYSTORE_DATA_BYTES ? p[2] : HAL_KEYSTORE_DATA_BYTES;
        e.key_id = be::Get32(p + 4);
        std::memcpy(e.data, p + 8, HAL_KEYSTORE_DATA_BYTES);
    }
}

// Reads the store once the file system is mounted; before that the store
// is what this run set.
void EnsureLoaded() {
    if (g.loaded || !FS_IsMounted()) return;
    g.loaded = true;
    uint8_t buf[kFileBytes];
    bool found = false;
    for (uint32_t f = 0; f < 2; ++f) {
        FS_FileHandle* h = nullptr;
        if (FS_Open(&h, kFiles[f]) != FS_RESULT_OK || h == nullptr) continue;
        const bool ok = FS_Size(h) >= kFileBytes && FS_Read(h, 0, kFileBytes, buf) == FS_RESULT_OK && Valid(buf);
        FS_Close(&h);
        if (!ok) continue;
        const uint32_t sequence = be::Get32(buf);
        if (!found || sequence > g.sequence) {
            found = true;
            g.sequence = sequence;
            g.current = f;
            Decode(buf);
        }
    }
}

void StartSave();

void WriteDone(uint32_t code, FS_Request*, uint32_t) {
    FS_Close(&g.handle);
    OS_SchedLock lock;
    if (code == FS_RESULT_OK) g.current = g.target;
    g.saving = false;
    if (g.dirty) {
        g.dirty = false;
        StartSave();
    }
}

void CreateDone(uint32_t code, FS_FileHandle* handle, FS_Request*, uint32_t) {
    if (code != FS_RESULT_OK || handle == nullptr) {
        OS_SchedLock lock;
        g.saving = false;
        return;
    }
    g.handle = handle;
    g.request = FS_Request{};
    g.request.operation = FS_OP_WRITE;
    g.request.completion = OS_FnToU32(&WriteDone);
    g.request.operand1 = OS_PtrToU32(handle);
    g.request.operand2 = 0;
    g.request.length = kFileBytes;
    g.request.data = g.image;
    if (FS_PostWrite(&g.request) != 0) WriteDone(FS_RESULT_NOT_MOUNTED, nullptr, 0);
}

// Writes the store into the older file; a change during a save is saved
// after it.
void StartSave() {
    if (!FS_IsMounted()) return;
    {
        OS_SchedLock lock;
        if (g.saving) {
            g.dirty = true;
            return;
        }
        g.saving = true;
    }
    g.target = 1 - g.current;
    Encode(g.image, ++g.sequence);
    g.request = FS_Request{};
    g.request.operation = FS_OP_OPEN_WRITE;
    g.request.completion = OS_FnToU32(&CreateDone);
    g.request.operand1 = OS_PtrToU32(kFiles[g.target]);
    g.request.operand2 = kFileBytes;
    if (FS_PostCreate(&g.request) != 0) {
        OS_SchedLock lock;
        g.saving = false;
    }
}

}  // namespace

extern "C" {

bool HAL_KeyStoreSet(uint8_t type, uint32_t key_id, const uint8_t* data, uint32_t length) {
    if (length > HAL_KEYSTORE_DATA_BYTES) return false;
    EnsureLoaded();
    HAL_KeyStoreEntry* slot = nullptr;
    for (HAL_KeyStoreEntry& e : g.entries) {
        if (e.in_use && e.key_id == key_id) {
            slot = &e;
            break;
        }
    }
    if (slot == nullptr) {
        for (HAL_KeyStoreEntry& e : g.entries) {
            if (!e.in_use) {
                slot = &e;
                break;
            }
        }
    }
    if (slot == nullptr) return false;
    *slot = HAL_KeyStoreEntry{};
    slot->in_use = true;
    slot->type = type;
    slot->length = static_cast<uint8_t>(length);
    slot->key_id = key_id;
    if (length > 0) std::memcpy(slot->data, data, length);
    StartSave();
    return true;
}

bool HAL_KeyStoreIsSecured(void) {
    EnsureLoaded();
    for (const HAL_KeyStoreEntry& e : g.entries) {
        if (e.in_use && (e.type == 1 || e.type == 2)) return true;
    }
    return false;
}

bool HAL_KeyStoreChallengeId(uint32_t* out) {
    EnsureLoaded();
    for (const HAL_KeyStoreEntry& e : g.entries) {
        if (e.in_use && e.type == 1 && e.length == 16) {
            *out = e.key_id;
            return true;
        }
    }
    return false;
}

uint32_t HAL_KeyStoreDeriveKey(uint32_t key_id, uint8_t* out) {
    EnsureLoaded();
    for (const HAL_KeyStoreEntry& e : g.entries) {
        if (e.in_use && e.key_id == key_id && e.length >= 16) {
            // The TEA key bytes are the four words most significant byte
            // first, which is the entry's data as stored.
            std::memcpy(out, e.data, 16);
            return 16;
        }
    }
    return 0;
}

const HAL_KeyStoreEntry* HAL_KeyStoreEntryAt(uint32_t index) {
    EnsureLoaded();
    return index < HAL_KEYSTORE_ENTRIES ? &g.entries[index] : nullptr;
}

bool HAL_KeyStoreSaving(void) { return g.saving; }

void HAL_KeyStoreResetForTest(void) {
    if (g.handle != nullptr) FS_Close(&g.handle);
    g = Store{};
}

}  // extern "C"
