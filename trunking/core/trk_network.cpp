// The trunking network record: loaded from database 1 at the network
// selection, read through the getters by every trunking part.
#include "trunking/core/trk_network.h"

#include <cstring>

#include "location/gps/gps_driver.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_site_list.h"
#include "trunking/core/trk_state.h"

// The network's values as the getters answer them (x10 values already
// scaled, flags already inverted where the getter says "clear").
struct TRK_NetworkRecord {
    uint32_t address_format;      // 2 when (0x017300 AND 0xFB) is 2, else 1
    // Changes at run time through TRK_SetOwnAddressValue and TRK_RestoreOwnAddress;
    // configured_address below keeps the value built at the load.
    uint32_t own_address;         // packed from 0x017301 and 0x017800
    uint32_t configured_format;
    uint32_t configured_address;
    uint8_t value_92445;          // 0x01691D
    uint16_t values_92446[4];     // 0x01691E..0x016921, x10
    int16_t value_92451;          // 0x016923 signed, x10
    // TRK_SetNetField92452 can replace this until TRK_ReloadNetField92452 or the next network load
    // brings the database value back.
    int16_t value_92452;          // 0x016924 signed, x10
    int16_t value_92455;          // 0x016927 signed, x10
    uint8_t hunt_restart_secs;    // 0x016925
    uint8_t value_92439_secs;     // 0x016917
    uint8_t value_92440;          // 0x016918
    uint8_t check_timeout_secs;   // 0x016902
    uint8_t flag_94988;           // 1 when 0x01730C is 0
    uint8_t background_hunt;      // 0x016C00
    uint16_t background_hunt_period_secs;  // 0x01691B
    uint16_t value_92444;         // 0x01691C
    // Together with flag_93187_two this splits one field: raw 0 gives 0 and 0, raw 1 gives 1 and
    // 0, raw 2 gives 1 and 1.
    uint8_t flag_93187_set;       // 0x016C03 non-zero
    // Can be replaced at run time by TRK_SetNetField93188, which takes the value already
    // multiplied by 10.
    uint16_t value_93188;         // 0x016C04 x10
    uint8_t flag_93187_two;       // 0x016C03 equals 2
    uint8_t value_93190;          // 0x016C06
    uint8_t value_92437;          // 0x016915
    uint8_t value_97538;          // 0x017D02
    uint8_t value_97537;          // 0x017D01
    uint8_t flag_93185_clear;     // 0x016C01 clear
    uint32_t value_94990;         // 0x01730E
    uint8_t candidate_rows;       // rows of table 0x016D
    uint8_t flag_98827_clear;     // 0x01820B clear
    uint8_t flag_93191;           // 0x016C07
    uint8_t flag_93194;           // 0x016C0A
    uint8_t value_98834;          // 0x018212
    uint8_t flag_97552;           // 0x017D10
    uint8_t flag_97549;           // 0x017D0D
    uint8_t flag_97550;           // 0x017D0E
    uint16_t first_channel;       // 0x016400 of the network's first 0x0164 row
    uint16_t last_channel;        // 0x016401 of its last row
    // 0 when the serial number could not be read at the load.
    uint32_t radio_serial;
    uint8_t site_code[6];         // from 0x016302, 0x016300, 0x016301, 0x016303
    uint8_t flag_97559;           // 0x017D17
    uint32_t option_mask;         // bit k = 0x018C01 + k
    uint8_t flag_95002;           // 0x01731A
    uint8_t flag_100864;          // 0x018A00
    int16_t value_74256;          // 0x012210 signed
    uint8_t flag_93952;           // 0x016F00
    uint8_t flag_93959;           // 0x016F07
    uint16_t values_93953[5];     // 0x016F01..0x016F05
    uint32_t value_93196;         // 0x016C0C
    uint8_t flag_93197;           // 0x016C0D
    uint8_t flag_93198;           // 0x016C0E
    uint32_t value_95016;         // 0x017328
    // TRK_GetNetField94997 answers this only while no mode override is active.
    uint32_t value_94997;         // 0x017315
    uint8_t flag_95017;           // 0x017329
};

