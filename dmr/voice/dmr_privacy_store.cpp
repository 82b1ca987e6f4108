/*
 * Holds the current privacy profile, the traffic keys, the authentication keys and the last
 * reported status in one RAM record, g, and keeps the keys and the user's on/off setting in
 * settings items. Loading a profile picks one key by index, and the privacy machine then asks here
 * whether a key id and type match it and fetches its material. Provisioning moves new key material
 * out of database 1 into the settings items and writes zeros over it in the database. Key erasure
 * reads the stored keys into g, clears some and writes the whole store back. Status changes go to
 * the "PERS task" as messages, and requests posted by other tasks run in the "CP task".
 */
#include "dmr/voice/dmr_privacy_store.h"

#include <cstring>

#include "callproc/core/cp_state.h"
#include "pers/pers_features.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"

namespace {

constexpr uint32_t kKeyStoreBytes = DMR_PRIVACY_KEYS * DMR_KEY_RECORD_BYTES;  // 1200
// One past the last index, so the range check that guards g.keys also rejects "no key".
constexpr uint32_t kNoKey = DMR_PRIVACY_KEYS;
constexpr uint16_t kNoChannel = 0xFFFF;
constexpr uint32_t kPrivacyFeature = 13;

// The state as last posted, which DMR_PostPrivacyState compares with the new one to suppress
// repeats. The armed flag is separate: it lets DMR_AnnounceClearCall report once and is then
// cleared until something sets it again.
struct Status {
    uint8_t on;
    uint8_t key_missing;
    uint8_t key_ok;
    uint8_t armed;
    uint16_t channel;
};

struct State {
    DMR_PrivacyProfile profile;
    DMR_PrivacyKey keys[DMR_PRIVACY_KEYS];
    DMR_AuthKey auth[DMR_AUTH_KEYS];
    // False until g.auth mirrors its settings item; DMR_GetAuthKey loads it on first use.
    bool auth_read;
    Status status;
    DMR_PrivacyStopFunction* stop;
};

// Three fields do not start at zero: the key index (0 would select the first key), key_ok and the
// channel. DMR_PrivacyStoreClearRam has to set the same three again after its wipe.
State g{{0, 0, 0, 0, 0, kNoKey}, {}, {}, false, {0, 0, 1, 0, kNoChannel}, nullptr};

// ---- persisted images

void EncodeAuth(const DMR_AuthKey* auth, uint8_t* out) {
    // The image is packed in steps of 17 bytes, the present flag first and the key after it: slot
    // 2 has its flag at byte 34 and its key from byte 35. DecodeAuth must use the same layout.
    for (uint32_t i = 0; i < DMR_AUTH_KEYS; ++i) {
        out[i * 17] = auth[i].present;
        std::memcpy(out + i * 17 + 1, auth[i].key, DMR_AUTH_KEY_BYTES);
    }
}

void DecodeAuth(const uint8_t* in, DMR_AuthKey* auth) {
    for (uint32_t i = 0; i < DMR_AUTH_KEYS; ++i) {
        auth[i].present = in[i * 17];
        std::memcpy(auth[i].key, in + i * 17 + 1, DMR_AUTH_KEY_BYTES);
    }
}

// Settings item 16 into keys (all empty while the item holds its default).
void ReadKeyStore(DMR_PrivacyKey* keys) {
    uint8_t image[kKeyStoreBytes];
    (void)NV_ReadItem(DMR_ITEM_KEY_STORE, image, sizeof image);
    DMR_DecodeKeyStore(image, keys);
}

void ReadAuthStore(DMR_AuthKey* auth) {
    uint8_t image[DMR_AUTH_STORE_BYTES];
    (void)NV_ReadItem(DMR_ITEM_AUTH_KEYS, image, sizeof image);
    DecodeAuth(image, auth);
}

uint8_t ReadSetting() {
    // The preset 1 means privacy counts as switched on if the read leaves the byte untouched.
    uint8_t v = 1;
    (void)NV_ReadItem(DMR_ITEM_PRIVACY_SETTING, &v, 1);
    return v;
}

// The volatile writes keep the compiler from dropping the clearing of a buffer that is not read
// again, which it may do with a plain memset.
void Wipe(void* p, uint32_t n) {
    volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
    for (uint32_t i = 0; i < n; ++i) b[i] = 0;
}

void ClearKey(DMR_PrivacyKey& k) { Wipe(&k, sizeof k); }

// ---- messages to the "PERS task"

// A 0x1C00-family request: header, the address block {4, 2, local node, 2},
// all other bytes zero.
template <uint32_t N>
struct PersRequest {
    // Aligned as an OS_Message because the constructor writes the header through that type and
    // Post hands the bytes over as one.
    alignas(OS_Message) uint8_t bytes[N];
    explicit PersRequest(uint16_t number) {
        std::memset(bytes, 0, N);
        *reinterpret_cast<OS_Message*>(bytes) = OS_Message{static_cast<uint16_t>(N), number, OS_MSG_KIND_QUEUED};
        bytes[8] = 4;
        bytes[9] = 2;
        bytes[10] = OS_GetLocalNodeId();
        bytes[11] = 2;
    }
    void Post() { OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(bytes)); }
};

