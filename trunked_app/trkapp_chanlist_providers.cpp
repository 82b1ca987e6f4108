// List providers of the channel list copy and of the configured zones and
// channels.
#include "trunked_app/trkapp_chanlist_providers.h"

#include <cstring>

#include "storage/db_codeplug.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "trunked_app/trkapp_callviews.h"
#include "trunked_app/trkapp_lists.h"

namespace {

constexpr uint32_t kErrPosition = 0x10000;  // fatal info base: a position that does not fit

// The flat and grouped list providers: the base record (its position fields
// mirror the cursor for readers of the base) and the cursor over the items.
struct ItemProvider {
    ListProvider base;
    TRKAPP_ListCursor cursor;
    uint32_t mode;  // 0 flat, 1 or 2 grouped
};

// The zone and channel providers: the shared base cursor over range A or B
// and the cursor's own values.
struct RangeProvider {
    ListProvider base;
    TRKAPP_RangeCursor rc;
};

bool IsItemProvider(const ListProvider* p) {
    return p != nullptr && (p->ops == &TRKAPP_FlatListOps || p->ops == &TRKAPP_GroupedListOps);
}
bool IsRangeProvider(const ListProvider* p) {
    return p != nullptr && (p->ops == &TRKAPP_ZoneListOps || p->ops == &TRKAPP_ChannelListOps);
}

ItemProvider* Items(ListProvider* p) { return reinterpret_cast<ItemProvider*>(p); }
RangeProvider* Range(ListProvider* p) { return reinterpret_cast<RangeProvider*>(p); }

void Mirror(ItemProvider* ip) {
    ip->base.current = ip->cursor.position;
    ip->base.first = ip->cursor.first;
    ip->base.last = ip->cursor.last;
}

// (Re)builds the item array of the provider's mode; the position is kept
// when it is still inside the list, else it becomes the last item.
void Rebuild(ItemProvider* ip) {
    if (ip->cursor.items.get() != nullptr) OS_Free(ip->cursor.items.get());
    uint32_t count = 0;
    TRKAPP_DisplayItem* items = nullptr;
    TRKAPP_BuildDisplayItems(ip->mode, &count, &items);
    ip->cursor.items = items;
    const uint16_t old = ip->cursor.position;
    if (count == 0) {
        ip->cursor.position = ip->cursor.first = ip->cursor.last = 0;
    } else {
        ip->cursor.first = 1;
        ip->cursor.last = static_cast<uint16_t>(count);
        if (old == 0) {
            ip->cursor.position = 1;
        } else if (old > count) {
            ip->cursor.position = static_cast<uint16_t>(count);
        }
    }
    Mirror(ip);
}

ItemProvider* NewItemProvider(const UILIST_ProviderOps* ops, uint32_t mode) {
    auto* ip = static_cast<ItemProvider*>(OS_Malloc(sizeof(ItemProvider)));
    std::memset(ip, 0, sizeof *ip);
    ip->base.ops = ops;
    ip->mode = mode;
    Rebuild(ip);
    return ip;
}

TRKAPP_DisplayItem* Current(ItemProvider* ip) {
    if (ip->cursor.position == 0 || ip->cursor.items.get() == nullptr) return nullptr;
    return &ip->cursor.items.get()[ip->cursor.position];
}

void Put8(uint8_t* out, uint8_t v) {
    if (out != nullptr) *out = v;
}

// ---- slots of the flat and grouped lists

uint32_t ItemsOnMessage(void* msg, ListProvider** self) {
    auto* h = static_cast<const OS_Message*>(msg);
    if (h == nullptr || self == nullptr || *self == nullptr || h->number != TRKAPP_MSG_LIST_CHANGED) return 0;
    ItemProvider* ip = Items(*self);
    Rebuild(ip);
    if (ip->mode != 0 && h->length >= sizeof(TRKAPP_ListChangedMsg)) {
        // The grouped list moves to the entry the list now names current.
        TRKAPP_ListChangedMsg m;
        std::memcpy(&m, h, sizeof m);
        for (uint16_t pos = ip->cursor.first; m.current_index != 0 && pos != 0 && pos <= ip->cursor.last; ++pos) {
            const TRKAPP_DisplayItem& item = ip->cursor.items.get()[pos];
            if (item.status != 2 && item.status != 3 && item.entry == m.current_index) {
                ip->cursor.position = pos;
                break;
            }
        }
        Mirror(ip);
    }
    return 1;
}

bool ItemsIsEmpty(ListProvider* p) { return Items(p)->cursor.position == 0; }
uint32_t ItemsGetPosition(ListProvider* p) { return Items(p)->cursor.position; }

void ItemsSetPosition(ListProvider* p, uint32_t position) {
    if (position >= 0x10000) SYSERR_Fatal(kErrPosition, position, SYSERR_HERE());
    ItemProvider* ip = Items(p);
    // A position outside the list would point past the item array.
    if (position < ip->cursor.first || position > ip->cursor.last) return;
    ip->cursor.position = static_cast<uint16_t>(position);
    Mirror(ip);
}

void ItemsGoFirst(ListProvider* p) {
    Items(p)->cursor.position = Items(p)->cursor.first;
    Mirror(Items(p));
}

void ItemsGoLast(ListProvider* p) {
    Items(p)->cursor.position = Items(p)->cursor.last;
    Mirror(Items(p));
}

bool ItemsGoPrev(ListProvider* p) {
    ItemProvider* ip = Items(p);
    if (ip->cursor.position <= ip->cursor.first) return false;
    --ip->cursor.position;
    Mirror(ip);
    return true;
}

bool ItemsGoNext(ListProvider* p) {
    ItemProvider* ip = Items(p);
    if (ip->cursor.position >= ip->cursor.last) return false;
    ++ip->cursor.position;
    Mirror(ip);
    return true;
}

bool ItemsGetItem(ListProvider* p, char* text, uint32_t size, uint8_t* length, uint8_t* type, uint8_t* first,
                  uint8_t* last, uint32_t* flags) {
    ItemProvider* ip = Items(p);
    TRKAPP_DisplayItem* item = Current(ip);
    if (text != nullptr && size != 0) text[0] = '\0';
    Put8(length, 0);
    Put8(type, 0);
    Put8(first, 0);
    Put8(last, 0);
    if (flags != nullptr) *flags = 0;
    if (item == nullptr) return false;
    if (ip->mode == 0) {
        TRKAPP_FormatEntryText(item->text, sizeof item->text, item->entry);
    } else {
        TRKAPP_GetEntryDisplayText(item->text, sizeof item->text, item->entry, item->status);
    }
    item->text[sizeof item->text - 1] = '\0';
    if (text != nullptr && size != 0) {
        const size_t n = strnlen(item->text, sizeof item->text);
        const size_t m = n < size - 1 ? n : size - 1;
        std::memcpy(text, item->text, m);
        text[m] = '\0';
        Put8(length, static_cast<uint8_t>(m));
    }
    Put8(type, item->kind);
    Put8(first, ip->cursor.position == ip->cursor.first ? 1 : 0);
    Put8(last, ip->cursor.position == ip->cursor.last ? 1 : 0);
    if (flags != nullptr) *flags = ip->mode == 0 ? item->kind : item->status;
    return true;
}

bool FlatIsItemActive(ListProvider*) { return false; }

bool GroupedIsItemActive(ListProvider* p) {
    const TRKAPP_DisplayItem* item = Current(Items(p));
    return item != nullptr && (item->status & 0x81) != 0;
}

// Slot 10 of the flat list: the current item's entry ident.
uint32_t FlatEntryIdent(ListProvider* p, uint32_t* out) {
    const TRKAPP_DisplayItem* item = Current(Items(p));
    const uint32_t ident = item != nullptr ? TRKAPP_GetEntryAddress(item->entry).low : 0;
    if (out != nullptr) *out = ident;
    return ident;
}

// ---- the zone and channel lists

bool ValidZone(uint32_t zone) {
    return DB_RangesReady() && zone >= 2 && zone >= DB_RangeAFirst() && zone <= DB_RangeALast();
}
bool ValidChannel(uint32_t channel) {
    return DB_RangesReady() && channel != 0 && channel >= DB_RangeBFirst() && channel <= DB_RangeBLast();
}

// Exclusion mask and kind options by list kind.
void KindOptions(TRKAPP_RangeCursor* rc, bool channel) {
    const uint8_t f = rc->filter;
    switch (rc->listKind) {
        case 0:
        case 1:
            rc->mask = 1;
            break;
        case 32:
        case 33:
            rc->mask = 7;
            rc->optA = f;
            rc->optB = f;
            break;
        case 35:
        case 36:
            rc->mask = 13;
            if (channel) {
                rc->optC = f;
            } else {
                rc->optA = f;
            }
            break;
        case 37:
            rc->mask = 13;
            rc->optA = f;
            break;
        default:
            rc->mask = 0;
            break;
    }
}

// The selectable test of a (zone, channel) pair with the cursor's values.
bool PairSelectable(const TRKAPP_RangeCursor& rc, uint8_t flag_code, uint32_t zone, uint32_t channel) {
    if ((flag_code & rc.mask) != 0) return false;
    const bool no_options = rc.optA == 0 && rc.optB == 0 && rc.optC == 0;
    if (rc.filter == 0 && no_options) return true;
    if (!ValidZone(zone) || !ValidChannel(channel)) return false;
    DB_Record72View v;
    if (!DB_GetRecord72View(zone, channel, &v)) return false;
    if (rc.state == 0 && no_options) return true;
    const bool kind2 = rc.optB == 0 && (rc.optC & 1) == 0;
    switch (v.kind) {
        case 1:
            return rc.optB == 0 ? true : (rc.optC & 1) != 0;
        case 5:
            return true;
        case 7:
            return rc.optA != 0 ? false : kind2;
        case 2:
            return kind2;
        default:
            return false;
    }
}

uint32_t ZoneOnMessage(void*, ListProvider**) { return 0; }

uint32_t ChannelOnMessage(void* msg, ListProvider**) {
    auto* h = static_cast<const OS_Message*>(msg);
    return h != nullptr && h->number != TRKAPP_MSG_LIST_CHANGED ? 1 : 0;
}

bool RangeIsItemActive(ListProvider*) { return false; }

uint32_t ChannelItemValue(ListProvider* p, uint32_t* out) { return TRKAPP_GetChannelItemValue(p, out); }

RangeProvider* NewRangeProvider(const UILIST_ProviderOps* ops, uint32_t flags, bool channel) {
    auto* rp = static_cast<RangeProvider*>(OS_Malloc(sizeof(RangeProvider)));
    std::memset(rp, 0, sizeof *rp);
    rp->base.ops = ops;
    TRKAPP_RangeCursor& rc = rp->rc;
    rc.listKind = static_cast<uint8_t>(flags & TRKAPP_RANGE_KIND_MASK);
    if (rc.listKind == 0) rc.listKind = TRKAPP_GetListCopyMode();
    rc.start = static_cast<uint16_t>(flags >> 16);
    rc.filter = (flags & TRKAPP_RANGE_FILTER) != 0 ? 1 : 0;
    rc.stored = (flags & TRKAPP_RANGE_STORED) != 0 ? 1 : 0;
    rc.isChannel = channel ? 1 : 0;
    KindOptions(&rc, channel);
    return rp;
}

}  // namespace