namespace {

// Key fields: the rows of the current network in each table.
constexpr DB_ParamId kKeyNetwork0173 = 0x017314;
constexpr DB_ParamId kKeyAddress0178 = 0x01780A;
constexpr DB_ParamId kKeyPersonality0169 = 0x016922;
constexpr DB_ParamId kKeyServices017D = 0x017D0C;
constexpr DB_ParamId kKeyOptions016C = 0x016C09;
constexpr DB_ParamId kKeyPermissions0182 = 0x018213;
constexpr DB_ParamId kKeyPaced016F = 0x016F06;
constexpr DB_ParamId kKeyCandidates016D = 0x016D02;
constexpr DB_ParamId kKeyChannels0164 = 0x016407;
constexpr DB_ParamId kKeyTexts0181 = 0x018108;

constexpr DB_ParamId kOptionMaskFirst = 0x018C01;  // bits 0..15: 0x018C01..0x018C10
// Bit 7 of the mask comes from field 0x018C08. Without it both own-address writers below do
// nothing.
constexpr uint32_t kOptionOwnAddressFollows = 1u << 7;

// Start value before any selection. TRK_GetCurrentNetwork puts it through the same validity check
// as a selected index.
constexpr uint32_t kNoNetwork = 4;

uint8_t g_network = kNoNetwork;
// Null until the first TRK_LoadNetworkRecord; later loads refill the same block, so the address
// stays the same. A null pointer is what makes the getters report an error and fall back to a
// default, or stop.
TRK_NetworkRecord* g_record = nullptr;
// The flag is applied when a getter answers, not written into the record, so clearing it brings
// the configured values back at once.
uint8_t g_override = 0;  // service override: 1 while the control channel is excluded

// Does not return, so the checks below go on without an else branch after calling it.
[[noreturn]] void Stop(uint32_t info, uint32_t caller) { SYSERR_Fatal(0, info, caller); }

void NeedDatabase(uint32_t caller) {
    if (!DB_IsLoaded(1)) Stop(0, caller);
}

uint32_t Read(DB_ParamId id, uint32_t row) { return DB_ReadParam(nullptr, id, row, 0, 0, 0, 0); }
uint8_t Read8(DB_ParamId id, uint32_t row) { return static_cast<uint8_t>(Read(id, row)); }
uint16_t Read16(DB_ParamId id, uint32_t row) { return static_cast<uint16_t>(Read(id, row)); }
// A boolean field, read as one bit.
uint8_t Bit(DB_ParamId id, uint32_t row) { return static_cast<uint8_t>(Read(id, row) & 1); }
// A signed byte field times 10.
int16_t SignedTenths(DB_ParamId id, uint32_t row) {
    // The cast to int8_t restores the sign before the scaling: a raw 0xA6 is -90 and becomes -900.
    // The result lies between -1280 and 1270, so it fits in 16 bits.
    return static_cast<int16_t>(static_cast<int8_t>(DB_ReadParam(nullptr, id, row, 0, 8, 1, 0)) * 10);
}

// The current network's row of the key field's table; fatal when none.
uint16_t NetworkRow(DB_ParamId key_field, uint32_t caller) {
    NeedDatabase(caller);
    // Offset 0 asks for the first row whose key is the current network. 0xFFFF means there is
    // none, and the stop then carries the key field's id, which tells which table lacks the
    // network.
    const uint16_t row = TRK_FindNetworkFieldRow(key_field, 0);
    if (row == 0xFFFF) Stop(key_field, caller);
    return row;
}

uint32_t ComputeOptionMask() {
    uint32_t mask = 0;
    for (uint32_t k = 0; k < 16; ++k) {
        // The sixteen field ids are consecutive and are read at row 0, not at a network row, so
        // the mask is the same for every network.
        if (Bit(kOptionMaskFirst + k, 0) != 0) mask |= 1u << k;
    }
    return mask;
}

// A record value, or the getter's report and default without a record.
template <typename T, typename D>
T Field(T TRK_NetworkRecord::*member, uint32_t code, D fallback, uint32_t caller) {
    if (g_record == nullptr) {
        SYSERR_Report(code, caller, 0, 0);
        return static_cast<T>(fallback);
    }
    return g_record->*member;
}

// For values that have no default: a missing record is fatal here, where Field would only report
// it.
const TRK_NetworkRecord& RecordOrStop(uint32_t caller) {
    if (g_record == nullptr) Stop(0, caller);
    return *g_record;
}

// Fills every value of the record from the database. The current network must be set first,
// because each NetworkRow call looks up its row by it; a table without a row for the network ends
// in a stop. The record must also be zeroed or fresh, as the caller makes it.
void LoadRecord(TRK_NetworkRecord& r, uint32_t caller) {
    NeedDatabase(caller);

    // Table 0x0173: address format, flags and mode values.
    const uint16_t net = NetworkRow(kKeyNetwork0173, caller);
    // Upper part of the own address, held back until the lower part is read from table 0x0178
    // further down.
    const uint16_t own_high = Read16(0x017301, net);
    // The mask drops bit 2 before the comparison, so raw values 2 and 6 both select the 24-bit
    // format; anything else, such as 0 or 3, selects MPT1327.
    r.address_format = (Read(0x017300, net) & 0xFB) == 2 ? TRK_ADDRESS_FORMAT_24BIT : TRK_ADDRESS_FORMAT_MPT1327;
    // Stored inverted: a raw 0 gives 1, any other value gives 0.
    r.flag_94988 = Read(0x01730C, net) == 0 ? 1 : 0;
    r.value_94990 = Read8(0x01730E, net);
    r.flag_95002 = Bit(0x01731A, net);
    r.value_95016 = Read8(0x017328, net);
    r.value_94997 = Read8(0x017315, net);
    r.flag_95017 = Bit(0x017329, net);

    // Table 0x0169: the MPT1327 personality's timing and level values.
    const uint16_t pers = NetworkRow(kKeyPersonality0169, caller);
    r.value_92445 = Read8(0x01691D, pers);
    for (uint32_t k = 0; k < 4; ++k) {
        // Four consecutive one-byte fields; the largest, 255, becomes 2550 and fits easily.
        r.values_92446[k] = static_cast<uint16_t>(Read8(0x01691E + k, pers) * 10);
    }
    r.value_92451 = SignedTenths(0x016923, pers);
    r.value_92452 = SignedTenths(0x016924, pers);
    r.value_92455 = SignedTenths(0x016927, pers);
    r.hunt_restart_secs = Read8(0x016925, pers);
    r.value_92439_secs = Read8(0x016917, pers);
    r.value_92440 = Read8(0x016918, pers);
    r.check_timeout_secs = Read8(0x016902, pers);
    r.background_hunt_period_secs = Read16(0x01691B, pers);
    r.value_92444 = Read16(0x01691C, pers);
    r.value_92437 = Read8(0x016915, pers);

    // Table 0x017D: service values.
    const uint16_t svc = NetworkRow(kKeyServices017D, caller);
    r.value_97538 = Read8(0x017D02, svc);
    r.value_97537 = Read8(0x017D01, svc);
    r.flag_97552 = Bit(0x017D10, svc);
    r.flag_97549 = Bit(0x017D0D, svc);
    r.flag_97550 = Bit(0x017D0E, svc);
    r.flag_97559 = Bit(0x017D17, svc);

    // Table 0x016C: hunting options.
    const uint16_t opt = NetworkRow(kKeyOptions016C, caller);
    r.background_hunt = Bit(0x016C00, opt);
    const uint32_t vote_now = Read(0x016C03, opt);
    r.flag_93187_set = vote_now != 0 ? 1 : 0;
    r.flag_93187_two = vote_now == 2 ? 1 : 0;
    // The product is cut to 16 bits, so raw values up to 6553 are kept exactly.
    r.value_93188 = static_cast<uint16_t>(Read16(0x016C04, opt) * 10);
    r.value_93190 = Read8(0x016C06, opt);
    r.flag_93185_clear = Bit(0x016C01, opt) == 0 ? 1 : 0;
    r.flag_93191 = Bit(0x016C07, opt);
    r.flag_93194 = Bit(0x016C0A, opt);
    r.value_93196 = Read8(0x016C0C, opt);
    r.flag_93197 = Bit(0x016C0D, opt);
    r.flag_93198 = Bit(0x016C0E, opt);

    // Own address: prefix from 0x0173, ident from 0x0178; the configured
    // copy is what TRK_RestoreOwnAddress goes back to.
    const uint16_t own_low = Read16(0x017800, NetworkRow(kKeyAddress0178, caller));
    // Needs address_format, which was set from table 0x0173 above; the format takes part in the
    // packing along with both halves.
    const TRK_PackedAddress own = TRK_PackAddress({r.address_format, own_high, own_low});
    r.own_address = own.value;
    r.configured_format = r.address_format;
    r.configured_address = TRK_PackAddress({r.address_format, own_high, own_low}).value;

    // Table 0x0182.
    const uint16_t perm = NetworkRow(kKeyPermissions0182, caller);
    r.flag_98827_clear = Bit(0x01820B, perm) == 0 ? 1 : 0;
    r.value_98834 = Read8(0x018212, perm);

    r.option_mask = ComputeOptionMask();
    // The same rows that TRK_GetNetRow93442 reads one by one, with indexes from 0 to this count
    // less one.
    r.candidate_rows = static_cast<uint8_t>(TRK_CountNetworkFieldRows(kKeyCandidates016D));

    // The network's channel range: first of its first 0x0164 row, last of
    // its last.
    uint16_t first = 0;
    // Starts as the table's entry count and is narrowed by DB_FindKeyRange to one past the
    // network's last row.
    uint16_t end = DB_GetEntryCount(nullptr, kKeyChannels0164 | 0xFF);
    if (!DB_FindKeyRange(nullptr, kKeyChannels0164, g_network, &first, &end)) Stop(kKeyChannels0164, caller);
    r.first_channel = Read16(0x016400, first);
    // The end is exclusive, hence the minus one. Rows between the first and the last are not
    // looked at, so the range relies on the table listing the network's channels in order.
    r.last_channel = Read16(0x016401, end - 1u);

    uint32_t serial = 0;
    if (DB_GetRadioSerialNumber(&serial)) {
        r.radio_serial = serial;
    } else {
        // A missing serial number does not stop the load; it is reported and the record carries 0.
        SYSERR_Report(1254, caller, 0, 0);
        r.radio_serial = 0;
    }

    const uint32_t site = Read(0x016302, 0);
    // One field holds three parts: its bits 16 and 17, then its two lower bytes. A value of
    // 0x0312AB gives 0x03, 0x12 and 0xAB in the first three places.
    r.site_code[0] = static_cast<uint8_t>(site >> 16 & 0x03);
    r.site_code[1] = static_cast<uint8_t>(site >> 8);
    r.site_code[2] = static_cast<uint8_t>(site);
    r.site_code[3] = Read8(0x016300, 0);
    r.site_code[4] = Read8(0x016301, 0);
    r.site_code[5] = Read8(0x016303, 0);

    r.flag_100864 = Bit(0x018A00, 0);
    r.value_74256 = static_cast<int16_t>(DB_ReadParam(nullptr, 0x012210, 0, 0, 16, 1, 0));

    // Table 0x016F: paced signalling.
    const uint16_t paced = NetworkRow(kKeyPaced016F, caller);
    r.flag_93952 = Bit(0x016F00, paced);
    r.flag_93959 = Bit(0x016F07, paced);
    // Five consecutive fields, kept unscaled; Value93953 returns them by the same index.
    for (uint32_t k = 0; k < 5; ++k) r.values_93953[k] = Read16(0x016F01 + k, paced);
}

}  // namespace

