// The persistent channel/site list, kept in RAM as the big-endian image of
// settings item 1 and written back whole after every change.
#include "trunking/core/trk_site_list.h"

#include <cstring>

#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/syserr.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_types.h"

namespace {

constexpr DB_ParamId kSelectionCount = 0x016AFF;  // entry count of the selections table 0x016A
constexpr DB_ParamId kSelectionId = 0x016A04;     // selection id, the key of table 0x016A
constexpr uint16_t kTier3CodeMask = 0xFFFC;       // a Tier III code without its partition bits

struct SiteList {
    uint8_t enabled;
    uint16_t first;  // the current network's slice: [first, first + size)
    uint16_t last;
    uint16_t size;
    uint8_t image[TRK_SITE_LIST_BYTES];
};

SiteList g;

uint8_t* Entry(uint32_t index) { return g.image + index * TRK_SITE_ENTRY_BYTES; }

uint16_t AdjacentAt(const uint8_t* e, uint32_t slot) { return be::Get16(e + TRK_SITE_OFF_ADJACENT + 2 * slot); }

// Only MPT1327 (1) and DMR Tier III (2) requests name a site.
bool IsSiteType(uint8_t type) { return type == TRK_PROTOCOL_MPT1327 || type == TRK_PROTOCOL_DMR_TIER3; }

// The refusals every lookup shares.
bool Refused(uint16_t channel, uint8_t type) { return g.enabled == 0 || channel == 0 || !IsSiteType(type); }

// The first entry of the slice describing the site, or -1.
int32_t FindInSlice(uint16_t code, uint16_t channel, uint8_t type) {
    for (uint32_t i = g.first; i < uint32_t{g.first} + g.size; ++i) {
        if (TRK_SiteMatches(code, channel, type, i)) return static_cast<int32_t>(i);
    }
    return -1;
}

// Writes the whole list to item 1; when no transaction can be opened the
// change stays in RAM and goes out with the next save that succeeds.
void Save() {
    if (!NV_Begin()) return;
    NV_WriteItem(TRK_SITE_LIST_ITEM, g.image, TRK_SITE_LIST_BYTES);
    NV_Commit(nullptr);
}

// Adds adj (12 bits) with its value to the entry, or updates the value of
// the slot already holding it; true when the entry changed. A site with all
// slots taken by other channels keeps them.
bool PutAdjacent(uint8_t* e, uint16_t adj, uint8_t adj_value) {
    for (uint32_t slot = 0; slot < TRK_SITE_ADJACENT_SLOTS; ++slot) {
        const uint16_t held = AdjacentAt(e, slot);
        uint8_t& held_value = e[TRK_SITE_OFF_ADJACENT_VALUES + slot];
        if (held == adj) {
            if (adj_value == 0 || adj_value == held_value) return false;
            held_value = adj_value;
            return true;
        }
        if (held == 0) {
            be::Put16(e + TRK_SITE_OFF_ADJACENT + 2 * slot, adj);
            held_value = adj_value;
            return true;
        }
    }
    return false;
}

}  // namespace

void TRK_InitSiteList(void) {
    g.first = 0;
    g.last = 0;
    g.enabled = TRK_IsNetField93197Set();
    if (g.enabled != 0) NV_ReadItem(TRK_SITE_LIST_ITEM, g.image, TRK_SITE_LIST_BYTES);

    uint16_t networks = DB_GetEntryCount(nullptr, kSelectionCount);
    if (networks == 0) {
        SYSERR_Report(TRK_ERR_NO_NETWORK_ROWS, SYSERR_HERE(), 0, 0);
        networks = 1;
    }
    g.size = static_cast<uint16_t>(TRK_SITE_LIST_ENTRIES / networks);
    const uint16_t row = TRK_FindNetworkFieldRow(kSelectionId, 0);
    // A network without a row of its own (or past the list, more than 200
    // networks) gets no slice rather than one beyond the list's end.
    if (row >= networks) g.size = 0;
    if (g.size != 0) {
        g.first = static_cast<uint16_t>(row * g.size);
        g.last = static_cast<uint16_t>(g.first + g.size - 1);
    }
}

