// Tier III site and system parameters: one record in the "CP task", read
// from the configuration (database 1) when the radio enters Tier III mode on
// a trunking network, and read by the rest of the Tier III layer through one
// getter per field. The record also holds the table of known networks (used
// to classify channels and sites), the radio's own alias text and the
// provisioned authentication key of the network.
//
// Rows of the per-network tables are the current network's rows as the
// trunking core finds them. A configuration that is not loaded is a fatal
// stop: this layer has no defaults.
#pragma once

#include <cstdint>

inline constexpr uint32_t T3_ALIAS_MAX = 31;              // characters, terminated
inline constexpr uint32_t T3_LOCATION_TEMPLATE_BYTES = 52;
inline constexpr uint32_t T3_AUTH_KEY_BYTES = 16;

// Report codes.
inline constexpr uint32_t T3_ERR_NETWORK_TABLE_KEPT = 544;  // load: a network table still allocated (reused)
inline constexpr uint32_t T3_ERR_NO_TABLE_FIND = 311;       // T3_FindNetworkEntry without a table
inline constexpr uint32_t T3_ERR_NO_TABLE_WIDTH = 284;      // T3_NetworkSiteWidth without a table
inline constexpr uint32_t T3_ERR_NO_TABLE_PRIORITY = 360;   // T3_NetworkPriority without a table
inline constexpr uint32_t T3_ERR_CHANNEL_WORD = 245;        // T3_ChannelWord: channel not in the table
inline constexpr uint32_t T3_ERR_CHANNEL_FLAGS = 265;       // T3_ChannelFlags: channel not in the table

// One known network (a row of table 0x1A300), 12 bytes.
struct T3_NetworkEntry {
    uint32_t model;        // 0x1A301
    uint16_t networkCode;  // 0x1A303
    uint8_t siteWidth;     // 0x1A302, bits of the site field
    uint8_t priority;      // 0x1A305
    uint8_t listKey;       // 0x1A304, key of the site list and site value rows
};
static_assert(sizeof(T3_NetworkEntry) == 12);

// The record, zeroed before each load; "flag" fields hold 1 when the
// configured value is non-zero.
struct T3_SiteParameters {
    uint8_t loaded;
    uint8_t registrationAccessSecs;  // 0x1A606
    uint16_t refusedHoldSecs;        // 0x1A607
    uint8_t responseSecs;            // 0x1A608
    uint8_t waitSecs;                // 0x1A60A
    uint8_t normalTries;             // 0x1A605
    uint8_t emergencyTries;          // 0x1A604
    uint8_t leaveCountFirst;         // 0x1A601 (no reader)
    uint8_t leaveCountOthers;        // 0x1A602
    uint8_t leaveCountOwn;           // 0x1A603
    uint8_t txTimeoutSecs;           // 0x1A609
    uint8_t reRegistrationHours;     // 0x1A60F
    uint8_t gatewayKind1Allowed;     // 0x1A60C, flag
    uint8_t verifyNetwork;           // 0x1A60B, flag
    uint16_t transmissionOption;     // 0x1A401
    uint8_t networkOption;           // 0x17D11 (no reader)
    uint8_t presetStatusNormal;      // 0x1A808
    uint8_t presetStatusSelected;    // 0x1A809
    uint8_t networkCount;            // rows of table 0x1A300
    T3_NetworkEntry* networks;       // heap, networkCount entries (null without rows)
    uint8_t networkFlags[3];         // 0x17316..0x17318, flags
    uint8_t talkIndividual;          // 0x1A801, flag
    uint8_t talkGroup;               // 0x1A802, flag
    uint8_t talkEmergency;           // 0x1A803, flag
    uint8_t talkGateway;             // 0x1A804, flag
    uint8_t reserved;                // always 0
    uint32_t aliasFormat;            // 0x17816
    uint8_t aliasLength;
    char aliasText[T3_ALIAS_MAX + 1];  // 0x17801, terminated
    uint8_t positionOnTx;            // 0x1A705
    uint32_t locationFormat;         // 0x1A706
    uint32_t reportKindOnTx;         // 0x1A715
    uint8_t locationTemplateFlag;    // 0x1A70A of the site row, flag
    uint8_t locationTemplate[T3_LOCATION_TEMPLATE_BYTES];  // {u32 6, u32 0, 4 values of 0x1A70B}, big-endian
    uint8_t locationAnswers;         // 0x1A80B
    uint8_t secondTemplateFlag;      // 0x1A70A of the location row (no reader)
    uint8_t audioRelease;            // 0x1A80C
    uint8_t txInterruptEnable;       // 0x1A80F
    uint8_t txInterruptAnswerSecs;   // 0x1A810
    uint8_t individualVoiceOffer;    // 0x1A805
    uint8_t pduRetry;                // 0x1A811
    uint16_t pduRetryTime;           // 0x1A812
    uint8_t pduAttemptsStored;       // 0x1A813 + 1
    uint16_t pduLastValue;           // 0x1A814
    uint8_t authKeyPresent;          // settings item 15, the network's slot
    uint8_t authKey[T3_AUTH_KEY_BYTES];
};