// ---------------------------------------------------------------- loading

void TRK_LoadNetworkRecord(uint32_t index) {
    // Taken once here and handed down, so that every stop and report in LoadRecord carries the
    // same caller value.
    const uint32_t caller = SYSERR_CALLER();
    // Must come first: the row lookups in LoadRecord use the current network, and an invalid index
    // stops here before the old record is touched.
    TRK_SetCurrentNetwork(index);
    if (g_record == nullptr) {
        g_record = static_cast<TRK_NetworkRecord*>(OS_Calloc(1, sizeof(TRK_NetworkRecord)));
    } else {
        // Reuses the block of the earlier load. From here until LoadRecord has filled it the
        // pointer is set but the values are zero, so a getter called in between answers from zeros
        // without its error report.
        std::memset(g_record, 0, sizeof(TRK_NetworkRecord));
    }
    // A mode override kept from the previous network would go on replacing the new network's field
    // 0x017315 in TRK_GetNetField94997.
    TRK_ClearModeOverride();
    TRK_LoadChannelTable(index);
    LoadRecord(*g_record, caller);
    // Runs last, when both the channel table and the record belong to the new network.
    TRK_InitSiteList();
}

void TRK_SetCurrentNetwork(uint32_t index) {
    // The check comes before the narrowing to 8 bits; the other way round an index of 257 would
    // pass as network 1.
    if (!DB_IsSelectionIdValid(index)) Stop(index, SYSERR_CALLER());
    g_network = static_cast<uint8_t>(index);
}

