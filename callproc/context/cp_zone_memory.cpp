// Per-zone channel memory and the channel-keyed send (see the header).
#include "callproc/context/cp_zone_memory.h"

#include "callproc/audio/cp_channel_hooks.h"
#include "data_services/rds_channel.h"
#include "data_services/rds_services.h"
#include "pers/pers_host.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/syserr.h"

namespace {

// Remembers the last selected channel or list entry of each zone and saves the table when a stored
// value changes. Selections that arrive before initialisation are parked, the latest replacing the
// one before, and replayed once the table is ready. Storing and reading work only after
// initialisation has enabled the memory. The channel-keyed send is a separate path that looks up a
// configured item; it shares the state only for the zone key, which the record form sets and the
// other forms reuse.
constexpr DB_ParamId kZoneTable = 0x0108FF;
constexpr DB_ParamId kZoneMemoryOn = 0x012624;
constexpr DB_ParamId kListMode = 0x011002, kListType = 0x011006;
constexpr DB_ParamId kItemTable = 0x01DAFF, kItemKind = 0x01DA00, kItemZone = 0x01DA01, kItemCode = 0x01DA02,
                     kItemValue = 0x01DA03;
constexpr uint16_t kUnused = 0xFFFF;
constexpr uint32_t kCallKindBusy = 13, kCallKindFailed = 14, kCodeNoSend = 99;

// A fresh state has zero in its entries, which would decode as channel 0. They are not read as
// selections before initialisation has loaded or cleared them and set enabled.
struct State {
    uint8_t initialised;
    uint8_t enabled;
    uint8_t use;
    uint16_t pending = kUnused;
    uint16_t signature;
    uint16_t entries[CP_ZONES];
    uint16_t zone_key;
};
State g{};

uint32_t Read(DB_ParamId id, uint32_t entry) { return DB_ReadParam(nullptr, id, entry, 0, 32, 0, 0); }

void Save() {
    uint8_t image[CP_ZONE_ITEM_BYTES];
    be::Put16(image, g.signature);
    // Zone z sits at byte 2 + 2z, so zone 0 is at bytes 2 and 3 and zone 99 at 200 and 201, which
    // fills the 202 bytes. When the store is not loaded, the change stays in memory only.
    for (uint32_t z = 0; z < CP_ZONES; ++z) be::Put16(image + 2 + 2 * z, g.entries[z]);
    if (!NV_Begin()) return;  // the store is not loaded
    NV_WriteItem(CP_ZONE_ITEM, image, sizeof image);
    NV_Commit(nullptr);
}

bool Load() {
    uint8_t image[CP_ZONE_ITEM_BYTES];
    // A failed read returns before the signature or entries are touched.
    if (!NV_ReadItem(CP_ZONE_ITEM, image, sizeof image)) return false;
    g.signature = be::Get16(image);
    for (uint32_t z = 0; z < CP_ZONES; ++z) g.entries[z] = be::Get16(image + 2 + 2 * z);
    return true;
}

void Answer(uint8_t owner1, uint8_t owner2, uint32_t call_kind) {
    PERS_SendMsg1C80(owner1, owner2, kCodeNoSend, call_kind, 0, 0);
}

}  // namespace

extern "C" {

void CP_ZoneMemoryInit(uint8_t ignore, uint8_t use) {
    g.initialised = 1;
    g.enabled = 0;
    g.use = use != 0 && ignore == 0 ? 1 : 0;
    const uint16_t zones = DB_GetEntryCount(nullptr, kZoneTable);
    // With initialised already set and enabled still 0, later selections are ignored here rather
    // than parked.
    if (zones <= 1 || Read(kZoneMemoryOn, 0) == 0 || g.use == 0) return;
    // The signature is the zone count at the time of saving. If a table was saved with 16 zones
    // and the configuration now has 20, all remembered entries are discarded and the empty table
    // is saved with signature 20.
    if (!Load() || g.signature == 0 || g.signature != zones) {
        g.signature = zones;
        for (uint16_t& e : g.entries) e = kUnused;
        Save();
    }
    g.enabled = g.signature > 1 ? 1 : 0;
    const uint16_t pending = g.pending;
    // The parked value is cleared before it is replayed. Bit 15 tells which of the two selection
    // calls parked it.
    g.pending = kUnused;
    if (pending == kUnused) return;
    if ((pending & CP_ZONE_ENTRY_FLAG) != 0) {
        CP_ZoneMemoryEntrySelected(pending & 0x7FFF);
    } else {
        CP_ZoneMemoryChannelSelected(pending);
    }
}

void CP_ZoneMemoryChannelSelected(uint16_t channel) {
    if (g.initialised == 0) {
        g.pending = channel;
        return;
    }
    if (g.enabled == 0) return;
    // The configured zone number counts from 1, so 1 gives slot 0. A 0 wraps to 0xFFFF, which the
    // range check in CP_ZoneMemoryStore reports and drops.
    CP_ZoneMemoryStore(static_cast<uint16_t>(DB_GetParam010700(channel) - 1), channel);
}

void CP_ZoneMemoryEntrySelected(uint16_t entry) {
    if (g.initialised == 0) {
        g.pending = entry | CP_ZONE_ENTRY_FLAG;
        return;
    }
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, entry, SYSERR_CALLER());
    if (g.enabled == 0) return;
    // Either condition is enough to remember the entry: mode 1, or type 0 with another mode.
    if (Read(kListMode, entry) != 1 && Read(kListType, entry) != 0) return;  // not remembered
    CP_ZoneMemoryStore(static_cast<uint16_t>(DB_GetParam011021(entry) - 1), entry | CP_ZONE_ENTRY_FLAG);
}