void SendConfig() {
    PersRequest<36> m(DMR_MSG_PRIVACY_CONFIG);
    // The two words carry 3 or 0 from the profile's enable flag alone; the user's setting travels
    // separately in byte 32.
    const uint32_t three = g.profile.enabled != 0 ? 3 : 0;
    m.bytes[12] = g.profile.enabled;
    be::Put32(m.bytes + 16, three);
    be::Put32(m.bytes + 28, three);
    m.bytes[32] = g.profile.setting;
    m.Post();
}

// Sends g.status as it stands, so callers update it first. The key_ok word is inverted, 1 meaning
// a bad key: privacy on with a good, present key gives the words 0, 0, 3.
void SendState() {
    PersRequest<48> m(DMR_MSG_PRIVACY_STATE);
    be::Put32(m.bytes + 32, g.status.key_missing != 0 ? 1 : 0);
    be::Put32(m.bytes + 36, g.status.key_ok != 0 ? 0 : 1);
    be::Put32(m.bytes + 40, g.status.on != 0 ? 3 : 0);
    be::Put16(m.bytes + 44, g.status.channel);
    m.Post();
}

// The profile must allow privacy and the user must have it switched on; either one at 0 makes it
// off.
uint8_t PrivacyOn() { return (g.profile.enabled != 0 && g.profile.setting != 0) ? 1 : 0; }

// The state as the callers post it: key ok as last remembered.
void PostCurrentState(uint8_t force) {
    DMR_PostPrivacyState(PrivacyOn(), DMR_PrivacyKeyMissing(), g.status.key_ok, force);
}

// ---- database 1 profiles

uint32_t ProfileField(uint32_t trunked, uint32_t field) {
    return (trunked != 0 ? DMR_DB_TRUNKED_PROFILE : DMR_DB_CONV_PROFILE) + field;
}

uint32_t ReadField(uint32_t trunked, uint32_t entry, uint32_t field, uint32_t bits) {
    const uint32_t v = DB_ReadParam(nullptr, ProfileField(trunked, field), entry, 0, bits, 0, 0);
    // Masks the value to the field's width, for example 8 bits with 0xFF and 1 bit with 1. A width
    // of 32 skips the mask because shifting a 32-bit value by 32 is undefined in C++.
    return bits >= 32 ? v : (v & ((1u << bits) - 1));
}

uint32_t KeyEntries(DB_Version* handle) { return DB_GetEntryCount(handle, DMR_DB_KEY_ENTRIES); }

// Clears, for every profile of the kind whose enable and erase fields are
// set, the key at its index.
void EraseFlagged(uint32_t trunked) {
    const uint32_t entries = DB_GetEntryCount(nullptr, ProfileField(trunked, 0) | 0xFF);
    for (uint32_t e = 0; e < entries; ++e) {
        if (ReadField(trunked, e, 1, 8) == 0 || ReadField(trunked, e, 4, 8) == 0) continue;
        const uint32_t index = ReadField(trunked, e, 3, 8);
        // A bad index is reported and skipped so that the remaining profiles are still handled.
        // Only RAM is cleared here; the callers save the store afterwards.
        if (index >= DMR_PRIVACY_KEYS) {
            SYSERR_Report(DMR_ERR_KEY_INDEX, SYSERR_HERE(), index, e);
            continue;
        }
        ClearKey(g.keys[index]);
    }
}

// ---- provisioning steps (database update session, its completion taken)

bool WriteStep(DB_UpdateSession* s, uint32_t id, uint32_t entry, uint32_t value) {
    // The wait after the write makes the steps strictly sequential, and a non-zero completion
    // counts as failure.
    DB_WriteParam(s, id, entry, 0, value);
    return DB_WaitUpdate(s) == 0;
}