uint32_t TRK_GetCurrentNetwork(void) {
    // Checked again on reading, so that a lookup made with an unusable network number stops here
    // instead of searching a table with it.
    if (!DB_IsSelectionIdValid(g_network)) Stop(g_network, SYSERR_CALLER());
    return g_network;
}

// Finds the network's rows as a range from first up to but not including end, then steps offset
// rows into it. With first 6 and end 9, offset 2 gives row 8 and offset 3 gives 0xFFFF, the same
// answer as for a network without rows.
uint16_t TRK_FindNetworkFieldRow(DB_ParamId key_field, uint32_t offset) {
    const uint32_t network = TRK_GetCurrentNetwork();
    uint16_t first = 0;
    uint16_t end = DB_GetEntryCount(nullptr, key_field | 0xFF);
    if (!DB_FindKeyRange(nullptr, key_field, network, &first, &end)) return 0xFFFF;
    // Added in 32 bits so that a 16-bit offset cannot wrap: first 10 with offset 65530 gives
    // 65540, which fails the range check, where 16 bits would give row 4.
    const uint32_t row = uint32_t{first} + offset;
    return row < end ? static_cast<uint16_t>(row) : 0xFFFF;
}

// Uses the same range as TRK_FindNetworkFieldRow but answers its length; a network without rows
// gives 0, not 0xFFFF.
uint16_t TRK_CountNetworkFieldRows(DB_ParamId key_field) {
    const uint32_t network = TRK_GetCurrentNetwork();
    uint16_t first = 0;
    uint16_t end = DB_GetEntryCount(nullptr, key_field | 0xFF);
    if (!DB_FindKeyRange(nullptr, key_field, network, &first, &end)) return 0;
    return static_cast<uint16_t>(end - first);
}

// ---------------------------------------------------------------- getters

TRK_PackedAddress TRK_GetOwnAddress(void) {
    // Called only for its check: it stops when the current network number is not valid. The result
    // is not needed.
    TRK_GetCurrentNetwork();
    if (g_record == nullptr) {
        SYSERR_Report(612, SYSERR_CALLER(), 0, 0);
        // Format 0 is neither of the two formats the record can hold, so callers can tell this
        // answer from a real address.
        return {0, 0xFFFFFFFF};
    }
    return {g_record->address_format, g_record->own_address};
}

uint32_t TRK_GetAddressFormat(void) {
    // The fallback 0 is likewise outside the two real values 1 and 2.
    return Field(&TRK_NetworkRecord::address_format, 653, 0, SYSERR_CALLER());
}