void CP_ZoneMemoryStore(uint16_t zone, uint16_t value) {
    if (g.initialised == 0 || g.enabled == 0) return;
    // Bit 15 of the zone is ignored, so 0x8005 addresses slot 5.
    if ((zone & 0x7FFF) >= CP_ZONES) {
        SYSERR_Report(CP_ZONE_ERR_STORE_RANGE, SYSERR_HERE(), zone, value);
        return;
    }
    uint16_t& e = g.entries[zone & 0x7FFF];
    // Selecting the same thing again returns here and so spares a write to the settings store.
    if (e == value) return;
    e = value;
    Save();
}

uint8_t CP_ZoneMemoryGet(uint32_t zone, uint16_t* value, uint8_t* is_entry) {
    if (g.initialised == 0 || g.enabled == 0) return 0;
    if (zone >= CP_ZONES) {
        SYSERR_Report(CP_ZONE_ERR_GET_RANGE, SYSERR_HERE(), zone, 0);
        return 0;
    }
    const uint16_t e = g.entries[zone];
    // The unused mark must be tested before the split, or 0xFFFF would come out as list entry
    // 0x7FFF. A stored 0x8007 gives value 7 with is_entry 1. The outputs are left untouched when 0
    // is returned.
    if (e == kUnused) return 0;
    *value = e & 0x7FFF;
    *is_entry = (e & CP_ZONE_ENTRY_FLAG) != 0 ? 1 : 0;
    return 1;
}

bool CP_LookupQuickSelect(uint16_t index, uint16_t* entry, uint8_t* table_flag) {
    return CP_ZoneMemoryGet(index, entry, table_flag) != 0;
}

// The configured item of table 0x1DA for the value in the kept zone goes
// to the radio data services' send.
void CP_SendChannelItem(uint8_t owner1, uint8_t owner2, uint16_t value, uint8_t explicit_flag) {
    if (RDS_IsTransactionActive()) {
        Answer(owner1, owner2, kCallKindBusy);
        return;
    }
    const uint16_t n = DB_GetEntryCount(nullptr, kItemTable);
    for (uint16_t e = 0; e < n; ++e) {
        // The first entry with kind 0, the wanted value and the kept zone key decides the outcome;
        // later matches are not tried.
        if (Read(kItemKind, e) != 0 || Read(kItemValue, e) != value || Read(kItemZone, e) != g.zone_key) continue;
        const uint32_t code = Read(kItemCode, e);
        // A matching item without a code ends the request silently, unlike a missing item or a
        // failed send, which are answered.
        if (code == 0xFFFF) return;
        if (!RDS_CallSend8129(value, code, explicit_flag, owner1, owner2)) Answer(owner1, owner2, kCallKindFailed);
        return;
    }
    Answer(owner1, owner2, kCallKindFailed);
}

void CP_SendChannelItemForRecord(const CP_ChannelItemRecord* record) {
    // The key stays in the state after this call, so a later explicit send or list change is
    // looked up in the same zone.
    g.zone_key = record->zone_key;
    const uint16_t value =
        record->value != kUnused ? record->value : DB_GetParam010700(CP_GetCurrentChannel());
    CP_SendChannelItem(record->owner1, record->owner2, value, 0);
}

void CP_SendChannelItemExplicit(uint8_t owner1, uint8_t owner2, uint16_t value) {
    CP_SendChannelItem(owner1, owner2, value, 1);
}

void CP_RequestListChange(uint8_t node, uint8_t sub_address, uint16_t list_id) {
    CP_SendChannelItemExplicit(node, sub_address, list_id);
}

void CP_ZoneMemoryResetForTest(void) { g = State{}; }

}  // extern "C"