bool ZeroStep(DB_UpdateSession* s, uint32_t id, uint32_t entry, uint32_t count) {
    // A key type without a known length gives count 0, which succeeds without a write. Otherwise
    // count must not exceed the zero buffer, DMR_KEY_MATERIAL_BYTES.
    if (count == 0) return true;
    uint8_t zeros[DMR_KEY_MATERIAL_BYTES] = {};
    DB_WriteArray(s, id, entry, count, 0, zeros);
    return DB_WaitUpdate(s) == 0;
}

// True for n = 0 as well, so new material with a key type of unknown length is refused during
// provisioning.
bool AllZero(const uint8_t* p, uint32_t n) {
    uint8_t any = 0;
    for (uint32_t i = 0; i < n; ++i) any |= p[i];
    return any == 0;
}

// Id and type must both match, and the first match wins. An empty record matches id 0 with type 0,
// which is why provisioning rules out zeros before it searches.
const DMR_PrivacyKey* FindKey(const DMR_PrivacyKey* keys, uint32_t id, uint32_t type) {
    for (uint32_t i = 0; i < DMR_PRIVACY_KEYS; ++i) {
        if (keys[i].id == id && keys[i].type == type) return &keys[i];
    }
    return nullptr;
}

// Rebuilds g.keys from the database entries, entry j becoming key j. The caller must have wiped
// g.keys and checked that entries fits the array. Returns false at the first failed step, leaving
// the later entries empty.
bool ProvisionPrivacyKeys(DB_UpdateSession* s, DB_Version* v, const DMR_PrivacyKey* old, uint32_t entries) {
    for (uint32_t j = 0; j < entries; ++j) {
        DMR_PrivacyKey& k = g.keys[j];
        k.type = DB_ReadParam(v, DMR_DB_KEY_TYPE, j, 0, 8, 0, 0) & 0xFF;
        k.id = static_cast<uint16_t>(DB_ReadParam(v, DMR_DB_KEY_ID, j, 0, 8, 0, 0) & 0xFF);
        const uint32_t length = DMR_KeyLength(k.type);
        const uint32_t status = DB_ReadParam(v, DMR_DB_KEY_STATUS, j, 0, 8, 0, 0) & 0xFF;
        switch (status) {
            // No material for this entry: the id and type are taken over and the material stays
            // zero from the caller's wipe.
            case 0:
                break;
            case 1: {
                // Status 1 means the material is already in the settings store. It is looked up by
                // id and type rather than by position, so a key stored at index 2 and now listed
                // as entry 5 moves to g.keys[5]. If it is not found, the entry's status goes back
                // to 0.
                const DMR_PrivacyKey* held = (k.id != 0 && k.type != 0) ? FindKey(old, k.id, k.type) : nullptr;
                if (held != nullptr) {
                    std::memcpy(k.material, held->material, sizeof k.material);
                } else if (!WriteStep(s, DMR_DB_KEY_STATUS, j, 0)) {
                    return false;
                }
                break;
            }
            case 2: {
                // Status 2 means the database carries new material. It must have the full length
                // for its type and not be all zero; it is then copied to RAM and the status
                // becomes 1, so the next provisioning looks for the key in the settings store.
                const uint32_t got = DB_ReadBytes(v, DMR_DB_KEY_MATERIAL, j, length, 0, k.material, 0);
                if (got != length || AllZero(k.material, length)) return false;
                if (!WriteStep(s, DMR_DB_KEY_STATUS, j, 1)) return false;
                break;
            }
            default:
                SYSERR_Fatal(status, j, SYSERR_HERE());
        }
        // Runs for every status that gets this far, so no key material stays readable in the
        // database entry.
        if (!ZeroStep(s, DMR_DB_KEY_MATERIAL, j, length)) return false;
    }
    return true;
}