uint8_t TRK_GetNetField92445(void) {
    const uint8_t v = Field(&TRK_NetworkRecord::value_92445, 663, 0, SYSERR_CALLER());
    // The override counts only once a record exists; before that the reported default 0 stands,
    // even with the override set.
    return g_record != nullptr && g_override != 0 ? 1 : v;
}

namespace {
// Array elements cannot be reached through Field's member pointer, so this repeats its report and
// default. The index is not checked and must be 0 to 3.
uint16_t Value92446(uint32_t k, uint32_t code, uint32_t caller) {
    if (g_record == nullptr) {
        SYSERR_Report(code, caller, 0, 0);
        return 0;
    }
    return g_record->values_92446[k];
}
// Same pattern for the five values from 0x016F01 on; the index must be 0 to 4.
uint16_t Value93953(uint32_t k, uint32_t code, uint32_t caller) {
    if (g_record == nullptr) {
        SYSERR_Report(code, caller, 0, 0);
        return 0;
    }
    return g_record->values_93953[k];
}
}  // namespace

uint16_t TRK_GetNetField92446(void) { return Value92446(0, 675, SYSERR_CALLER()); }
uint16_t TRK_GetNetField92447(void) { return Value92446(1, 684, SYSERR_CALLER()); }
uint16_t TRK_GetNetField92448(void) { return Value92446(2, 693, SYSERR_CALLER()); }
uint16_t TRK_GetNetField92449(void) { return Value92446(3, 702, SYSERR_CALLER()); }

uint8_t TRK_GetNetField92453(void) { return Field(&TRK_NetworkRecord::hunt_restart_secs, 719, 0, SYSERR_CALLER()); }
uint8_t TRK_GetNetField92439Secs(void) {
    return Field(&TRK_NetworkRecord::value_92439_secs, 727, 0, SYSERR_CALLER());
}
uint8_t TRK_GetNetField92440(void) { return Field(&TRK_NetworkRecord::value_92440, 735, 0, SYSERR_CALLER()); }
uint8_t TRK_GetSystemCheckTimeoutSecs(void) {
    return Field(&TRK_NetworkRecord::check_timeout_secs, 743, 0, SYSERR_CALLER());
}
uint8_t TRK_IsNetField94988Set(void) { return Field(&TRK_NetworkRecord::flag_94988, 751, 0, SYSERR_CALLER()); }

uint8_t TRK_IsBackgroundHuntEnabled(void) {
    const uint8_t v = Field(&TRK_NetworkRecord::background_hunt, 759, 0, SYSERR_CALLER());
    // While the override is set this answers 1 whatever the network configures, so background
    // hunting counts as enabled.
    return g_record != nullptr && g_override != 0 ? g_override : v;
}

uint16_t TRK_GetBackgroundHuntIntervalSecs(void) {
    const uint16_t v = Field(&TRK_NetworkRecord::background_hunt_period_secs, 1110, 0, SYSERR_CALLER());
    // The override replaces the configured interval with 15 seconds.
    return g_record != nullptr && g_override != 0 ? 15 : v;
}

uint16_t TRK_GetNetField92444(void) {
    const uint16_t v = Field(&TRK_NetworkRecord::value_92444, 770, 0, SYSERR_CALLER());
    // The override answers a fixed 40 here; the stored value stays as loaded.
    return g_record != nullptr && g_override != 0 ? 40 : v;
}

uint8_t TRK_IsNetField93187Set(void) { return Field(&TRK_NetworkRecord::flag_93187_set, 781, 0, SYSERR_CALLER()); }
uint16_t TRK_GetNetField93188(void) { return Field(&TRK_NetworkRecord::value_93188, 789, 0, SYSERR_CALLER()); }
uint8_t TRK_IsNetField93187Two(void) { return Field(&TRK_NetworkRecord::flag_93187_two, 825, 0, SYSERR_CALLER()); }
uint8_t TRK_GetNetField93190(void) { return Field(&TRK_NetworkRecord::value_93190, 833, 0, SYSERR_CALLER()); }
uint8_t TRK_GetNetField92437(void) { return Field(&TRK_NetworkRecord::value_92437, 876, 0, SYSERR_CALLER()); }
uint8_t TRK_GetNetField97538(void) { return Field(&TRK_NetworkRecord::value_97538, 884, 0, SYSERR_CALLER()); }
uint8_t TRK_GetNetField97537(void) { return Field(&TRK_NetworkRecord::value_97537, 892, 0, SYSERR_CALLER()); }
uint8_t TRK_IsNetField93185Clear(void) {
    return Field(&TRK_NetworkRecord::flag_93185_clear, 900, 0, SYSERR_CALLER());
}
uint32_t TRK_GetNetField94990(void) { return Field(&TRK_NetworkRecord::value_94990, 908, 0, SYSERR_CALLER()); }
uint8_t TRK_CountNetRows93442(void) { return Field(&TRK_NetworkRecord::candidate_rows, 916, 0, SYSERR_CALLER()); }
uint8_t TRK_IsNetField98827Clear(void) {
    return Field(&TRK_NetworkRecord::flag_98827_clear, 976, 0, SYSERR_CALLER());
}
uint8_t TRK_IsNetField93191Set(void) { return Field(&TRK_NetworkRecord::flag_93191, 1000, 0, SYSERR_CALLER()); }
uint8_t TRK_IsNetField93194Set(void) { return Field(&TRK_NetworkRecord::flag_93194, 1008, 0, SYSERR_CALLER()); }
// Answers the value last set by TRK_SetNetField92452, if any, otherwise the one from the database,
// both multiplied by 10.
int16_t TRK_GetNetField92452(void) { return Field(&TRK_NetworkRecord::value_92452, 1016, 0, SYSERR_CALLER()); }
int16_t TRK_GetNetField92455(void) { return Field(&TRK_NetworkRecord::value_92455, 1024, 0, SYSERR_CALLER()); }
int16_t TRK_GetNetField92451(void) { return Field(&TRK_NetworkRecord::value_92451, 1032, 0, SYSERR_CALLER()); }