extern "C" {

const UILIST_ProviderOps TRKAPP_FlatListOps = {
    ItemsOnMessage, ItemsIsEmpty,     ItemsGetPosition, ItemsSetPosition,  ItemsGoFirst,    ItemsGoLast,
    ItemsGoPrev,    ItemsGoNext,      ItemsGetItem,     FlatIsItemActive,  FlatEntryIdent,  TRKAPP_DestroyListProvider,
};

const UILIST_ProviderOps TRKAPP_GroupedListOps = {
    ItemsOnMessage, ItemsIsEmpty, ItemsGetPosition, ItemsSetPosition,    ItemsGoFirst, ItemsGoLast,
    ItemsGoPrev,    ItemsGoNext,  ItemsGetItem,     GroupedIsItemActive, nullptr,      TRKAPP_DestroyListProvider,
};

const UILIST_ProviderOps TRKAPP_ZoneListOps = {
    ZoneOnMessage,          UILIST_ProviderIsEmpty, UILIST_ProviderGetPosition, UILIST_ProviderSetPosition,
    UILIST_ProviderGoFirst, UILIST_ProviderGoLast,  UILIST_ProviderGoPrev,      UILIST_ProviderGoNext,
    TRKAPP_GetZoneItem,     RangeIsItemActive,      nullptr,                    TRKAPP_DestroyListProvider,
};

const UILIST_ProviderOps TRKAPP_ChannelListOps = {
    ChannelOnMessage,       UILIST_ProviderIsEmpty, UILIST_ProviderGetPosition, UILIST_ProviderSetPosition,
    UILIST_ProviderGoFirst, UILIST_ProviderGoLast,  UILIST_ProviderGoPrev,      UILIST_ProviderGoNext,
    TRKAPP_GetChannelItem,  RangeIsItemActive,      ChannelItemValue,           TRKAPP_DestroyListProvider,
};

ListProvider* TRKAPP_OpenFlatList(uint32_t entryIndex) {
    ItemProvider* ip = NewItemProvider(&TRKAPP_FlatListOps, 0);
    if (entryIndex != 0) {
        for (uint32_t step = 0; step < TRKAPP_GetListCopyCount(); ++step) {
            const TRKAPP_DisplayItem* item = Current(ip);
            if (item == nullptr || item->entry == entryIndex) break;
            if (!ItemsGoNext(&ip->base)) break;
        }
    }
    return &ip->base;
}

ListProvider* TRKAPP_OpenGroupedList(void) {
    ItemProvider* ip = NewItemProvider(&TRKAPP_GroupedListOps, DB_RangesReady() ? 2 : 1);
    OS_PostEvent(OS_TASK_PERS, TRKAPP_EVT_GROUPED_LIST, 1);
    return &ip->base;
}

void TRKAPP_CloseGroupedList(ListProvider* p) {
    if (p == nullptr) return;
    TRKAPP_DestroyListProvider(p);
    OS_PostEvent(OS_TASK_PERS, TRKAPP_EVT_GROUPED_LIST, 0);
}

ListProvider* TRKAPP_OpenZoneList(uint32_t flags) {
    RangeProvider* rp = NewRangeProvider(&TRKAPP_ZoneListOps, flags, false);
    TRKAPP_RangeCursor& rc = rp->rc;
    bool given_zone = (flags & TRKAPP_RANGE_GIVEN_ZONE) != 0;
    bool given_channel = (flags & TRKAPP_RANGE_GIVEN_CHANNEL) != 0;
    if (given_zone && given_channel) {
        SYSERR_Report(TRKAPP_ERR_ZONE_LIST_FLAGS, SYSERR_HERE(), flags, 0);
        given_zone = given_channel = false;
    }
    rc.channel = given_channel ? rc.start : rc.filter != 0 ? TRKAPP_GetEntryChannel(0, 1) : 0;
    uint16_t zone = given_zone ? rc.start : TRKAPP_GetEntryZone(0, 1);
    if (!ValidZone(zone)) {
        uint16_t scan = 0;
        zone = DB_RangesReady() && DB_FindScanZoneOfChannel(rc.channel, 0, &scan) ? scan : DB_RangeAFirst();
    }
    rc.zone = zone;
    rc.state = 0;
    UILIST_SetProviderRange(&rp->base, DB_RangeAFirst(), DB_RangeALast());
    UILIST_FindProviderPosition(&rp->base, zone);
    return &rp->base;
}

ListProvider* TRKAPP_OpenChannelList(uint32_t flags) {
    RangeProvider* rp = NewRangeProvider(&TRKAPP_ChannelListOps, flags, true);
    TRKAPP_RangeCursor& rc = rp->rc;
    bool given_zone = (flags & TRKAPP_RANGE_GIVEN_ZONE) != 0;
    bool given_channel = (flags & TRKAPP_RANGE_GIVEN_CHANNEL) != 0;
    if (given_zone && given_channel) {
        SYSERR_Report(TRKAPP_ERR_CHANNEL_LIST_FLAGS, SYSERR_HERE(), flags, 0);
        given_zone = given_channel = false;
    }
    uint16_t channel = given_channel ? rc.start : TRKAPP_GetEntryChannel(0, 1);
    if (!ValidChannel(channel)) channel = DB_RangeBFirst();
    rc.channel = channel;
    if (given_zone) {
        rc.zone = rc.start;
    } else if ((flags & TRKAPP_RANGE_ZONE_ONE) != 0) {
        rc.zone = 1;
    } else if (rc.filter != 0 && (rc.listKind == 0 || rc.listKind > 31)) {
        rc.zone = TRKAPP_GetEntryZone(0, 1);
    } else {
        rc.zone = 0;
    }
    rc.state = rc.filter != 0 ? static_cast<uint8_t>(TRKAPP_GetViewKind()) : 0;
    UILIST_SetProviderRange(&rp->base, DB_RangeBFirst(), DB_RangeBLast());
    UILIST_FindProviderPosition(&rp->base, channel);
    return &rp->base;
}

void TRKAPP_DestroyListProvider(ListProvider* p) {
    if (p == nullptr) return;
    if (IsItemProvider(p) && Items(p)->cursor.items.get() != nullptr) OS_Free(Items(p)->cursor.items.get());
    OS_Free(p);
}

TRKAPP_ListCursor* TRKAPP_GetListCursor(ListProvider* p) { return IsItemProvider(p) ? &Items(p)->cursor : nullptr; }

const TRKAPP_DisplayItem* TRKAPP_GetCurrentItem(ListProvider* p) {
    return IsItemProvider(p) ? Current(Items(p)) : nullptr;
}

TRKAPP_RangeCursor* TRKAPP_GetRangeCursor(ListProvider* p) { return IsRangeProvider(p) ? &Range(p)->rc : nullptr; }

// ---- item predicates

bool TRKAPP_IsFlatItemSelectable(ListProvider* p) {
    const TRKAPP_DisplayItem* item = TRKAPP_GetCurrentItem(p);
    if (item == nullptr || (item->status & 0x58) != 0) return false;
    if (!DB_RangesReady()) return true;
    TRKAPP_ListEntry e;
    if (!TRKAPP_GetListCopyEntry(item->entry, &e) || !ValidChannel(e.channel) || !ValidZone(e.zone)) return false;
    return DB_ZoneHoldsChannel(e.zone, e.channel, 0);
}

bool TRKAPP_IsFlatItemChannelUsable(ListProvider* p) {
    if (!DB_RangesReady()) return true;
    const TRKAPP_DisplayItem* item = TRKAPP_GetCurrentItem(p);
    TRKAPP_ListEntry e;
    if (item == nullptr || !TRKAPP_GetListCopyEntry(item->entry, &e)) return false;
    return DB_CheckEntry01AA(e.channel);
}

bool TRKAPP_IsGroupedItemSelectable(ListProvider* p) {
    const TRKAPP_DisplayItem* item = TRKAPP_GetCurrentItem(p);
    return item != nullptr && (item->status & 0x18) == 0;
}

bool TRKAPP_IsZoneItemSelectable(ListProvider* p) {
    if (!IsRangeProvider(p)) return false;
    const uint16_t zone = p->current;
    return PairSelectable(Range(p)->rc, DB_GetFlagCode019C(zone), zone, Range(p)->rc.channel);
}

bool TRKAPP_IsChannelItemSelectable(ListProvider* p) {
    if (!IsRangeProvider(p)) return false;
    const uint16_t channel = p->current;
    return PairSelectable(Range(p)->rc, DB_GetFlagCode01AA(channel), Range(p)->rc.zone, channel);
}

uint32_t TRKAPP_PassItemArgument(uint32_t value) { return value; }

// ---- items of the zone and channel lists

bool TRKAPP_GetZoneItem(ListProvider* p, char* out, uint32_t size, uint8_t* len, uint8_t* type, uint8_t* first,
                        uint8_t* last, uint32_t* flags) {
    if (out != nullptr && size != 0) out[0] = '\0';
    Put8(len, 0);
    Put8(type, 0);
    Put8(first, 0);
    Put8(last, 0);
    if (flags != nullptr) *flags = 0;
    if (!IsRangeProvider(p) || !ValidZone(p->current)) return false;
    uint32_t n = 0;
    if (out != nullptr && size != 0) n = DB_ReadText019C00(p->current, out, size);
    Put8(len, static_cast<uint8_t>(n));
    Put8(first, p->current == p->first ? 1 : 0);
    Put8(last, p->current == p->last ? 1 : 0);
    return true;
}

bool TRKAPP_GetChannelItem(ListProvider* p, char* out, uint32_t size, uint8_t* len, uint8_t* type, uint8_t* first,
                           uint8_t* last, uint32_t* flags) {
    if (out != nullptr && size != 0) out[0] = '\0';
    Put8(len, 0);
    Put8(type, 0);
    Put8(first, 0);
    Put8(last, 0);
    if (flags != nullptr) *flags = 0;
    if (!IsRangeProvider(p) || !ValidChannel(p->current)) return false;
    const TRKAPP_RangeCursor& rc = Range(p)->rc;
    const uint32_t zone = DB_IsZoneModeOn() ? rc.zone : DB_GetDefaultZone();
    uint32_t n = 0;
    if (out != nullptr && size != 0) n = DB_ReadText01AA(zone, p->current, out, size);
    uint8_t f = 0;
    TRKAPP_FindChannelFlags(rc.zone, p->current, &f);
    Put8(len, static_cast<uint8_t>(n));
    Put8(first, p->current == p->first ? 1 : 0);
    Put8(last, p->current == p->last ? 1 : 0);
    if (flags != nullptr) *flags = f;
    return true;
}

uint16_t TRKAPP_FindChannelFlags(uint32_t zone, uint32_t channel, uint8_t* flags) {
    TRKAPP_ListEntry e0;
    TRKAPP_GetListCopyEntry(0, &e0);
    if (zone == 0) zone = e0.zone;
    uint8_t f = 0;
    const uint32_t count = TRKAPP_GetListCopyCount();
    for (uint32_t i = 0; i < count; ++i) {
        TRKAPP_ListEntry e;
        TRKAPP_GetListCopyEntry(i, &e);
        if (e.channel != channel) continue;
        if (TRKAPP_ZoneKind(e.zone) == 1 && e.zone != zone) continue;
        if (i == 0 && e.zone == zone) f |= 0x40;
        if (i == 1) f |= 0x20;
        if ((e.entryFlags & 0x02) != 0) {
            f |= 0x81;
        } else if ((e.groupFlags & ~0x20u) == 0) {
            f |= 0x09;
        } else if (e.entryFlags != 0 && i != 0) {
            f |= 0x01;
        }
    }
    if (flags != nullptr) *flags = f;
    return static_cast<uint16_t>(zone);
}

uint32_t TRKAPP_GetChannelItemValue(ListProvider* p, uint32_t* value) {
    uint32_t v = 0;
    if (IsRangeProvider(p) && ValidChannel(p->current)) {
        v = static_cast<uint32_t>(Range(p)->rc.zone) << 16 | p->current;
    }
    if (value != nullptr) *value = v;
    return v;
}

}  // extern "C"