bool TRK_SiteMatches(uint16_t code, uint16_t channel, uint8_t type, uint32_t index) {
    if (index >= TRK_SITE_LIST_ENTRIES) return false;
    const uint8_t* e = Entry(index);
    const uint16_t flags = be::Get16(e + TRK_SITE_OFF_FLAGS);
    if ((flags & TRK_SITE_FLAG_USED) == 0) return false;
    const uint16_t entry_code = be::Get16(e + TRK_SITE_OFF_CODE);
    const uint16_t entry_channel = be::Get16(e + TRK_SITE_OFF_CHANNEL);
    const bool tier3 = (flags & TRK_SITE_FLAG_TIER3) != 0;
    switch (type) {
        case TRK_PROTOCOL_MPT1327:
            return !tier3 && code == entry_code && channel == entry_channel;
        case TRK_PROTOCOL_DMR_TIER3:
            return tier3 && (channel & TRK_CHANNEL_NUMBER_MASK) == entry_channel &&
                   (code & kTier3CodeMask) == entry_code;
        default:
            return false;
    }
}

bool TRK_GetSiteAdjacentChannels(uint16_t code, uint16_t channel, uint8_t type, uint32_t max, uint32_t* count,
                                 uint16_t* channels, uint8_t* values) {
    *count = 0;
    if (max == 0 || Refused(channel, type)) return false;
    const uint32_t per_entry = max < TRK_SITE_ADJACENT_SLOTS ? max : TRK_SITE_ADJACENT_SLOTS;
    uint32_t n = 0;
    for (uint32_t i = g.first; i < uint32_t{g.first} + g.size; ++i) {
        if (!TRK_SiteMatches(code, channel, type, i)) continue;
        const uint8_t* e = Entry(i);
        // Two entries of one site (left by an earlier configuration's
        // slices) never write past the caller's max slots.
        for (uint32_t slot = 0; slot < per_entry && n < max; ++slot) {
            const uint16_t adj = AdjacentAt(e, slot);
            if (adj == 0) break;
            channels[n] = adj;
            values[n] = e[TRK_SITE_OFF_ADJACENT_VALUES + slot];
            ++n;
        }
    }
    *count = n;
    return n != 0;
}

void TRK_StoreSiteAdjacentChannel(uint16_t code, uint16_t channel, uint8_t value, uint8_t type, uint16_t adj,
                                  uint8_t adj_value) {
    const uint16_t adj12 = adj & TRK_CHANNEL_NUMBER_MASK;
    // adj12 0 would read as a free slot: a variant bit alone names no channel.
    if (adj12 == 0 || Refused(channel, type) || adj12 == (channel & TRK_CHANNEL_NUMBER_MASK)) return;

    const int32_t found = FindInSlice(code, channel, type);
    if (found >= 0) {
        uint8_t* e = Entry(static_cast<uint32_t>(found));
        bool changed = false;
        if (value != 0 && value != e[TRK_SITE_OFF_VALUE]) {
            e[TRK_SITE_OFF_VALUE] = value;
            changed = true;
        }
        if (PutAdjacent(e, adj12, adj_value)) changed = true;
        if (changed) Save();
        return;
    }

    for (uint32_t i = g.first; i < uint32_t{g.first} + g.size; ++i) {
        uint8_t* e = Entry(i);
        if ((be::Get16(e + TRK_SITE_OFF_FLAGS) & TRK_SITE_FLAG_USED) != 0) continue;
        const bool tier3 = type == TRK_PROTOCOL_DMR_TIER3;
        std::memset(e, 0, TRK_SITE_ENTRY_BYTES);
        be::Put16(e + TRK_SITE_OFF_CODE, tier3 ? code & kTier3CodeMask : code);
        be::Put16(e + TRK_SITE_OFF_FLAGS, tier3 ? TRK_SITE_FLAG_USED | TRK_SITE_FLAG_TIER3 : TRK_SITE_FLAG_USED);
        be::Put16(e + TRK_SITE_OFF_CHANNEL, channel & TRK_CHANNEL_NUMBER_MASK);
        e[TRK_SITE_OFF_VALUE] = value;
        be::Put16(e + TRK_SITE_OFF_ADJACENT, adj12);
        e[TRK_SITE_OFF_ADJACENT_VALUES] = adj_value;
        Save();
        return;
    }
    // The slice is full: the site is not recorded.
}

uint8_t TRK_GetSiteValue(uint16_t code, uint16_t channel, uint8_t type) {
    if (Refused(channel, type)) return 0;
    const int32_t found = FindInSlice(code, channel, type);
    return found >= 0 ? Entry(static_cast<uint32_t>(found))[TRK_SITE_OFF_VALUE] : 0;
}