bool ProvisionAuthKeys(DB_UpdateSession* s, DB_Version* v) {
    const uint32_t entries = DB_GetEntryCount(v, DMR_DB_NET_ENTRIES);
    if (entries > DMR_AUTH_KEYS) return false;
    DMR_AuthKey old[DMR_AUTH_KEYS];
    // The stored keys are read before g.auth is wiped, since entries with status 1 take their key
    // from this copy.
    ReadAuthStore(old);
    Wipe(g.auth, sizeof g.auth);
    // Set here so that a later DMR_GetAuthKey does not replace the rebuilt keys with a fresh read
    // of the settings item.
    g.auth_read = true;
    bool ok = true;
    for (uint32_t k = 0; k < entries && ok; ++k) {
        // Unlike the privacy keys, an entry names its slot, so entry 0 may fill slot 3. Statuses
        // other than 1 (keep the stored key) and 2 (take the new one) leave the slot empty.
        const uint32_t slot = DB_ReadParam(v, DMR_DB_NET_KEY_SLOT, k, 0, 8, 0, 0) & 0xFF;
        const uint32_t status = DB_ReadParam(v, DMR_DB_NET_KEY_STATUS, k, 0, 8, 0, 0) & 0xFF;
        if (status != 1 && status != 2) continue;
        if (slot >= DMR_AUTH_KEYS) {
            // The store has four slots: the key cannot be held.
            SYSERR_Report(DMR_ERR_NET_KEY_SLOT, SYSERR_HERE(), slot, k);
            continue;
        }
        if (status == 1) {
            g.auth[slot] = old[slot];
            g.auth[slot].present = 1;
            continue;
        }
        uint8_t key[DMR_AUTH_KEY_BYTES];
        if (DB_ReadBytes(v, DMR_DB_NET_KEY, k, DMR_AUTH_KEY_BYTES, 0, key, 0) != DMR_AUTH_KEY_BYTES) {
            ok = false;
        } else {
            std::memcpy(g.auth[slot].key, key, sizeof key);
            g.auth[slot].present = 1;
            ok = WriteStep(s, DMR_DB_NET_KEY_STATUS, k, 1) && ZeroStep(s, DMR_DB_NET_KEY, k, DMR_AUTH_KEY_BYTES);
        }
        // Wiped on success and failure alike, as is the old copy after the loop, before any
        // return.
        Wipe(key, sizeof key);
    }
    Wipe(old, sizeof old);
    if (!ok) return false;
    if (NV_Begin()) {
        uint8_t image[DMR_AUTH_STORE_BYTES];
        EncodeAuth(g.auth, image);
        NV_WriteItem(DMR_ITEM_AUTH_KEYS, image, sizeof image);
        NV_Commit(nullptr);
        Wipe(image, sizeof image);
    }
    return true;
}

// Posted calls.
void ApplyCall(void* payload) {
    uint8_t value;
    std::memcpy(&value, payload, 1);
    (void)DMR_ApplyServiceSetting(value);
}
// Reads the setting when the call runs, not when it was posted, so a second queued toggle starts
// from the value the first one left.
void ToggleCall(void*) { (void)DMR_ApplyServiceSetting(g.profile.setting != 0 ? 0 : 1); }
void GetCall(void* payload) {
    DMR_SettingFunction* fn;
    std::memcpy(&fn, payload, sizeof fn);
    if (fn != nullptr) fn(g.profile.setting);
}
void EraseSelectedCall(void*) { (void)DMR_EraseKeys(0); }
void EraseAllCall(void*) { (void)DMR_EraseKeys(1); }

}  // namespace