// Stops without a record, but answers 0 when the load found no serial number.
uint32_t TRK_GetRadioSerial(void) { return RecordOrStop(SYSERR_CALLER()).radio_serial; }

// The caller's buffer must hold 6 bytes; a missing record is fatal, so it is never left unfilled
// on return.
void TRK_GetNetSiteCode(uint8_t out[6]) {
    std::memcpy(out, RecordOrStop(SYSERR_CALLER()).site_code, 6);
}

uint8_t TRK_IsNetField97552Set(void) { return Field(&TRK_NetworkRecord::flag_97552, 1070, 0, SYSERR_CALLER()); }
uint8_t TRK_IsNetField97549Set(void) { return Field(&TRK_NetworkRecord::flag_97549, 1078, 0, SYSERR_CALLER()); }
uint8_t TRK_IsNetField97550Set(void) { return Field(&TRK_NetworkRecord::flag_97550, 1086, 0, SYSERR_CALLER()); }
uint8_t TRK_GetNetField98834(void) { return Field(&TRK_NetworkRecord::value_98834, 1307, 0, SYSERR_CALLER()); }
uint8_t TRK_IsNetField97559Set(void) { return Field(&TRK_NetworkRecord::flag_97559, 1490, 0, SYSERR_CALLER()); }
// The default without a record is 1, so an early caller sees this flag as set.
// TRK_IsNetField100864Set and TRK_IsNetField95017Set do the same.
uint8_t TRK_IsNetField95002Set(void) { return Field(&TRK_NetworkRecord::flag_95002, 1499, 1, SYSERR_CALLER()); }
uint8_t TRK_IsNetField100864Set(void) { return Field(&TRK_NetworkRecord::flag_100864, 1531, 1, SYSERR_CALLER()); }
uint8_t TRK_IsNetField93952Set(void) { return Field(&TRK_NetworkRecord::flag_93952, 1543, 0, SYSERR_CALLER()); }
uint8_t TRK_IsNetField93959Set(void) { return Field(&TRK_NetworkRecord::flag_93959, 1549, 0, SYSERR_CALLER()); }
uint16_t TRK_GetNetField93953(void) { return Value93953(0, 1555, SYSERR_CALLER()); }
uint16_t TRK_GetNetField93954(void) { return Value93953(1, 1561, SYSERR_CALLER()); }
uint16_t TRK_GetNetField93955(void) { return Value93953(2, 1567, SYSERR_CALLER()); }
uint16_t TRK_GetNetField93956(void) { return Value93953(3, 1573, SYSERR_CALLER()); }
uint16_t TRK_GetNetField93957(void) { return Value93953(4, 1579, SYSERR_CALLER()); }
uint32_t TRK_GetNetField93196(void) { return Field(&TRK_NetworkRecord::value_93196, 1585, 0, SYSERR_CALLER()); }
uint8_t TRK_IsNetField93197Set(void) { return Field(&TRK_NetworkRecord::flag_93197, 1591, 0, SYSERR_CALLER()); }
uint8_t TRK_IsNetField93198Set(void) { return Field(&TRK_NetworkRecord::flag_93198, 1597, 0, SYSERR_CALLER()); }

uint8_t TRK_IsNetField95016One(void) {
    if (g_record == nullptr) {
        SYSERR_Report(1604, SYSERR_CALLER(), 0, 0);
        return 0;
    }
    // Only the exact value 1 counts; other non-zero values answer 0.
    return g_record->value_95016 == 1 ? 1 : 0;
}

uint32_t TRK_GetNetField95016(void) { return Field(&TRK_NetworkRecord::value_95016, 1610, 0, SYSERR_CALLER()); }

