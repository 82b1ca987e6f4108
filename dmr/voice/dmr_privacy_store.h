// DMR voice privacy: the privacy profile of the current channel or network,
// the user's privacy setting (settings item 17), the privacy key store of 30
// keys (settings item 16) and the four Tier III authentication keys
// (settings item 15). Keys come from the configuration database when it is
// programmed (and are wiped there), are erased on request or by a full stun,
// and the application is told the privacy state through the "PERS task".
// Everything runs in the "CP task"; other tasks use the posting functions.
#pragma once

#include <cstdint>

#include "storage/db_update.h"

inline constexpr uint32_t DMR_PRIVACY_KEYS = 30;
inline constexpr uint32_t DMR_KEY_MATERIAL_BYTES = 34;
inline constexpr uint32_t DMR_KEY_RECORD_BYTES = 40;
inline constexpr uint32_t DMR_AUTH_KEYS = 4;
inline constexpr uint32_t DMR_AUTH_KEY_BYTES = 16;
inline constexpr uint32_t DMR_AUTH_STORE_BYTES = DMR_AUTH_KEYS * (1 + DMR_AUTH_KEY_BYTES);  // 68

inline constexpr uint32_t DMR_ITEM_AUTH_KEYS = 15;
inline constexpr uint32_t DMR_ITEM_KEY_STORE = 16;
inline constexpr uint32_t DMR_ITEM_PRIVACY_SETTING = 17;

// Database 1 fields.
inline constexpr uint32_t DMR_DB_TRUNKED_PROFILE = 0x01A900;  // + field number
inline constexpr uint32_t DMR_DB_CONV_PROFILE = 0x01B800;     // + field number
inline constexpr uint32_t DMR_DB_KEY_STATUS = 0x01B300;
inline constexpr uint32_t DMR_DB_KEY_ID = 0x01B301;
inline constexpr uint32_t DMR_DB_KEY_TYPE = 0x01B302;
inline constexpr uint32_t DMR_DB_KEY_MATERIAL = 0x01B303;
inline constexpr uint32_t DMR_DB_KEY_ENTRIES = 0x01B3FF;
inline constexpr uint32_t DMR_DB_NET_KEY_SLOT = 0x01A600;
inline constexpr uint32_t DMR_DB_NET_KEY_STATUS = 0x01A60D;
inline constexpr uint32_t DMR_DB_NET_KEY = 0x01A60E;
inline constexpr uint32_t DMR_DB_NET_ENTRIES = 0x01A6FF;

// Messages to the "PERS task".
inline constexpr uint16_t DMR_MSG_PRIVACY_CONFIG = 0x1CBA;  // 36 bytes
inline constexpr uint16_t DMR_MSG_PRIVACY_STATE = 0x1CBB;   // 48 bytes
inline constexpr uint16_t DMR_MSG_PRIVACY_EVENT = 0x1CBD;   // 32 bytes
inline constexpr uint32_t DMR_PRIVACY_EVENT_KEY_ERASED = 3;
inline constexpr uint32_t DMR_PRIVACY_EVENT_ALL_ERASED = 4;
inline constexpr uint32_t DMR_PRIVACY_EVENT_CLEAR_CALL = 9;

// Error reports of configuration the stores cannot hold.
inline constexpr uint32_t DMR_ERR_KEY_INDEX = 0x7140;      // profile key index above 29
inline constexpr uint32_t DMR_ERR_NET_KEY_SLOT = 0x7141;   // network key slot above 3

struct DMR_PrivacyProfile {
    uint8_t enabled;
    uint8_t setting;
    uint8_t clear_rx_announce;
    uint8_t clear_tx_announce;
    uint8_t option9;
    uint32_t key_index;  // 0..29; DMR_PRIVACY_KEYS: no key selected
};