extern "C" {

// ---------------------------------------------------------------- images

void DMR_EncodeKeyStore(const DMR_PrivacyKey* keys, uint8_t* out) {
    // Record i starts at i * DMR_KEY_RECORD_BYTES: the big-endian type in bytes 0-3, the id in
    // bytes 4-5, the material from byte 6. With 1200 bytes for 30 keys a record takes 40, so key 2
    // starts at byte 80. DMR_DecodeKeyStore reads the same offsets, and stored images depend on
    // them.
    for (uint32_t i = 0; i < DMR_PRIVACY_KEYS; ++i) {
        uint8_t* r = out + i * DMR_KEY_RECORD_BYTES;
        be::Put32(r, keys[i].type);
        be::Put16(r + 4, keys[i].id);
        std::memcpy(r + 6, keys[i].material, DMR_KEY_MATERIAL_BYTES);
    }
}

void DMR_DecodeKeyStore(const uint8_t* in, DMR_PrivacyKey* keys) {
    for (uint32_t i = 0; i < DMR_PRIVACY_KEYS; ++i) {
        const uint8_t* r = in + i * DMR_KEY_RECORD_BYTES;
        keys[i].type = be::Get32(r);
        keys[i].id = static_cast<uint16_t>((r[4] << 8) | r[5]);
        std::memcpy(keys[i].material, r + 6, DMR_KEY_MATERIAL_BYTES);
    }
}

// ---------------------------------------------------------------- profile

void DMR_ClearPrivacyProfile(void) {
    // The key index and the loaded keys stay as they are; enabled = 0 is what makes PrivacyOn
    // report off. DMR_PostPrivacyConfig later reads the setting again, but not the enable flag.
    g.profile.enabled = 0;
    g.profile.setting = 0;
    g.profile.clear_rx_announce = 0;
    g.profile.clear_tx_announce = 0;
    g.profile.option9 = 0;
}

void DMR_LoadPrivacyProfile(uint32_t channel) {
    // Reset first, so that each early exit leaves privacy disabled with no key selected.
    g.profile = DMR_PrivacyProfile{0, 0, 0, 0, 0, kNoKey};
    const uint32_t state = CP_GetCpState();
    // State 3 takes the trunked profile from the network's row and ignores the channel. State 2
    // takes the conventional profile through the channel, and only if its entry kind is 6. Other
    // states keep the cleared profile.
    if (state == 3) {
        DMR_ReadPrivacyProfile(1, TRK_FindNetworkFieldRow(DMR_DB_TRUNKED_PROFILE, 0));
    } else if (state == 2) {
        if (DB_GetEntryKindVia0518(channel) != 6) return;
        DMR_ReadPrivacyProfile(0, DB_GetParam011522Via0701(channel));
    }
}

void DMR_ReadPrivacyProfile(uint32_t trunked, uint32_t entry) {
    // 0xFFFF stands for no entry and leaves the profile as the caller set it.
    if (entry == 0xFFFF) return;
    if (!DB_IsLoaded(1)) SYSERR_Fatal(1, entry, SYSERR_HERE());
    g.profile.enabled = static_cast<uint8_t>(ReadField(trunked, entry, 1, 1));
    // A disabled profile stops here, before the key store is read, so g.keys may still hold what
    // an earlier load left there.
    if (g.profile.enabled == 0) return;
    g.profile.setting = ReadSetting();
    g.profile.clear_rx_announce = static_cast<uint8_t>(ReadField(trunked, entry, 5, 1));
    g.profile.clear_tx_announce = static_cast<uint8_t>(ReadField(trunked, entry, 6, 1));
    g.profile.option9 = static_cast<uint8_t>(ReadField(trunked, entry, 9, 1));
    const uint32_t index = ReadField(trunked, entry, 3, 8);
    ReadKeyStore(g.keys);
    if (index >= DMR_PRIVACY_KEYS) {
        // The store holds 30 keys: such an index selects none.
        SYSERR_Report(DMR_ERR_KEY_INDEX, SYSERR_HERE(), index, entry);
        g.profile.key_index = kNoKey;
        return;
    }
    g.profile.key_index = index;
}

uint8_t DMR_GetServiceFlag(void) { return g.profile.enabled; }
uint8_t DMR_GetPrivacySetting(void) { return g.profile.setting; }
uint8_t DMR_GetClearRxAnnounce(void) { return g.profile.clear_rx_announce; }
uint8_t DMR_GetClearTxAnnounce(void) { return g.profile.clear_tx_announce; }
uint8_t DMR_GetPrivacyOption9(void) { return g.profile.option9; }

// The byte is copied into the message, so the caller's variable need not outlive this call.
void DMR_PostServiceSetting(const uint8_t* value) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, &ApplyCall, 1);
    std::memcpy(p, value, 1);
    OS_SendCallMsg(OS_TASK_CP);
}

void DMR_PostServiceSettingToggle(void) { OS_PostCall(OS_TASK_CP, &ToggleCall); }

// The function is called later in the "CP task" with the setting as it is then; a null function is
// skipped.
void DMR_PostGetServiceSetting(DMR_SettingFunction* function) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, &GetCall, sizeof function);
    std::memcpy(p, &function, sizeof function);
    OS_SendCallMsg(OS_TASK_CP);
}