uint32_t TRK_GetNetField94997(void) {
    const uint32_t v = Field(&TRK_NetworkRecord::value_94997, 1617, 1, SYSERR_CALLER());
    // Without a record the answer is the default 1, and a mode override is not consulted.
    if (g_record == nullptr) return v;
    const uint8_t mode = TRK_GetModeOverride();
    // The numbers are crossed over: override 2 answers 1, and any other non-zero override answers
    // 2.
    if (mode != 0) return mode == 2 ? 1 : 2;
    return v;
}

uint8_t TRK_IsNetField95017Set(void) { return Field(&TRK_NetworkRecord::flag_95017, 1636, 1, SYSERR_CALLER()); }

uint32_t TRK_GetNetOptionFlags(void) {
    if (g_record != nullptr) return g_record->option_mask;
    // Works before any network is loaded, because the option fields do not depend on one. It then
    // reads all sixteen from the database at each call, and stops if database 1 is not loaded.
    NeedDatabase(SYSERR_CALLER());
    return ComputeOptionMask();
}

// ---------------------------------------------------------------- writers

void TRK_SetNetField93188(uint16_t value) {
    if (g_record == nullptr) Stop(0, SYSERR_CALLER());
    g_record->value_93188 = value;
}

// Takes the signed, already scaled value: -90 in the database corresponds to -900 here.
void TRK_SetNetField92452(int16_t value) {
    if (g_record == nullptr) Stop(0, SYSERR_CALLER());
    g_record->value_92452 = value;
}

void TRK_ReloadNetField93188(void) {
    const uint32_t caller = SYSERR_CALLER();
    if (g_record == nullptr) Stop(0, caller);
    // Must use the same field and scaling as LoadRecord, or a reload would give a different value
    // than a fresh network load.
    g_record->value_93188 = static_cast<uint16_t>(Read16(0x016C04, NetworkRow(kKeyOptions016C, caller)) * 10);
}

void TRK_ReloadNetField92452(void) {
    const uint32_t caller = SYSERR_CALLER();
    if (g_record == nullptr) Stop(0, caller);
    // Goes through SignedTenths as the load does, so sign and scale match the value it replaces.
    g_record->value_92452 = SignedTenths(0x016924, NetworkRow(kKeyPersonality0169, caller));
}

// Quietly ignores the call without a record, without the option bit, or with an address that fails
// the test below; the caller gets no sign of it.
void TRK_SetOwnAddressValue(uint32_t address) {
    if (g_record == nullptr || (g_record->option_mask & kOptionOwnAddressFollows) == 0) return;
    // The new address must not lie below the configured one and must share its two lowest bits.
    // With 0x1002 configured, 0x1006 is taken, 0x1005 is refused for its low bits and 0x0FFE for
    // being lower. The comparison is with the configured address, so earlier changes do not shift
    // the limit.
    if (address >= g_record->configured_address && (address & 3) == (g_record->configured_address & 3)) {
        g_record->own_address = address;
    }
}

void TRK_RestoreOwnAddress(void) {
    // With the option bit clear the address cannot have changed since the load, so there is
    // nothing to put back.
    if (g_record == nullptr || (g_record->option_mask & kOptionOwnAddressFollows) == 0) return;
    g_record->own_address = g_record->configured_address;
}

// Affects TRK_GetNetField92445, TRK_IsBackgroundHuntEnabled, TRK_GetBackgroundHuntIntervalSecs and
// TRK_GetNetField92444. It needs no record and may be set before one is loaded.
void TRK_SetNetOverride(void) { g_override = 1; }
void TRK_ClearNetOverride(void) { g_override = 0; }

// ---------------------------------------------------------------- direct readers

// The system check asks for the repeat count at every control block it
// hears: the two counts of the current network are kept, read again when the
// network or any loaded database changes (a count is only kept after a read
// that succeeded, so the fatal checks of a first read are never skipped).
namespace {
// An entry is used only if network and change count both still match. The valid flag keeps an
// entry that was never filled from matching network 0 at change count 0.
struct RepeatCountCache {
    bool valid;
    uint8_t network;
    uint32_t db_changes;
    uint8_t count;
};
RepeatCountCache g_repeat_counts[2];
}  // namespace

uint8_t TRK_GetNetRepeatCount(uint32_t n) {
    // An n of 1 selects the second entry and field 0x016908; every other n shares the first entry
    // and field 0x016907.
    RepeatCountCache& kept = g_repeat_counts[n == 1 ? 1 : 0];
    // Taken before the database is read. If a database changes during the read, the entry is
    // stored under the older count and the next call reads again.
    const uint32_t db_changes = DB_LoadedChangeCount();
    {
        // Keeps other tasks from replacing the entry between the comparison and the return. The
        // inner block ends the lock before the slower database lookup.
        OS_SchedLock lock;
        if (kept.valid && kept.network == g_network && kept.db_changes == db_changes) return kept.count;
    }
    const uint8_t count = Read8(n == 1 ? 0x016908 : 0x016907, NetworkRow(kKeyPersonality0169, SYSERR_CALLER()));
    // Held while the whole entry is written, so a reader in another task cannot see a new network
    // beside an old count.
    OS_SchedLock lock;
    kept = RepeatCountCache{true, g_network, db_changes, count};
    return count;
}

