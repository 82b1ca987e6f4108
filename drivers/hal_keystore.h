// The board's authentication key store: four entries {in use, type, data
// length, 32-bit key id, up to 72 data bytes}, filled by the programming
// protocol's "st" command over the internal link. Programming is secured
// while an entry of type 1 or 2 is in use. On this board the 128-bit TEA
// key of an entry is its first 16 data bytes read as four big-endian words.
// Kept in the flash file system (two files written in turn), read at the
// first use after the file system is mounted.
// Any task; the store changes only in the "FS_CLIENT task".
#pragma once

#include <cstdint>

inline constexpr uint32_t HAL_KEYSTORE_ENTRIES = 4;
inline constexpr uint32_t HAL_KEYSTORE_DATA_BYTES = 72;

struct HAL_KeyStoreEntry {
    bool in_use;
    uint8_t type;
    uint8_t length;
    uint32_t key_id;
    uint8_t data[HAL_KEYSTORE_DATA_BYTES];
};

extern "C" {
// Stores an entry: the one with the same key id, else a free one; false
// when none is free or the data is longer than an entry holds.
bool HAL_KeyStoreSet(uint8_t type, uint32_t key_id, const uint8_t* data, uint32_t length);
// True while an entry of type 1 or 2 is in use.
bool HAL_KeyStoreIsSecured(void);
// The key id of the first in-use type-1 entry with 16 data bytes.
bool HAL_KeyStoreChallengeId(uint32_t* out);
// 16 when the 128-bit key was built from the entry with that key id, else 0.
uint32_t HAL_KeyStoreDeriveKey(uint32_t key_id, uint8_t* out);
// True while the store is being written to the file system.
bool HAL_KeyStoreSaving(void);
// Tests: the entry at index (null above 3), and an empty store (the files
// are read again at the next use).
const HAL_KeyStoreEntry* HAL_KeyStoreEntryAt(uint32_t index);
void HAL_KeyStoreResetForTest(void);
}