// Returns 1 only when the setting changed and a settings write could be opened. The value must be
// 0 or 1, because value ^ 1 is used as its inverse.
uint32_t DMR_ApplyServiceSetting(uint8_t value) {
    if (TRK_IsOptionD0Set()) return 0;
    // Posted before the comparison, so the "PERS task" gets the feature state even when the
    // setting already has this value.
    PERS_PostFeatureState(kPrivacyFeature, static_cast<uint32_t>(value ^ 1));
    if (g.profile.setting == value) return 0;
    g.profile.setting = value;
    if (!NV_Begin()) return 0;
    NV_WriteItem(DMR_ITEM_PRIVACY_SETTING, &g.profile.setting, 1);
    NV_Commit(nullptr);
    const uint8_t on = g.profile.enabled != 0 ? g.profile.setting : 0;
    DMR_PostPrivacyState(on, DMR_PrivacyKeyMissing(), g.status.key_ok, 0);
    // Switching privacy on arms the clear-call announcement again; switching it off disarms it.
    g.status.armed = on;
    return 1;
}

// ---------------------------------------------------------------- keys

uint32_t DMR_KeyLength(uint32_t type) {
    switch (type) {
        case 1: return 5;
        case 2: return 8;
        case 4: return 16;
        case 5: return 32;
        default: return 0;
    }
}

uint8_t DMR_IsSelectedKey(uint32_t key_id, uint32_t key_type) {
    // Id 0 and type 0 mark an empty record, so they never match, even when the selected record is
    // itself empty.
    if (key_id == 0 || key_type == 0 || g.profile.key_index >= DMR_PRIVACY_KEYS) return 0;
    const DMR_PrivacyKey& k = g.keys[g.profile.key_index];
    return (k.id == key_id && k.type == key_type) ? 1 : 0;
}

uint8_t DMR_HasSelectedKey(void) {
    if (g.profile.key_index >= DMR_PRIVACY_KEYS) return 0;
    const DMR_PrivacyKey& k = g.keys[g.profile.key_index];
    return (k.id != 0 && k.type != 0) ? 1 : 0;
}

uint16_t DMR_SelectedKeyId(void) {
    return g.profile.key_index < DMR_PRIVACY_KEYS ? g.keys[g.profile.key_index].id : 0;
}

uint32_t DMR_SelectedKeyType(void) {
    return g.profile.key_index < DMR_PRIVACY_KEYS ? g.keys[g.profile.key_index].type : 0;
}

// Writes exactly the length of the requested type, zeros when that key is not the selected one.
// For an unknown type nothing is written, so the caller must preset the buffer, as LoadKey does.
void DMR_GetSelectedKey(uint32_t key_id, uint32_t key_type, uint8_t* out) {
    const uint32_t n = DMR_KeyLength(key_type);
    if (DMR_IsSelectedKey(key_id, key_type) != 0) {
        std::memcpy(out, g.keys[g.profile.key_index].material, n);
    } else {
        std::memset(out, 0, n);
    }
}

// Returns 0 and leaves out untouched for a slot out of range or without a key.
uint8_t DMR_GetAuthKey(uint8_t* out, uint32_t slot) {
    if (slot >= DMR_AUTH_KEYS) return 0;
    if (!g.auth_read) {
        ReadAuthStore(g.auth);
        g.auth_read = true;
    }
    if (g.auth[slot].present == 0) return 0;
    std::memcpy(out, g.auth[slot].key, DMR_AUTH_KEY_BYTES);
    return 1;
}

void DMR_SaveKeyStore(void) {
    if (!NV_Begin()) return;
    uint8_t image[kKeyStoreBytes];
    DMR_EncodeKeyStore(g.keys, image);
    NV_WriteItem(DMR_ITEM_KEY_STORE, image, sizeof image);
    NV_Commit(nullptr);
    // The image is a second copy of all the keys, so it does not stay on the stack.
    Wipe(image, sizeof image);
}

// Changes RAM only. g.keys must be freshly read beforehand and saved afterwards, as DMR_EraseKeys
// and DMR_OnStunChange do.
void DMR_EraseFlaggedKeys(void) {
    EraseFlagged(1);
    EraseFlagged(0);
}