extern "C" {
// Loads the record for the trunking network `networkIndex` (which becomes
// the trunking core's current network); returns at once when already
// loaded. Returns the record. Fatal when database 1 is not loaded.
const T3_SiteParameters* T3_LoadSiteParameters(uint32_t networkIndex);
// Frees the network table and clears the loaded flag (Tier III stop).
void T3_UnloadSiteParameters(void);
uint8_t T3_SiteParametersLoaded(void);
const T3_SiteParameters* T3_GetSiteParameters(void);

// ---- one getter per field
uint8_t T3_GetRegistrationAccessSecs(void);
uint16_t T3_GetRefusedHoldSecs(void);
uint8_t T3_GetResponseSecs(void);
uint8_t T3_GetWaitSecs(void);
uint8_t T3_GetNormalTries(void);
uint8_t T3_GetEmergencyTries(void);
uint8_t T3_GetLeaveCountOthers(void);
uint8_t T3_GetLeaveCountOwn(void);
uint8_t T3_GetTxTimeoutSecs(void);
uint8_t T3_GetReRegistrationHours(void);
uint8_t T3_GetGatewayKind1Allowed(void);
uint8_t T3_GetVerifyNetwork(void);
uint16_t T3_GetTransmissionOption(void);
uint8_t T3_GetPresetStatusNormal(void);
uint8_t T3_GetPresetStatusSelected(void);
// The lowest and highest status bytes the options record announces: the
// site parameters carry no status range, so both are 0 (no limit).
uint8_t T3_GetLowestStatusByte(void);
uint8_t T3_GetHighestStatusByte(void);
uint8_t T3_GetNetworkCount(void);
// Individual, group and emergency calls: 0 while the PDU retry flag is set.
uint8_t T3_GetTalkIndividual(void);
uint8_t T3_GetTalkGroup(void);
uint8_t T3_GetTalkEmergency(void);
uint8_t T3_GetTalkGateway(void);
uint8_t T3_GetReservedByte(void);
uint32_t T3_GetOwnAliasFormat(void);
uint8_t T3_GetPositionOnTx(void);
uint32_t T3_GetLocationFormat(void);
uint32_t T3_GetReportKindOnTx(void);
uint8_t T3_HasLocationTemplate(void);
void T3_GetLocationTemplate(uint8_t* out52);
uint8_t T3_GetLocationAnswers(void);
uint8_t T3_GetAudioReleaseOption(void);
uint8_t T3_GetTxInterruptEnable(void);
uint32_t T3_GetTxInterruptAnswerMs(void);  // seconds x 1000
uint8_t T3_GetIndividualVoiceOffer(void);
uint8_t T3_GetPduRetry(void);
uint16_t T3_GetPduRetryTime(void);  // value x 100, 16 bits
uint8_t T3_GetPduAttempts(void);    // configured + 2
uint16_t T3_GetPduLastValue(void);
// Copies the provisioned key of the network when present; the present flag.
bool T3_GetAuthKey(uint8_t* out16);

// ---- own alias
uint32_t T3_GetOwnAlias(char* out, uint32_t size);  // length copied, terminated when room
uint8_t T3_HasOwnAlias(void);
void T3_SetOwnAlias(const char* text);               // at most 31 characters

// ---- networks, sites and channels
bool T3_HasLargeNetworkValues(void);
// 1-based index of the first entry of the code's model and network, else 0.
uint32_t T3_FindNetworkEntry(uint16_t systemCode);
uint8_t T3_NetworkSiteWidth(uint16_t systemCode);
uint8_t T3_NetworkPriority(uint16_t systemCode);
bool T3_IsKnownNetwork(uint16_t systemCode);
bool T3_IsSiteListed(uint16_t systemCode);
uint32_t T3_SiteValue(uint16_t systemCode);
// The channel's colour-code value and flags byte from the trunking core's
// channel table (0 and 1 when the channel is not in it).
uint16_t T3_ChannelWord(uint16_t channelWord);
uint8_t T3_ChannelFlags(uint16_t channelWord);

// ---- scan zones: the trunked application hands over the zone numbers
// (1-based) of its scan set after each scan-set message; at most
// T3_SCAN_ZONES_MAX are kept, the rest dropped.
inline constexpr uint32_t T3_SCAN_ZONES_MAX = 20;
void T3_SetScanZones(const uint16_t* numbers, uint32_t count);
// The kept numbers (at most max) to numbers; their count.
uint32_t T3_GetScanZones(uint16_t* numbers, uint32_t max);

// Tests: forget the record (its table belongs to an earlier boot's heap);
// set the provisioned key of the loaded record (present 0: none).
void T3_SiteParamsResetForTest(void);
// The scan zones of the last hand-over (as T3_GetScanZones); the reset
// forgets them.
uint32_t T3_GetScanZonesForTest(uint16_t* numbers, uint32_t max);
void T3_ScanZonesResetForTest(void);
void T3_SetAuthKeyForTest(uint8_t present, const uint8_t* key16);
}
