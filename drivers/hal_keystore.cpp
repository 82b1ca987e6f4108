// The board's authentication key store (four entries, kept for the run).
#include "drivers/hal_keystore.h"

#include <cstring>

namespace {
HAL_KeyStoreEntry g_entries[HAL_KEYSTORE_ENTRIES];
}  // namespace

extern "C" {

bool HAL_KeyStoreSet(uint8_t type, uint32_t key_id, const uint8_t* data, uint32_t length) {
    if (length > HAL_KEYSTORE_DATA_BYTES) return false;
    HAL_KeyStoreEntry* slot = nullptr;
    for (HAL_KeyStoreEntry& e : g_entries) {
        if (e.in_use && e.key_id == key_id) {
            slot = &e;
            break;
        }
    }
    if (slot == nullptr) {
        for (HAL_KeyStoreEntry& e : g_entries) {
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
    return true;
}

bool HAL_KeyStoreIsSecured(void) {
    for (const HAL_KeyStoreEntry& e : g_entries) {
        if (e.in_use && (e.type == 1 || e.type == 2)) return true;
    }
    return false;
}

bool HAL_KeyStoreChallengeId(uint32_t* out) {
    for (const HAL_KeyStoreEntry& e : g_entries) {
        if (e.in_use && e.type == 1 && e.length == 16) {
            *out = e.key_id;
            return true;
        }
    }
    return false;
}

uint32_t HAL_KeyStoreDeriveKey(uint32_t key_id, uint8_t* out) {
    for (const HAL_KeyStoreEntry& e : g_entries) {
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
    return index < HAL_KEYSTORE_ENTRIES ? &g_entries[index] : nullptr;
}

void HAL_KeyStoreResetForTest(void) {
    for (HAL_KeyStoreEntry& e : g_entries) e = HAL_KeyStoreEntry{};
}

}  // extern "C"
