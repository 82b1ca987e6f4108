// Tier III site and system parameters: the loader and the getters.
#include "dmr_tier3/procedures/t3_site_params.h"

#include <algorithm>
#include <cstring>

#include "dmr/services/dmr_trunk_session.h"
#include "dmr/voice/dmr_privacy_store.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/syserr.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"

namespace {

// Keys of the per-network tables (each found at the current network's row).
constexpr DB_ParamId kKeySite = 0x01A600;      // also read: 0x01A4, 0x017D, 0x01A70A/B at its row
constexpr DB_ParamId kKeyNetwork = 0x017314;   // table 0x0173; table 0x01A8 is read at its row
constexpr DB_ParamId kKeyAlias = 0x01780A;
constexpr DB_ParamId kKeyLocation = 0x01A700;
constexpr DB_ParamId kKeyKnownNetworks = 0x01A300;
constexpr DB_ParamId kKeySiteList = 0x01A100;
constexpr DB_ParamId kKeySiteValues = 0x01A200;

constexpr uint16_t kNoRow = 0xFFFF;
constexpr uint32_t kTemplateKind = 6;
constexpr uint32_t kTemplateAddressBytes = 4;

// The one set that the getters read. They do not test loaded: before the first load they give
// zeros, and after an unload the old values, apart from what T3_UnloadSiteParameters clears.
T3_SiteParameters g_params{};

// The trunked application's scan zone numbers (kept across loads: the scan
// set belongs to the application, not to the site).
struct ScanZones {
    uint16_t numbers[T3_SCAN_ZONES_MAX];
    uint32_t count;
};
ScanZones g_scan{};

[[noreturn]] void Stop(uint32_t info, uint32_t caller) { SYSERR_Fatal(0, info, caller); }

void NeedDatabase(uint32_t caller) {
    if (!DB_IsLoaded(1)) Stop(0, caller);
}

// A field of a row (0 for a network without a row of that table).
uint32_t Read(DB_ParamId id, uint16_t row, uint32_t width) {
    if (row == kNoRow) return 0;
    const uint32_t v = DB_ReadParam(nullptr, id, row, 0, width, 0, 0);
    // The mask keeps the field's own bits, for example 0x01 for width 1 and 0xFF for width 8.
    // Width 32 is passed through, since shifting a 32-bit value by 32 is undefined.
    return width >= 32 ? v : v & ((1u << width) - 1u);
}
uint8_t Read8(DB_ParamId id, uint16_t row) { return static_cast<uint8_t>(Read(id, row, 8)); }
uint16_t Read16(DB_ParamId id, uint16_t row) { return static_cast<uint16_t>(Read(id, row, 16)); }
uint8_t Flag(DB_ParamId id, uint16_t row, uint32_t width = 8) { return Read(id, row, width) != 0 ? 1 : 0; }

// The search covers the current network, so TRK_SetCurrentNetwork must have run first.
uint16_t Row(DB_ParamId key) { return TRK_FindNetworkFieldRow(key, 0); }

// The same row index in a paired table (no row when the table is shorter).
uint16_t PairedRow(uint16_t row, uint32_t table) {
    // The entry count is asked with the field byte set to 0xFF, so table 0x01A4 becomes 0x01A4FF.
    // With 3 entries, rows 0 to 2 pass and row 3 becomes kNoRow, which Read turns into 0.
    return row != kNoRow && row < DB_GetEntryCount(nullptr, table << 8 | 0xFF) ? row : kNoRow;
}

// Fills the table of known networks in p. Without rows, or when the allocation fails, networks
// stays null and networkCount 0, and EntryOf then finds nothing.
void LoadNetworkTable(T3_SiteParameters& p) {
    const uint16_t count = TRK_CountNetworkFieldRows(kKeyKnownNetworks);
    if (count == 0) return;
    if (g_params.networks != nullptr) {
        // A table left from an earlier load (never unloaded): reused.
        SYSERR_Report(T3_ERR_NETWORK_TABLE_KEPT, SYSERR_HERE(), g_params.networkCount, count);
        p.networks = g_params.networks;
        // The kept table has room for its old count only. With 5 entries kept and 8 rows now, it
        // is freed here and a new one is allocated below; with 5 or fewer rows it is filled again
        // in place.
        if (count > g_params.networkCount) {
            OS_Free(p.networks);
            p.networks = nullptr;
        }
    }
    if (p.networks == nullptr) {
        p.networks = static_cast<T3_NetworkEntry*>(OS_Calloc(count, sizeof(T3_NetworkEntry)));
        if (p.networks == nullptr) return;
    }
    // networkCount is a byte, so at most 255 rows are taken: 300 rows give 255 entries.
    const uint16_t u8count = std::min<uint16_t>(count, 0xFF);
    p.networkCount = static_cast<uint8_t>(u8count);
    for (uint16_t i = 0; i < u8count; ++i) {
        const uint16_t row = TRK_FindNetworkFieldRow(kKeyKnownNetworks, i);
        T3_NetworkEntry& e = p.networks[i];
        e.model = Read8(0x01A301, row);
        e.networkCode = Read16(0x01A303, row);
        e.siteWidth = Read8(0x01A302, row);
        e.priority = Read8(0x01A305, row);
        e.listKey = Read8(0x01A304, row);
    }
}

// Builds the template as the kind word at 0, a zero word at 4 and the address bytes at 8, copied
// in the order the database gives them. The rest stays zero from the fresh p, and without the flag
// the whole template does.
void LoadLocationTemplate(T3_SiteParameters& p, uint16_t siteRow) {
    p.locationTemplateFlag = Flag(0x01A70A, siteRow);
    if (p.locationTemplateFlag == 0) return;
    be::Put32(p.locationTemplate, kTemplateKind);
    be::Put32(p.locationTemplate + 4, 0);
    uint8_t address[kTemplateAddressBytes]{};
    DB_ReadBytes(nullptr, 0x01A70B, siteRow, kTemplateAddressBytes, 0, address, 0);
    std::memcpy(p.locationTemplate + 8, address, sizeof address);
}

void LoadAlias(T3_SiteParameters& p) {
    const uint16_t row = Row(kKeyAlias);
    p.aliasFormat = Read8(0x017816, row);
    if (row == kNoRow) return;
    uint8_t text[T3_ALIAS_MAX + 1]{};
    // The returned count is capped at T3_ALIAS_MAX so that the scan below stays inside text. The
    // alias ends at the first zero byte: 'A', 'B', 0, 'C' gives length 2.
    const uint32_t n = std::min<uint32_t>(DB_ReadBytes(nullptr, 0x017801, row, T3_ALIAS_MAX, 0, text, 0), T3_ALIAS_MAX);
    uint32_t length = 0;
    while (length < n && text[length] != 0) ++length;
    std::memcpy(p.aliasText, text, length);
    p.aliasText[length] = '\0';
    p.aliasLength = static_cast<uint8_t>(length);
}

// Finds the entry by model and network code. The site part of the code is not compared, so all
// sites of a network share one entry, and the first match wins. The pointer goes into
// g_params.networks and is valid only until the table is freed.
const T3_NetworkEntry* EntryOf(uint16_t code, uint32_t errorWithoutTable) {
    if (g_params.networks == nullptr) {
        if (errorWithoutTable != 0) SYSERR_Report(errorWithoutTable, SYSERR_HERE(), code, 0);
        return nullptr;
    }
    const T3_SystemCode split = T3_SplitSystemCode(code);
    for (uint32_t i = 0; i < g_params.networkCount; ++i) {
        const T3_NetworkEntry& e = g_params.networks[i];
        if (e.model == split.model && e.networkCode == split.network) return &e;
    }
    return nullptr;
}

// The code's site number compared with a row's, scaled first by the row's flag.
bool SiteMatches(const T3_SystemCode& split, uint8_t siteWidth, uint8_t scaled, uint16_t rowSite) {
    // siteWidth matters only for rows with the flag set; the others compare the site number as it
    // was split from the code.
    const uint32_t site = scaled != 0 ? T3_ScaleSiteNumber(split.model, split.site, siteWidth) : split.site;
    return site == rowSite;
}

// Gives the rows whose key equals listKey as a half-open range, first included and end excluded.
// The range starts as the whole table, and an empty result counts as no rows.
bool KeyRows(DB_ParamId key, uint32_t listKey, uint16_t* first, uint16_t* end) {
    *first = 0;
    *end = DB_GetEntryCount(nullptr, key | 0xFF);
    return DB_FindKeyRange(nullptr, key, listKey, first, end) && *first < *end;
}

}  // namespace