// One key of the store; persisted as 4 type bytes, 2 id bytes and 34
// material bytes, big-endian.
struct DMR_PrivacyKey {
    uint32_t type;
    uint16_t id;
    uint8_t material[DMR_KEY_MATERIAL_BYTES];
};

struct DMR_AuthKey {
    uint8_t present;
    uint8_t key[DMR_AUTH_KEY_BYTES];
};

typedef void DMR_SettingFunction(uint8_t setting);

extern "C" {

// ---- profile and setting
void DMR_LoadPrivacyProfile(uint32_t channel);
void DMR_ReadPrivacyProfile(uint32_t trunked, uint32_t entry);
void DMR_ClearPrivacyProfile(void);
uint8_t DMR_GetServiceFlag(void);
uint8_t DMR_GetPrivacySetting(void);
uint8_t DMR_GetClearRxAnnounce(void);
uint8_t DMR_GetClearTxAnnounce(void);
uint8_t DMR_GetPrivacyOption9(void);
void DMR_PostServiceSetting(const uint8_t* value);
void DMR_PostServiceSettingToggle(void);
void DMR_PostGetServiceSetting(DMR_SettingFunction* function);
uint32_t DMR_ApplyServiceSetting(uint8_t value);

// ---- keys
uint32_t DMR_KeyLength(uint32_t type);
uint8_t DMR_IsSelectedKey(uint32_t key_id, uint32_t key_type);
uint8_t DMR_HasSelectedKey(void);
uint16_t DMR_SelectedKeyId(void);
uint32_t DMR_SelectedKeyType(void);
void DMR_GetSelectedKey(uint32_t key_id, uint32_t key_type, uint8_t* out);
uint8_t DMR_GetAuthKey(uint8_t* out, uint32_t slot);
void DMR_SaveKeyStore(void);
uint32_t DMR_EraseKeys(uint32_t mode);
void DMR_EraseFlaggedKeys(void);
void DMR_PostEraseSelectedKey(void);
void DMR_PostEraseAllKeys(void);
uint32_t DMR_ProvisionKeys(DB_UpdateSession* session);
void DMR_ReconcileKeyStatus(void);
void DMR_ReconcileSettingsItem16(void);

// ---- status
void DMR_PostPrivacyConfig(uint16_t channel);
void DMR_PostPrivacyState(uint8_t on, uint8_t key_missing, uint8_t key_ok, uint8_t force);
void DMR_PostPrivacyEvent(uint32_t code);
uint8_t DMR_PrivacyKeyMissing(void);
// A clear call (no privacy) on reception (transmit 0) or transmission: while
// privacy is on and the announcement is armed, ends the armed period with
// the clear-call event when that direction's announce byte is set.
void DMR_AnnounceClearCall(uint8_t transmit);
// The state message as the privacy machine posts it: on and key missing as
// they are now, key ok as given; arm: the clear-call announcement is armed
// again.
void DMR_PostPrivacyStateKeyOk(uint8_t key_ok, uint8_t force, uint8_t arm);
// The key-ok flag of the last state message (0 after a key mismatch).
uint8_t DMR_PrivacyLastKeyOk(void);

// ---- full stun: registered with SIG_AddStunListener at the privacy start
void DMR_OnStunChange(const uint32_t* state);
// The direction stop the full stun runs (both directions); null: none.
typedef void DMR_PrivacyStopFunction(void);
void DMR_SetPrivacyStopHook(DMR_PrivacyStopFunction* function);

// ---- encoding of the persisted stores (1200 and 68 bytes)
void DMR_EncodeKeyStore(const DMR_PrivacyKey* keys, uint8_t* out);
void DMR_DecodeKeyStore(const uint8_t* in, DMR_PrivacyKey* keys);

// ---- inspection (tests)
const DMR_PrivacyProfile* DMR_GetPrivacyProfile(void);
const DMR_PrivacyKey* DMR_GetKeyStore(void);
// The module's RAM as every start finds it.
void DMR_PrivacyStoreClearRam(void);
}