uint32_t DMR_EraseKeys(uint32_t mode) {
    // The save at the end rewrites the whole store, so RAM must first match it; otherwise keys not
    // yet loaded in this run would be overwritten with empty records.
    ReadKeyStore(g.keys);
    if (!DB_IsLoaded(1)) return 0;
    switch (mode) {
        case 0:
            // The event and the forced state go out even when no key is selected. Clearing the
            // record zeroes its id and type, which is how DMR_PrivacyKeyMissing then sees the
            // loss.
            if (g.profile.key_index < DMR_PRIVACY_KEYS) ClearKey(g.keys[g.profile.key_index]);
            DMR_PostPrivacyEvent(DMR_PRIVACY_EVENT_KEY_ERASED);
            PostCurrentState(1);
            break;
        case 1: {
            uint32_t n = KeyEntries(nullptr);
            // The database may list more entries than the store has places, so the count is capped
            // to stay inside g.keys.
            if (n > DMR_PRIVACY_KEYS) n = DMR_PRIVACY_KEYS;
            for (uint32_t i = 0; i < n; ++i) ClearKey(g.keys[i]);
            DMR_PostPrivacyEvent(DMR_PRIVACY_EVENT_ALL_ERASED);
            PostCurrentState(1);
            break;
        }
        case 2:
            DMR_EraseFlaggedKeys();
            break;
        default:
            break;
    }
    DMR_SaveKeyStore();
    return 1;
}

void DMR_PostEraseSelectedKey(void) { OS_PostCall(OS_TASK_CP, &EraseSelectedCall); }
void DMR_PostEraseAllKeys(void) { OS_PostCall(OS_TASK_CP, &EraseAllCall); }

uint32_t DMR_ProvisionKeys(DB_UpdateSession* session) {
    DB_Version* v = DB_UpdateObject(session);
    // An update of another database holds no keys to move, so it counts as success.
    if (DB_ObjectDatabase(v) != 1) return 1;
    const uint32_t entries = KeyEntries(v);
    if (entries > DMR_PRIVACY_KEYS) return 0;

    DMR_PrivacyKey old[DMR_PRIVACY_KEYS];
    // The old keys come from the settings item, not from g.keys, so they are found even if no
    // profile has been loaded in this run.
    ReadKeyStore(old);
    Wipe(g.keys, sizeof g.keys);
    DB_UpdateCompletion* completion = nullptr;
    uint32_t argument = 0;
    // The steps below wait for their own completions, so the session's completion is set aside and
    // put back on success and failure alike.
    DB_SaveUpdateCompletion(session, &completion, &argument);

    bool ok = ProvisionPrivacyKeys(session, v, old, entries);
    Wipe(old, sizeof old);
    // The settings item is rewritten only after all the entries went through; a failure leaves the
    // stored privacy keys as they were and skips the authentication keys.
    if (ok) {
        DMR_SaveKeyStore();
        ok = ProvisionAuthKeys(session, v);
    }
    DB_RestoreUpdateCompletion(session, completion, argument);
    return ok ? 1 : 0;
}

// Needs g.keys loaded. Status 1 survives only if the store has a key with that id and type; status
// 2 is always reset to 0. For instance, an entry with id 7, type 4 and status 1 drops to 0 when no
// stored key has both values.
void DMR_ReconcileKeyStatus(void) {
    DB_UpdateSession* s = nullptr;
    if (DB_BeginUpdate(1, &s, 1) != 0) return;
    if (s == nullptr) SYSERR_Fatal(1, 0, SYSERR_HERE());
    DB_Version* v = DB_UpdateObject(s);
    const uint32_t entries = KeyEntries(v);
    for (uint32_t j = 0; j < entries; ++j) {
        const uint32_t status = DB_ReadParam(v, DMR_DB_KEY_STATUS, j, 0, 8, 0, 0) & 0xFF;
        if (status == 0) continue;
        if (status == 1) {
            const uint32_t id = DB_ReadParam(v, DMR_DB_KEY_ID, j, 0, 8, 0, 0) & 0xFF;
            const uint32_t type = DB_ReadParam(v, DMR_DB_KEY_TYPE, j, 0, 8, 0, 0) & 0xFF;
            if (FindKey(g.keys, id, type) != nullptr) continue;
        } else if (status != 2) {
            SYSERR_Fatal(status, j, SYSERR_HERE());
        }
        (void)WriteStep(s, DMR_DB_KEY_STATUS, j, 0);
    }
    (void)DB_CommitUpdate(&s, nullptr, 0);
}

// The programming service's open: the key entries of database 1 are brought
// in line with the stored key store (settings item 16). The store is read
// afresh first, so that a store not yet loaded this run does not clear the
// status of a key it holds.
void DMR_ReconcileSettingsItem16(void) {
    ReadKeyStore(g.keys);
    DMR_ReconcileKeyStatus();
}

// ---------------------------------------------------------------- status