extern "C" {

// Reads the parameters of one network into a local set and publishes it at the end. While a set is
// loaded it is returned as it is, whatever networkIndex says, so changing the network needs
// T3_UnloadSiteParameters first. A database that is not loaded is a fatal stop.
const T3_SiteParameters* T3_LoadSiteParameters(uint32_t networkIndex) {
    if (g_params.loaded != 0) return &g_params;
    const uint32_t caller = SYSERR_CALLER();
    NeedDatabase(caller);
    T3_SiteParameters p{};
    // Must come before the row lookups below, which search the current network.
    TRK_SetCurrentNetwork(networkIndex);

    const uint16_t site = Row(kKeySite);
    p.registrationAccessSecs = Read8(0x01A606, site);
    p.refusedHoldSecs = Read16(0x01A607, site);
    p.responseSecs = Read8(0x01A608, site);
    p.waitSecs = Read8(0x01A60A, site);
    p.normalTries = Read8(0x01A605, site);
    p.emergencyTries = Read8(0x01A604, site);
    p.leaveCountFirst = Read8(0x01A601, site);
    p.leaveCountOthers = Read8(0x01A602, site);
    p.leaveCountOwn = Read8(0x01A603, site);
    p.txTimeoutSecs = Read8(0x01A609, site);
    p.reRegistrationHours = Read8(0x01A60F, site);
    p.gatewayKind1Allowed = Flag(0x01A60C, site, 1);
    p.verifyNetwork = Flag(0x01A60B, site, 1);
    // Tables 0x01A4 and 0x017D are not searched by key; they are read at the site's row number.
    // When such a table is shorter, its option becomes 0.
    p.transmissionOption = Read8(0x01A401, PairedRow(site, 0x01A4));
    p.networkOption = Read8(0x017D11, PairedRow(site, 0x017D));

    const uint16_t network = Row(kKeyNetwork);
    const uint16_t options = PairedRow(network, 0x01A8);
    p.presetStatusNormal = Read8(0x01A808, options);
    p.presetStatusSelected = Read8(0x01A809, options);
    LoadNetworkTable(p);
    p.networkFlags[0] = Flag(0x017316, network, 1);
    p.networkFlags[1] = Flag(0x017317, network, 1);
    p.networkFlags[2] = Flag(0x017318, network, 1);
    p.talkIndividual = Flag(0x01A801, options, 1);
    p.talkGroup = Flag(0x01A802, options, 1);
    p.talkEmergency = Flag(0x01A803, options, 1);
    p.talkGateway = Flag(0x01A804, options, 1);
    p.reserved = 0;

    LoadAlias(p);

    const uint16_t location = Row(kKeyLocation);
    p.positionOnTx = Flag(0x01A705, location, 1);
    p.locationFormat = Read8(0x01A706, location);
    p.reportKindOnTx = Read8(0x01A715, location);
    // The template comes from table 0x01A7 at the site's row number, while the location fields
    // around it use the row found by the location key. The two rows can differ, so the same field
    // 0x01A70A is read at both and kept as two flags.
    LoadLocationTemplate(p, PairedRow(site, 0x01A7));
    p.secondTemplateFlag = Flag(0x01A70A, location);

    p.locationAnswers = Flag(0x01A80B, options, 1);
    p.audioRelease = Flag(0x01A80C, options, 1);
    p.txInterruptEnable = Flag(0x01A80F, options, 1);
    p.txInterruptAnswerSecs = Read8(0x01A810, options);
    p.individualVoiceOffer = Flag(0x01A805, options, 1);
    p.pduRetry = Flag(0x01A811, options, 1);
    p.pduRetryTime = Read16(0x01A812, options);
    // One is added here and one more in T3_GetPduAttempts: a database value of 2 is stored as 3
    // and answered as 4. A network without this row gives 2 attempts.
    p.pduAttemptsStored = static_cast<uint8_t>(Read8(0x01A813, options) + 1);
    p.pduLastValue = Read16(0x01A814, options);

    p.authKeyPresent = DMR_GetAuthKey(p.authKey, networkIndex) != 0 ? 1 : 0;

    // Set in the local copy, so the flag reaches g_params together with the values it vouches for.
    p.loaded = 1;
    g_params = p;
    return &g_params;
}

// Frees the network table, wipes the authentication key and clears loaded so that the next load
// reads the database again. Pointers to network entries end here. The other values stay readable
// through the getters, and a second call finds no table to free.
void T3_UnloadSiteParameters(void) {
    if (g_params.networks != nullptr) OS_Free(g_params.networks);
    g_params.networks = nullptr;
    g_params.networkCount = 0;
    std::memset(g_params.authKey, 0, sizeof g_params.authKey);
    g_params.authKeyPresent = 0;
    g_params.loaded = 0;
}

uint8_t T3_SiteParametersLoaded(void) { return g_params.loaded; }
// Gives the address even when nothing is loaded, so callers look at the loaded field. The address
// stays the same over loads, but the contents change.
const T3_SiteParameters* T3_GetSiteParameters(void) { return &g_params; }

uint8_t T3_GetRegistrationAccessSecs(void) { return g_params.registrationAccessSecs; }
uint16_t T3_GetRefusedHoldSecs(void) { return g_params.refusedHoldSecs; }
uint8_t T3_GetResponseSecs(void) { return g_params.responseSecs; }
uint8_t T3_GetWaitSecs(void) { return g_params.waitSecs; }
uint8_t T3_GetNormalTries(void) { return g_params.normalTries; }
uint8_t T3_GetEmergencyTries(void) { return g_params.emergencyTries; }
uint8_t T3_GetLeaveCountOthers(void) { return g_params.leaveCountOthers; }
uint8_t T3_GetLeaveCountOwn(void) { return g_params.leaveCountOwn; }
uint8_t T3_GetTxTimeoutSecs(void) { return g_params.txTimeoutSecs; }
uint8_t T3_GetReRegistrationHours(void) { return g_params.reRegistrationHours; }
uint8_t T3_GetGatewayKind1Allowed(void) { return g_params.gatewayKind1Allowed; }
uint8_t T3_GetVerifyNetwork(void) { return g_params.verifyNetwork; }
uint16_t T3_GetTransmissionOption(void) { return g_params.transmissionOption; }
uint8_t T3_GetPresetStatusNormal(void) { return g_params.presetStatusNormal; }
uint8_t T3_GetPresetStatusSelected(void) { return g_params.presetStatusSelected; }
uint8_t T3_GetNetworkCount(void) { return g_params.networkCount; }
// With the PDU retry option on, the individual, group and emergency talk options read as 0
// whatever the database holds. The gateway option is not affected.
uint8_t T3_GetTalkIndividual(void) { return g_params.pduRetry != 0 ? 0 : g_params.talkIndividual; }
uint8_t T3_GetTalkGroup(void) { return g_params.pduRetry != 0 ? 0 : g_params.talkGroup; }
uint8_t T3_GetTalkEmergency(void) { return g_params.pduRetry != 0 ? 0 : g_params.talkEmergency; }
uint8_t T3_GetTalkGateway(void) { return g_params.talkGateway; }
uint8_t T3_GetReservedByte(void) { return g_params.reserved; }
uint32_t T3_GetOwnAliasFormat(void) { return g_params.aliasFormat; }
uint8_t T3_GetPositionOnTx(void) { return g_params.positionOnTx; }
uint32_t T3_GetLocationFormat(void) { return g_params.locationFormat; }
uint32_t T3_GetReportKindOnTx(void) { return g_params.reportKindOnTx; }
uint8_t T3_HasLocationTemplate(void) { return g_params.locationTemplateFlag; }
// Copies the full template without telling whether there is one; T3_HasLocationTemplate answers
// that. After a load without a template the bytes are zero.
void T3_GetLocationTemplate(uint8_t* out52) { std::memcpy(out52, g_params.locationTemplate, T3_LOCATION_TEMPLATE_BYTES); }
uint8_t T3_GetLocationAnswers(void) { return g_params.locationAnswers; }
uint8_t T3_GetAudioReleaseOption(void) { return g_params.audioRelease; }
uint8_t T3_GetTxInterruptEnable(void) { return g_params.txInterruptEnable; }
// Stored in seconds, answered in milliseconds: 4 gives 4000.
uint32_t T3_GetTxInterruptAnswerMs(void) { return g_params.txInterruptAnswerSecs * 1000u; }
uint8_t T3_GetIndividualVoiceOffer(void) { return g_params.individualVoiceOffer; }
uint8_t T3_GetPduRetry(void) { return g_params.pduRetry; }
// The stored unit is 100 of the answered ones, so 25 gives 2500. Stored values up to 655 (65500)
// fit the 16-bit answer.
uint16_t T3_GetPduRetryTime(void) { return static_cast<uint16_t>(g_params.pduRetryTime * 100u); }
uint8_t T3_GetPduAttempts(void) { return static_cast<uint8_t>(g_params.pduAttemptsStored + 1); }
uint16_t T3_GetPduLastValue(void) { return g_params.pduLastValue; }

// Without a key, out16 is left untouched, so the caller must test the result before using it.
bool T3_GetAuthKey(uint8_t* out16) {
    if (g_params.authKeyPresent == 0) return false;
    std::memcpy(out16, g_params.authKey, T3_AUTH_KEY_BYTES);
    return true;
}

uint32_t T3_GetOwnAlias(char* out, uint32_t size) {
    if (out == nullptr || size == 0) return 0;
    // Leaves room for the terminator and cuts a longer alias: an 8-character alias with size 5
    // gives 4 characters and the answer 4.
    const uint32_t n = std::min<uint32_t>(g_params.aliasLength, size - 1);
    std::memcpy(out, g_params.aliasText, n);
    out[n] = '\0';
    return n;
}

uint8_t T3_HasOwnAlias(void) { return g_params.aliasLength != 0 ? 1 : 0; }

// Replaces the alias in memory only; the next actual load takes it from the database again. Null
// or an empty text clears it, a longer text is cut at T3_ALIAS_MAX, and the alias format stays as
// loaded.
void T3_SetOwnAlias(const char* text) {
    uint32_t n = 0;
    if (text != nullptr) {
        while (n < T3_ALIAS_MAX && text[n] != '\0') ++n;
        std::memcpy(g_params.aliasText, text, n);
    }
    // Clearing the whole tail ends the text and removes what was left of a longer earlier alias.
    std::memset(g_params.aliasText + n, 0, sizeof g_params.aliasText - n);
    g_params.aliasLength = static_cast<uint8_t>(n);
}

bool T3_HasLargeNetworkValues(void) {
    const uint8_t* f = g_params.networkFlags;
    return TRK_GetNetField94997() != 0 ||  // the network mode value
           (f[0] | f[1] | f[2]) != 0;
}

// The answer is the table position plus one, so that 0 can mean not found: the entry at index 2
// gives 3.
uint32_t T3_FindNetworkEntry(uint16_t systemCode) {
    const T3_NetworkEntry* e = EntryOf(systemCode, T3_ERR_NO_TABLE_FIND);
    return e == nullptr ? 0 : static_cast<uint32_t>(e - g_params.networks) + 1;
}

// An answer of 0 can mean an unknown network as well as a stored width of 0; T3_IsKnownNetwork
// tells them apart.
uint8_t T3_NetworkSiteWidth(uint16_t systemCode) {
    const T3_NetworkEntry* e = EntryOf(systemCode, T3_ERR_NO_TABLE_WIDTH);
    return e == nullptr ? 0 : e->siteWidth;
}

uint8_t T3_NetworkPriority(uint16_t systemCode) {
    const T3_NetworkEntry* e = EntryOf(systemCode, T3_ERR_NO_TABLE_PRIORITY);
    return e == nullptr ? 0 : e->priority;
}

bool T3_IsKnownNetwork(uint16_t systemCode) { return T3_FindNetworkEntry(systemCode) != 0; }

// An unknown network is refused, a known one without list rows accepts any site, and one with rows
// accepts only a site that matches one of them.
bool T3_IsSiteListed(uint16_t systemCode) {
    const T3_NetworkEntry* e = EntryOf(systemCode, T3_ERR_NO_TABLE_FIND);
    if (e == nullptr) return false;
    NeedDatabase(SYSERR_CALLER());
    uint16_t first = 0;
    uint16_t end = 0;
    if (!KeyRows(kKeySiteList, e->listKey, &first, &end)) return true;  // no list: any site
    const T3_SystemCode split = T3_SplitSystemCode(systemCode);
    for (uint16_t row = first; row < end; ++row) {
        if (SiteMatches(split, e->siteWidth, Flag(0x01A101, row, 1), Read16(0x01A102, row))) return true;
    }
    return false;
}

// Several rows may match the same site, and the highest value wins: matching rows with 3, 7 and 5
// give 7. An unknown network, a missing list and a site without a match all give 0.
uint32_t T3_SiteValue(uint16_t systemCode) {
    const T3_NetworkEntry* e = EntryOf(systemCode, T3_ERR_NO_TABLE_FIND);
    if (e == nullptr) return 0;
    NeedDatabase(SYSERR_CALLER());
    uint16_t first = 0;
    uint16_t end = 0;
    if (!KeyRows(kKeySiteValues, e->listKey, &first, &end)) return 0;
    const T3_SystemCode split = T3_SplitSystemCode(systemCode);
    uint8_t best = 0;
    for (uint16_t row = first; row < end; ++row) {
        if (SiteMatches(split, e->siteWidth, Flag(0x01A201, row, 1), Read16(0x01A203, row))) {
            best = std::max(best, Read8(0x01A202, row));
        }
    }
    return best;
}

// Only the low 12 bits select the channel, so 0x5123 looks up 0x123. A channel that is not found
// and one without its extra record end the same way, with a report and the answer 0.
uint16_t T3_ChannelWord(uint16_t channelWord) {
    uint16_t index = 0;
    const TRK_ChannelExtraB* b =
        TRK_FindChannel(channelWord & 0x0FFF, &index) ? TRK_GetChannelExtraB(index) : nullptr;
    if (b == nullptr) {
        SYSERR_Report(T3_ERR_CHANNEL_WORD, SYSERR_HERE(), channelWord, 0);
        return 0;
    }
    return b->value_105224;
}

// Same lookup as T3_ChannelWord, but a missing channel answers 1 here, not 0.
uint8_t T3_ChannelFlags(uint16_t channelWord) {
    uint16_t index = 0;
    const TRK_ChannelExtraB* b =
        TRK_FindChannel(channelWord & 0x0FFF, &index) ? TRK_GetChannelExtraB(index) : nullptr;
    if (b == nullptr) {
        SYSERR_Report(T3_ERR_CHANNEL_FLAGS, SYSERR_HERE(), channelWord, 0);
        return 1;
    }
    return b->flag_105225;
}

uint8_t T3_GetLowestStatusByte(void) { return 0; }
uint8_t T3_GetHighestStatusByte(void) { return 0; }

// Replaces the whole set. A count above T3_SCAN_ZONES_MAX is cut to it, and a null list with a
// count stores that many zeros.
void T3_SetScanZones(const uint16_t* numbers, uint32_t count) {
    g_scan.count = count < T3_SCAN_ZONES_MAX ? count : T3_SCAN_ZONES_MAX;
    for (uint32_t i = 0; i < g_scan.count; ++i) g_scan.numbers[i] = numbers != nullptr ? numbers[i] : 0;
}

// Returns the stored count, not the number copied: with 5 zones and max 3, three are written and 5
// is returned. Null numbers just asks for the count.
uint32_t T3_GetScanZones(uint16_t* numbers, uint32_t max) {
    for (uint32_t i = 0; numbers != nullptr && i < g_scan.count && i < max; ++i) numbers[i] = g_scan.numbers[i];
    return g_scan.count;
}

void T3_SiteParamsResetForTest(void) { g_params = T3_SiteParameters{}; }

uint32_t T3_GetScanZonesForTest(uint16_t* numbers, uint32_t max) { return T3_GetScanZones(numbers, max); }
void T3_ScanZonesResetForTest(void) { g_scan = ScanZones{}; }

// Changes only the key and its flag in the current set. The old key is wiped first, so none of it
// remains when present is 0.
void T3_SetAuthKeyForTest(uint8_t present, const uint8_t* key16) {
    g_params.authKeyPresent = present != 0 ? 1 : 0;
    std::memset(g_params.authKey, 0, sizeof g_params.authKey);
    if (present != 0 && key16 != nullptr) std::memcpy(g_params.authKey, key16, T3_AUTH_KEY_BYTES);
}
}