// Reads the database at each call, so it needs no record, only a loaded database 1 and a valid
// network. The flag picks the field for the first two values; the third is the same for both
// settings.
TRK_NetTriple TRK_GetNetTriple92419(uint32_t flag) {
    const uint16_t row = NetworkRow(kKeyPersonality0169, SYSERR_CALLER());
    return {Read8(flag != 0 ? 0x016904 : 0x016903, row), Read8(flag != 0 ? 0x01690A : 0x016909, row),
            Read8(0x016900, row)};
}

// Built like TRK_GetNetTriple92419, with its own pair of fields per flag setting and 0x016901 as
// the shared third value.
TRK_NetTriple TRK_GetNetTriple92421(uint32_t flag) {
    const uint16_t row = NetworkRow(kKeyPersonality0169, SYSERR_CALLER());
    return {Read8(flag != 0 ? 0x016906 : 0x016905, row), Read8(flag != 0 ? 0x01690C : 0x01690B, row),
            Read8(0x016901, row)};
}

TRK_NetCandidateRow TRK_GetNetRow93442(uint32_t i) {
    const uint32_t caller = SYSERR_CALLER();
    // TRK_FindNetworkFieldRow does not check for the database itself, so it is done here before
    // the lookup.
    NeedDatabase(caller);
    const uint16_t row = TRK_FindNetworkFieldRow(kKeyCandidates016D, i);
    // An index at or past the number of rows is fatal and is reported as the stop's info; callers
    // should stay below TRK_CountNetRows93442.
    if (row == 0xFFFF) Stop(i, caller);
    return {Read16(0x016D00, row), Read8(0x016D01, row)};
}

// Not kept in the record: it is read anew each time, and a network without a row in table 0x016C
// is fatal.
uint32_t TRK_GetNetField93192(void) { return Read(0x016C08, NetworkRow(kKeyOptions016C, SYSERR_CALLER())); }

// The network flag of table 0x0181 (field 0x018107 at the 0x018108 row).
uint8_t TRK_IsNetField98567Set(void) { return Bit(0x018107, NetworkRow(kKeyTexts0181, SYSERR_CALLER())); }

uint8_t TRK_IsNetFlag98831Set(void) { return Bit(0x01820F, NetworkRow(kKeyPermissions0182, SYSERR_CALLER())); }

uint8_t TRK_IsNetFlag96273Set(void) { return Bit(0x017811, NetworkRow(kKeyAddress0178, SYSERR_CALLER())); }

uint8_t TRK_IsGpsAvailable(void) { return GPS_IsAvailable() ? 1 : 0; }

void TRK_ForgetNetworkForTest(void) {
    g_network = kNoNetwork;
    // With the pointer null the getters behave as before the first load, and the next
    // TRK_LoadNetworkRecord allocates a new record.
    g_record = nullptr;
    g_override = 0;
}

// Names the DMR protocol layers use.
uint32_t TRK_GetRadioSerialNumber(void) { return TRK_GetRadioSerial(); }
// The value is signed and already multiplied by 10, so it must not be scaled again.
int16_t TRK_GetNetWord26(void) { return TRK_GetNetField92451(); }
uint8_t TRK_GetNetByte33TimerSecs(void) { return TRK_GetNetField92439Secs(); }
uint8_t TRK_GetNetByte48(void) { return TRK_GetNetField92437(); }
uint32_t TRK_GetNetWord52(void) { return TRK_GetNetField94990(); }
// Set here means that field 0x01820B is 0: the record stores this flag inverted.
uint8_t TRK_IsNetFlag57Set(void) { return TRK_IsNetField98827Clear(); }
uint8_t TRK_IsNetFlag58Set(void) { return TRK_IsNetField93191Set(); }
uint8_t TRK_GetNetByte60(void) { return TRK_GetNetField98834(); }
uint8_t TRK_IsNetFlag62Set(void) { return TRK_IsNetField97549Set(); }
// Answers only 0 or 1, as it comes from a one-bit field.
uint8_t TRK_GetNetByte78(void) { return TRK_IsNetField97559Set(); }
uint8_t TRK_IsNetFlag84Set(void) { return TRK_IsNetField95002Set(); }
uint8_t TRK_IsNetFlag85Set(void) { return TRK_IsNetField100864Set(); }
uint32_t TRK_GetNetMode108(void) { return TRK_GetNetField95016(); }
uint8_t TRK_IsNetMode108One(void) { return TRK_IsNetField95016One(); }
// Includes the mode override, so the answer can differ from the network's configured value.
uint32_t TRK_GetNetMode112(void) { return TRK_GetNetField94997(); }
uint8_t TRK_IsNetFlag116Set(void) { return TRK_IsNetField95017Set(); }
// As in TRK_GetNetRepeatCount, only n = 1 selects the second count; any other n gives the first.
uint8_t TRK_GetResponseCount(uint32_t n) { return TRK_GetNetRepeatCount(n); }