uint8_t DMR_PrivacyKeyMissing(void) {
    if (g.status.channel == kNoChannel) return 0;
    if (g.profile.enabled == 0 || g.profile.setting == 0 || DMR_HasSelectedKey() != 0) return 0;
    if (CP_GetCpState() == 2 && DB_GetEntryKindVia0518(g.status.channel) != 6) return 0;
    return 1;
}

void DMR_PostPrivacyState(uint8_t on, uint8_t key_missing, uint8_t key_ok, uint8_t force) {
    // Compares truth values, so 1 and 3 count as the same state. This must come before the
    // assignments, and those before SendState, which reads g.status.
    const bool changed = (on != 0) != (g.status.on != 0) || (key_missing != 0) != (g.status.key_missing != 0) ||
                         (key_ok != 0) != (g.status.key_ok != 0);
    g.status.on = on;
    g.status.key_missing = key_missing;
    g.status.key_ok = key_ok;
    if (force != 0 || changed) SendState();
}

void DMR_PostPrivacyConfig(uint16_t channel) {
    // The channel must be in place before the first post, because DMR_PrivacyKeyMissing returns 0
    // without one.
    g.status = Status{0, 0, 0, 0, channel};
    g.status.key_ok = 1;
    // Read again because clearing the profile, or loading a disabled one, leaves the setting at 0
    // in RAM.
    g.profile.setting = ReadSetting();
    // Sends only if privacy is on or a key is missing, compared with the status just reset. The
    // forced post at the end follows the configuration message, so a state goes out in any case.
    PostCurrentState(0);
    g.status.armed = 1;
    PERS_PostFeatureState(kPrivacyFeature, static_cast<uint32_t>(g.profile.setting ^ 1));
    SendConfig();
    PostCurrentState(1);
}

void DMR_PostPrivacyEvent(uint32_t code) {
    PersRequest<32> m(DMR_MSG_PRIVACY_EVENT);
    be::Put32(m.bytes + 28, code);
    m.Post();
}

void DMR_AnnounceClearCall(uint8_t transmit) {
    if (PrivacyOn() == 0 || g.status.armed == 0) return;
    if ((transmit != 0 ? g.profile.clear_tx_announce : g.profile.clear_rx_announce) == 0) return;
    // Disarmed so that further clear calls stay silent until the flag is set again: by a new
    // configuration, by switching privacy on, or by DMR_PrivacyStop through
    // DMR_PostPrivacyStateKeyOk.
    g.status.armed = 0;
    PostCurrentState(0);
    DMR_PostPrivacyEvent(DMR_PRIVACY_EVENT_CLEAR_CALL);
}

void DMR_PostPrivacyStateKeyOk(uint8_t key_ok, uint8_t force, uint8_t arm) {
    DMR_PostPrivacyState(PrivacyOn(), DMR_PrivacyKeyMissing(), key_ok, force);
    // With arm 0 the flag keeps its value; it is not cleared.
    if (arm != 0) g.status.armed = 1;
}

uint8_t DMR_PrivacyLastKeyOk(void) { return g.status.key_ok; }

// ---------------------------------------------------------------- full stun

void DMR_SetPrivacyStopHook(DMR_PrivacyStopFunction* function) { g.stop = function; }

// Acts on state 2 only. The stop hook runs first, so both directions are stopped before the
// flagged keys go. The store is then read afresh for the same reason as in DMR_EraseKeys, and
// without database 1 there are no erase flags to follow.
void DMR_OnStunChange(const uint32_t* state) {
    if (state == nullptr || *state != 2) return;
    if (g.stop != nullptr) g.stop();
    ReadKeyStore(g.keys);
    if (!DB_IsLoaded(1)) return;
    DMR_EraseFlaggedKeys();
    DMR_SaveKeyStore();
}

// ---------------------------------------------------------------- inspection

const DMR_PrivacyProfile* DMR_GetPrivacyProfile(void) { return &g.profile; }
// Points at the live array, not a copy, so its contents change with later loads, erasures and
// provisioning.
const DMR_PrivacyKey* DMR_GetKeyStore(void) { return g.keys; }

void DMR_PrivacyStoreClearRam(void) {
    // Also clears the stop hook and auth_read: DMR_PrivacyInit therefore installs its hook after
    // this call, and the authentication keys are read again on next use.
    Wipe(&g, sizeof g);
    g.profile.key_index = kNoKey;
    g.status.key_ok = 1;
    g.status.channel = kNoChannel;
}
}
