// The directory cursor and its three list providers, the entry-state test,
// the sorted index of the editable directory and the category walk (see
// uilist_directory.h). "PERS task".
#include <cstring>

#include "mmi_screens/lists/uilist_context.h"
#include "mmi_screens/lists/uilist_directory.h"
#include "mmi_screens/lists/uilist_nav.h"
#include "mmi_screens/lists/uilist_selector.h"
#include "pers/pers_startup.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_defer.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

constexpr uint16_t kNone = 0xFFFF;
constexpr uint32_t kWalkBatch = 200;
constexpr uint32_t kPositions = UILIST_DIR_CATEGORY_MAX + 1;  // 0 is "All"
constexpr uint16_t kChangeNotice = 0x2C4A;
constexpr char kEmptyText[] = "(Empty)";
constexpr char kAllText[] = "All";

// ---- database reads that never stop

bool Read(uint32_t id, uint32_t row, uint32_t* out) {
    *out = 0;
    if (row >= kNone || !DB_IsLoaded(1) || !DB_ParamExists(nullptr, id, row)) return false;
    if (DB_GetParamLength(nullptr, id, row) == 0) return false;
    *out = DB_ReadParam(nullptr, id, row, 0, 0, 0, 0);
    return true;
}
uint32_t ReadOr(uint32_t id, uint32_t row, uint32_t fallback) {
    uint32_t v = 0;
    return Read(id, row, &v) ? v : fallback;
}
bool ReadDirField(uint32_t list_type, uint32_t index, uint32_t row, uint32_t* out) {
    const uint32_t id = UILIST_DirFieldId(list_type, index);
    if (id == kNone) {
        *out = 0;
        return false;
    }
    return Read(id, row, out);
}
uint16_t Rows(uint32_t table_count_id) {
    return DB_IsLoaded(1) ? DB_GetEntryCount(nullptr, table_count_id) : 0;
}
// The personality (table 0x15 row) of a table 0x05 row; 0xFFFF none.
uint16_t PersonalityOf(uint32_t channel) { return static_cast<uint16_t>(ReadOr(0x010518, channel, kNone)); }

// ---- state of the whole run

struct Maps {
    bool built;
    bool map100[100];
    bool map26[26];
    bool map50[50];
    bool code_channel;
};

struct WalkSettings {
    uint32_t purpose;
    uint32_t options;
    uint16_t channel;
    uint8_t kind6;
    uint16_t nets[6];
};

struct Walk {
    ListProvider* list;
    UILIST_ListHandle handle;
    bool has_handle;
    DirectoryCursor cursor;
    uint32_t next_row;
    bool deferred;
};

struct State {
    Maps maps;
    bool positions_built;
    uint8_t position_of[UILIST_DIR_CATEGORY_MAX + 1];  // category number -> position
    uint32_t category_state[kPositions];
    uint32_t walk_status;  // 0 never, 1 running, 2 done
    WalkSettings walk_settings;
    Walk* walk;
    int32_t conventional_override = -1;
} g{};

const UILIST_ProviderOps* OpsOf(uint32_t list_type);

// ---- sorted index of the editable directory

void BuildMaps() {
    Maps& m = g.maps;
    m.built = true;
    if (!DB_IsLoaded(1)) return;
    const uint16_t rows = Rows(0x0115FF);
    for (uint16_t r = 0; r < rows; ++r) {
        const uint8_t kind = DB_GetEntryKind(r);
        if (kind == 5 || kind == 6) {
            const uint32_t v100 = ReadOr(0x011550, r, kNone);
            if (v100 < 100 && (ReadOr(0x01154A, r, 0) != 0 || UILIST_DirIsChannelOptionSet(r))) m.map100[v100] = true;
            const uint32_t v26 = ReadOr(0x01154E, r, kNone);
            if (v26 < 26) m.map26[v26] = true;
            // A configuration value above a map's size is not marked.
            const uint32_t v50 = ReadOr(0x011572, r, 0);
            if (v50 >= 1 && v50 < 50) m.map50[v50] = true;
        } else if (UILIST_DirIsChannelOptionSet(r)) {
            m.code_channel = true;
        }
    }
}

bool KeepIndexRecord(uint16_t r) {
    constexpr uint32_t kType = UILIST_DIR_EDITABLE;
    uint32_t column = kNone;
    uint32_t cls = 0;
    if (ReadDirField(kType, UILIST_DIRF_COLUMN_LINKS, r, &column) && column != kNone &&
        ReadDirField(kType, UILIST_DIRF_ENTRY_CLASS, column, &cls) && cls != 0) {
        uint32_t selection = 0;
        return ReadDirField(kType, UILIST_DIRF_COLUMN_NUMBER, column, &selection) && DB_IsSelectionIdValid(selection);
    }
    uint16_t address = kNone;
    const uint8_t kind = UILIST_DirGetAddressKind(kType, r, &address);
    uint32_t v = 0;
    switch (kind) {
        case 0: return g.maps.code_channel && UILIST_DirGetCode(kType, r, nullptr, 0);
        case 4:
            if (!ReadDirField(kType, UILIST_DIRF_NET_KIND4, address, &v)) return false;
            if (v > 99) {
                SYSERR_Report(UILIST_ERR_DIR_NET4, SYSERR_HERE(), v, r);
                return false;
            }
            return g.maps.map100[v];
        case 3:
            if (!ReadDirField(kType, UILIST_DIRF_NET_KIND3, address, &v)) return false;
            v &= 0xFF;
            if (v > 25) {
                SYSERR_Report(UILIST_ERR_DIR_NET3, SYSERR_HERE(), v, r);
                return false;
            }
            return g.maps.map26[v];
        case 5:
            if (!ReadDirField(kType, UILIST_DIRF_NET_KIND5, address, &v)) return false;
            v &= 0xFF;
            if (v > 49) {
                SYSERR_Report(UILIST_ERR_DIR_NET5, SYSERR_HERE(), v, r);
                return false;
            }
            return g.maps.map50[v];
        default: return true;
    }
}

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool Before(const DirectoryIndexRecord& a, const DirectoryIndexRecord& b) {
    if ((a.name[0] != '\0') != (b.name[0] != '\0')) return a.name[0] != '\0';
    for (uint32_t i = 0;; ++i) {
        const char x = Fold(a.name[i]);
        const char y = Fold(b.name[i]);
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        if (x == '\0') return false;
    }
}

uint16_t BuildIndex(DirectoryIndexRecord* index) {
    if (!g.maps.built) BuildMaps();
    uint16_t usable = 0;
    for (uint16_t r = 0; r < UILIST_DIR_EDITABLE_ROWS; ++r) {
        DirectoryIndexRecord& rec = index[r];
        rec = DirectoryIndexRecord{r, {}, 0};
        if (!DB_IsLoaded(1)) continue;
        uint8_t category = 0;
        if (!UILIST_DirGetCategory(UILIST_DIR_EDITABLE, r, &category)) continue;
        rec.category = category;
        const uint32_t found = UILIST_DirFormatName(UILIST_DIR_EDITABLE, static_cast<uint16_t>(r + 1), category != 0,
                                                    rec.name, sizeof rec.name, nullptr);
        if ((found & 1) == 0) {
            rec.name[0] = '\0';
            continue;
        }
        if (!KeepIndexRecord(r) || static_cast<unsigned char>(rec.name[0]) <= ' ') {
            rec.name[0] = '\0';
            continue;
        }
        ++usable;
    }
    // Insertion sort: 100 records at most.
    for (uint32_t i = 1; i < UILIST_DIR_EDITABLE_ROWS; ++i) {
        const DirectoryIndexRecord x = index[i];
        uint32_t j = i;
        while (j > 0 && Before(x, index[j - 1])) {
            index[j] = index[j - 1];
            --j;
        }
        index[j] = x;
    }
    return usable;
}

// ---- category positions

void BuildPositions() {
    g.positions_built = true;
    uint16_t count = 0;
    UILIST_DirCountCategories(&count);
    for (uint32_t i = 1; i <= count; ++i) {
        const uint32_t number = ReadOr(0x01B700, i - 1, 0);
        if (number > UILIST_DIR_CATEGORY_MAX) {
            SYSERR_Report(UILIST_ERR_DIR_CATEGORY_NUMBER, SYSERR_HERE(), number, i);
            continue;
        }
        if (number != 0 && i <= UILIST_DIR_CATEGORY_MAX) g.position_of[number] = static_cast<uint8_t>(i);
    }
}

// ---- entry state

bool ChannelListIdMatches(const DirectoryCursor* c, uint8_t kind, uint16_t row) {
    if (row == kNone) return false;
    const uint32_t id = kind == 2 ? 0x011021 : 0x010700;
    uint32_t list = 0;
    return Read(id, row, &list) && list == c->list_id;
}

// Kinds 1 and 2 with option 0x001: 3 when 0x008 is set or the referenced
// row's list id equals the cursor's.
bool ReferenceOffered(const DirectoryCursor* c, uint8_t kind, uint16_t address) {
    if ((kind != 1 && kind != 2) || (c->options & UILIST_DIRO_LIST_ID) == 0) return false;
    if ((c->options & UILIST_DIRO_ANY_LIST) != 0) return true;
    UILIST_DirAddress a{};
    if (!UILIST_DirResolveAddress(c->list_type, address, kind, &a, nullptr, 0)) return false;
    return ChannelListIdMatches(c, kind, a.row);
}

// By field 24 (kind 6) or 27 (kind 7) of the address.
bool SelectorOffered(const DirectoryCursor* c, uint16_t address, uint32_t selector_field) {
    uint32_t selector = 0, v = 0;
    if (!ReadDirField(c->list_type, selector_field, address, &selector)) return false;
    switch (selector) {
        case 0: return true;
        case 1: return ReadDirField(c->list_type, UILIST_DIRF_NET_KIND3, address, &v) && v == c->net3;
        case 2: return ReadDirField(c->list_type, UILIST_DIRF_NET_KIND4, address, &v) && v == c->net4;
        default: return false;
    }
}

bool Kind6ChannelOffers(const DirectoryCursor* c, uint8_t kind, uint16_t address) {
    const uint32_t o = c->options;
    const uint32_t t = c->list_type;
    uint32_t v = 0;
    switch (kind) {
        case 3: return (o & UILIST_DIRO_KIND3) != 0 && ReadDirField(t, UILIST_DIRF_NET_KIND3, address, &v) && v == c->net3;
        case 4: return (o & UILIST_DIRO_KIND4) != 0 && ReadDirField(t, UILIST_DIRF_NET_KIND4, address, &v) && v == c->net4;
        case 5: return (o & UILIST_DIRO_KIND5) != 0 && ReadDirField(t, UILIST_DIRF_NET_KIND5, address, &v) && v == c->net5;
        case 6:
            return (o & UILIST_DIRO_KIND6) != 0 && ReadDirField(t, UILIST_DIRF_NET_KIND6, address, &v) && v != 0 &&
                   v == c->net6 && SelectorOffered(c, address, UILIST_DIRF_SELECTOR6);
        case 7: {
            if ((o & UILIST_DIRO_KIND7) == 0 || t != UILIST_DIR_PROGRAMMED) return false;
            const uint32_t ce = ReadOr(0x01B611, address, kNone);
            const uint32_t net = ReadOr(0x01CE01, ce, 0);
            return net != 0 && net == c->net7 && SelectorOffered(c, address, UILIST_DIRF_SELECTOR7);
        }
        case 1:
        case 2: return ReferenceOffered(c, kind, address);
        default: return false;
    }
}

uint32_t ConventionalState(const DirectoryCursor* c, uint16_t row) {
    uint16_t address = kNone;
    const uint8_t kind = UILIST_DirGetAddressKind(c->list_type, row, &address);
    if (c->kind6_channel != 0 && Kind6ChannelOffers(c, kind, address)) return 3;

    uint16_t link = kNone;
    const uint8_t k = UILIST_DirGetLinkKind(c->list_type, row, &link);
    const uint16_t link_channel = link != kNone ? static_cast<uint16_t>(ReadOr(0x015001, link, kNone)) : kNone;
    const uint16_t own_personality = PersonalityOf(c->channel);
    const uint16_t link_personality = link != kNone ? PersonalityOf(link_channel) : own_personality;
    const bool code = UILIST_DirGetCode(c->list_type, row, nullptr, 0) &&
                      UILIST_DirIsChannelOptionSet(link_personality);
    const uint32_t operation = link != kNone ? ReadOr(0x015002, link, 0) : 0;
    if (operation != 4) {
        if (c->options == UILIST_DIRO_CODE && code) return 4;
        if (k != 3) {
            const uint32_t both = UILIST_DIRO_LIST_ID | UILIST_DIRO_ANY_LIST;
            if ((c->options & both) == both) return 4;
            if (k == 0 && link_personality == own_personality) return 4;
            if ((c->options & UILIST_DIRO_LIST_ID) != 0) {
                if (ChannelListIdMatches(c, k == 2 ? 2 : 1, link_channel)) return 4;
            } else {
                const uint16_t current =
                    UILIST_IsSelectionRunning() != 0 ? UILIST_GetSelectionRecord() : UILIST_GetCurrentEntry();
                if (link_channel != kNone && link_channel == current) return 4;
            }
        }
    } else if (code && (c->options & UILIST_DIRO_KIND7) != 0) {
        const uint32_t ce = ReadOr(0x015007, link, kNone);
        const uint32_t net = ReadOr(0x01CE01, ce, 0);
        if (net != 0 && net == c->net7) return 4;
    }
    return ReferenceOffered(c, kind, address) ? 3 : 0;
}

// ---- providers

DirectoryListProvider* Dir(ListProvider* p) { return reinterpret_cast<DirectoryListProvider*>(p); }

bool IsEmptyCount(ListProvider* p) { return Dir(p)->cursor.count == 0; }
bool NeverEmpty(ListProvider*) { return false; }
uint32_t GetPosition(ListProvider* p) { return Dir(p)->cursor.current; }
void SetPosition(ListProvider* p, uint32_t position) {
    DirectoryCursor& c = Dir(p)->cursor;
    if (position > 0xFFFF) {
        SYSERR_Report(UILIST_ERR_DIR_POSITION, SYSERR_HERE(), position, c.list_type);
        return;
    }
    if (position >= c.first && position <= c.last) c.current = static_cast<uint16_t>(position);
}
void GoFirst(ListProvider* p) { Dir(p)->cursor.current = Dir(p)->cursor.first; }
void GoLast(ListProvider* p) { Dir(p)->cursor.current = Dir(p)->cursor.last; }
bool GoPrev(ListProvider* p) {
    DirectoryCursor& c = Dir(p)->cursor;
    if (c.current <= c.first) return false;
    --c.current;
    return true;
}
bool GoNext(ListProvider* p) {
    DirectoryCursor& c = Dir(p)->cursor;
    if (c.current >= c.last) return false;
    ++c.current;
    return true;
}

void PutText(const char* s, char* text, uint32_t size, uint8_t* length) {
    if (size == 0) {
        *length = 0;
        return;
    }
    UTIL_StrCopyBounded(text, s, size);
    *length = static_cast<uint8_t>(std::strlen(text));
}

bool EntryItem(ListProvider* p, char* text, uint32_t size, uint8_t* length, uint8_t* type, uint8_t* first,
               uint8_t* last, uint32_t* value) {
    const DirectoryCursor& c = Dir(p)->cursor;
    if (size != 0) text[0] = '\0';
    *length = 0;
    *type = 0;
    *value = 0;
    *first = c.current == c.first;
    *last = c.current == c.last;
    const uint16_t row = UILIST_DirCurrentRow(&c);
    if (row == kNone) return false;
    const uint32_t found =
        UILIST_DirFormatName(c.list_type, static_cast<uint16_t>(row + 1), c.category == 0, text, size, nullptr);
    *length = size != 0 ? static_cast<uint8_t>(std::strlen(text)) : 0;
    return (found & 1) != 0;
}

bool PersonalItem(ListProvider* p, char* text, uint32_t size, uint8_t* length, uint8_t* type, uint8_t* first,
                  uint8_t* last, uint32_t* value) {
    const DirectoryCursor& c = Dir(p)->cursor;
    if (c.count != 0 && UILIST_DirEntryState(&c) != 0) return EntryItem(p, text, size, length, type, first, last, value);
    PutText(kEmptyText, text, size, length);
    *type = 0;
    *first = 1;
    *last = 1;
    *value = 1;
    return true;
}

bool CategoryItem(ListProvider* p, char* text, uint32_t size, uint8_t* length, uint8_t* type, uint8_t* first,
                  uint8_t* last, uint32_t* value) {
    const DirectoryCursor& c = Dir(p)->cursor;
    *type = 0;
    *value = c.current;
    *first = 0;
    *last = 0;
    if (c.current == 0) {
        PutText(kAllText, text, size, length);
        return true;
    }
    *first = c.current == c.first;
    *last = c.current == c.last;
    const bool ok = UILIST_DirReadCategoryName(c.current, size, text);
    *length = size != 0 ? static_cast<uint8_t>(std::strlen(text)) : 0;
    return ok;
}

bool Never(ListProvider*) { return false; }

void Destroy(ListProvider* p) {
    if (p == nullptr) return;
    UILIST_DirReleaseCursor(&Dir(p)->cursor);
    OS_Free(p);
}

uint32_t PersonalOnMessage(void* msg, ListProvider** self) {
    const auto* m = static_cast<const uint8_t*>(msg);
    const auto* h = static_cast<const OS_Message*>(msg);
    if (h->number != kChangeNotice || h->length < 12) return 1;
    DirectoryCursor& c = Dir(*self)->cursor;
    const uint8_t reposition = m[8];
    const uint16_t row = h->length >= 12 ? be::Get16(m + 10) : kNone;
    UILIST_DirRebuild(&c);
    if (reposition == 0) return 0;
    for (uint32_t pos = 0; pos <= c.last; ++pos) {
        const uint16_t r = c.index != nullptr && pos < UILIST_DIR_EDITABLE_ROWS ? c.index[pos].row : pos;
        if (pos < c.count && r == row) {
            c.current = static_cast<uint16_t>(pos);
            return 0;
        }
    }
    c.current = c.last;
    return 0;
}

constexpr UILIST_ProviderOps kProgrammedOps = {
    nullptr, IsEmptyCount, GetPosition, SetPosition, GoFirst, GoLast, GoPrev, GoNext, EntryItem, Never, nullptr,
    Destroy,
};
constexpr UILIST_ProviderOps kCategoryOps = {
    nullptr, IsEmptyCount, GetPosition, SetPosition, GoFirst, GoLast, GoPrev, GoNext, CategoryItem, Never, nullptr,
    Destroy,
};
constexpr UILIST_ProviderOps kPersonalOps = {
    PersonalOnMessage, NeverEmpty, GetPosition, SetPosition, GoFirst, GoLast, GoPrev, GoNext, PersonalItem, Never,
    nullptr, Destroy,
};

const UILIST_ProviderOps* OpsOf(uint32_t list_type) {
    switch (list_type) {
        case UILIST_DIR_PROGRAMMED: return &kProgrammedOps;
        case UILIST_DIR_CATEGORIES: return &kCategoryOps;
        default: return &kPersonalOps;
    }
}

DirectoryListProvider* NewProvider(uint32_t list_type) {
    auto* p = static_cast<DirectoryListProvider*>(OS_Malloc(sizeof(DirectoryListProvider)));
    std::memset(static_cast<void*>(p), 0, sizeof *p);
    p->base.ops = OpsOf(list_type);
    return p;
}

// ---- category walk

WalkSettings SettingsOf(const DirectoryCursor& c) {
    return WalkSettings{c.purpose, c.options, c.channel, c.kind6_channel, {c.net3, c.net4, c.net5, c.net6, c.net7, c.list_id}};
}
bool SameSettings(const WalkSettings& a, const WalkSettings& b) {
    return a.purpose == b.purpose && a.options == b.options && a.kind6 == b.kind6 &&
           std::memcmp(a.nets, b.nets, sizeof a.nets) == 0;
}

bool CategoryOffered(uint32_t position) {
    if (UILIST_DirIsConventional()) {
        if (ReadOr(0x01B704, position - 1, 0) == 1) return true;
        return ReadOr(0x01B703, position - 1, 0) == 1;
    }
    uint8_t flags[256] = {};
    const uint8_t column = UILIST_GetActiveListColumn();
    if (!DB_IsLoaded(1) || !DB_ParamExists(nullptr, 0x01B702, position - 1)) return false;
    const uint32_t n = DB_ReadBytes(nullptr, 0x01B702, position - 1, sizeof flags, 0, flags, 0);
    return column < n && flags[column] == 1;
}

void WalkStep(uint32_t arg);

// Runs batches until the walk ends or a batch is handed to the BUSY_BEE.
void WalkRun(Walk* w) {
    for (;;) {
        const uint16_t rows = Rows(0x01B4FF);
        uint32_t end = w->next_row + kWalkBatch;
        if (end > rows) end = rows;
        for (uint32_t r = w->next_row; r < end; ++r) {
            if (UILIST_DirIsBarred(UILIST_DIR_PROGRAMMED, static_cast<uint16_t>(r))) continue;
            uint8_t category = 0;
            if (!UILIST_DirGetCategory(UILIST_DIR_PROGRAMMED, static_cast<uint16_t>(r), &category) || category == 0)
                continue;
            const uint32_t p = UILIST_DirCategoryPosition(category);
            if (p == 0 || g.category_state[p] != 0) continue;
            if (!CategoryOffered(p)) {
                g.category_state[p] = 1;
            } else {
                w->cursor.current = static_cast<uint16_t>(r);
                if (UILIST_DirEntryState(&w->cursor) != 0) g.category_state[p] = 2;
            }
        }
        w->next_row = end;
        if (end >= rows) break;
        if (!OS_DeferToBusyBee(WalkStep, OS_PtrToU32(w))) {
            w->deferred = true;
            return;
        }
    }
    g.walk_status = 2;
    g.walk = nullptr;
    const bool deferred = w->deferred && w->has_handle;
    const UILIST_ListHandle handle = w->handle;
    UILIST_DirReleaseCursor(&w->cursor);
    OS_Free(w);
    if (deferred && UILIST_IsHandleValid(&handle)) UILIST_AttachAndReplyOpened(&handle);
}

void WalkStep(uint32_t arg) {
    Walk* w = OS_U32ToPtr<Walk>(arg);
    if (w != g.walk) return;
    WalkRun(w);
}

}  // namespace

extern "C" {

bool UILIST_DirIsConventional(void) {
    return g.conventional_override >= 0 ? g.conventional_override != 0 : PERS_IsConventionalMode();
}

void UILIST_DirSetConventionalForTest(int32_t conventional) { g.conventional_override = conventional; }

void UILIST_DirInitCursor(DirectoryCursor* c, uint32_t list_type, uint16_t channel, uint32_t purpose,
                          uint32_t options, uint8_t category) {
    std::memset(static_cast<void*>(c), 0, sizeof *c);
    c->list_type = list_type;
    c->channel = channel;
    c->purpose = purpose;
    c->options = options;
    c->category = category;
    if (UILIST_DirIsConventional() && DB_IsLoaded(1)) {
        const uint16_t personality = PersonalityOf(channel);
        c->kind6_channel = (personality != kNone && DB_IsEntryKind6(personality) != 0) ||
                           (options & UILIST_DIRO_KIND6_CHANNEL) != 0;
        c->net3 = static_cast<uint16_t>(ReadOr(0x01154E, personality, 0));
        c->net4 = static_cast<uint16_t>(ReadOr(0x011550, personality, 0));
        c->list_id = static_cast<uint16_t>(ReadOr(0x010700, channel, 0));
        c->net5 = static_cast<uint16_t>(ReadOr(0x011572, personality, 0));
        c->net6 = static_cast<uint16_t>(ReadOr(0x01154C, personality, 0));
        c->net7 = static_cast<uint16_t>(ReadOr(0x01156C, personality, 0));
        c->own_number = personality != kNone ? DB_GetParam015501Value(channel) : 0;
        uint32_t o = c->options;
        const bool option_set = personality != kNone && UILIST_DirIsChannelOptionSet(personality);
        if (c->kind6_channel == 0) {
            o &= ~(UILIST_DIRO_KIND4 | UILIST_DIRO_KIND3 | UILIST_DIRO_KIND5 | UILIST_DIRO_KIND6);
            if (!option_set) o &= ~(UILIST_DIRO_CODE | UILIST_DIRO_KIND7);
        } else {
            if (c->net4 == 0) o &= ~UILIST_DIRO_KIND4;
            if (c->net5 == 0) o &= ~UILIST_DIRO_KIND5;
            if (ReadOr(0x011546, personality, 0) == 0) o &= ~UILIST_DIRO_KIND6;
            if (ReadOr(0x01156A, personality, 0) == 0) o &= ~UILIST_DIRO_KIND7;
            o &= ~UILIST_DIRO_CODE;
        }
        c->options = o;
    }
    UILIST_DirRebuild(c);
}

void UILIST_DirReleaseCursor(DirectoryCursor* c) {
    if (c->index != nullptr) OS_Free(c->index);
    std::memset(static_cast<void*>(c), 0, sizeof *c);
}

void UILIST_DirRebuild(DirectoryCursor* c) {
    if (c->index != nullptr) {
        OS_Free(c->index);
        c->index = nullptr;
    }
    uint32_t count = 0;
    switch (c->list_type) {
        case UILIST_DIR_PROGRAMMED: count = Rows(0x01B4FF); break;
        case UILIST_DIR_CATEGORIES: {
            uint16_t n = 0;
            UILIST_DirCountCategories(&n);
            count = n + 1u;  // position 0 is "All"
            break;
        }
        case UILIST_DIR_EDITABLE:
            c->index = static_cast<DirectoryIndexRecord*>(
                OS_Malloc(sizeof(DirectoryIndexRecord) * UILIST_DIR_EDITABLE_ROWS));
            count = BuildIndex(c->index);
            break;
        default: SYSERR_Report(UILIST_ERR_DIR_REBUILD_TYPE, SYSERR_HERE(), c->list_type, 0); break;
    }
    c->count = static_cast<uint16_t>(count);
    c->first = 0;
    c->last = count != 0 ? static_cast<uint16_t>(count - 1) : 0;
    if (count == 0) c->current = 0;
    if (c->current > c->last) c->current = c->last;
}

uint16_t UILIST_DirCurrentRow(const DirectoryCursor* c) {
    if (c->index != nullptr) return c->current < UILIST_DIR_EDITABLE_ROWS ? c->index[c->current].row : kNone;
    return c->current;
}

uint32_t UILIST_DirEntryState(const DirectoryCursor* c) {
    if (c->count == 0) return c->list_type == UILIST_DIR_EDITABLE ? 1 : 0;
    const uint16_t row = UILIST_DirCurrentRow(c);
    if (UILIST_DirIsBarred(c->list_type, row)) return 0;
    if (c->category != 0) {
        uint8_t category = 0;
        if (!UILIST_DirGetCategory(c->list_type, row, &category) || category != c->category) return 0;
    }
    if (!UILIST_DirIsConventional()) {
        const uint8_t cls = UILIST_DirGetEntryClass(c->list_type, row, nullptr);
        if (cls == 0) return 0;
        switch (c->purpose) {
            case 0: case 1: case 18: case 19: return 2;
            case 3: case 4: case 7: case 8: return cls == 1 ? 0 : 2;
            case 5: case 6: return cls == 2 ? 2 : 0;
            default: SYSERR_Report(UILIST_ERR_DIR_PURPOSE, SYSERR_HERE(), c->purpose, row); return 0;
        }
    }
    return ConventionalState(c, row);
}

bool UILIST_DirIsEntryOffered(void* provider) {
    return UILIST_DirEntryState(&Dir(static_cast<ListProvider*>(provider))->cursor) != 0;
}

bool UILIST_DirCategoryFilter(void* provider) {
    const DirectoryCursor& c = Dir(static_cast<ListProvider*>(provider))->cursor;
    if (c.count == 0) {
        SYSERR_Report(UILIST_ERR_DIR_EMPTY_CATEGORIES, SYSERR_HERE(), 0, 0);
        return false;
    }
    return UILIST_DirCategoryHasEntries(c.current);
}

uint32_t UILIST_DirFormatName(uint32_t list_type, uint16_t entry, bool with_category, char* buffer, uint32_t size,
                              uint16_t* name_link) {
    if (!UILIST_DirReadName(list_type, entry, size, buffer, name_link)) return 0;
    uint32_t result = 1;
    if (!with_category) return result;
    uint8_t category = 0;
    if (!UILIST_DirGetCategory(list_type, static_cast<uint16_t>(entry - 1), &category)) return result;
    const uint32_t position = UILIST_DirCategoryPosition(category);
    if (position == 0) return result;
    char name[16] = {};
    UILIST_DirReadCategoryName(position, sizeof name, name);
    const uint32_t used = static_cast<uint32_t>(std::strlen(buffer));
    if (used + 1 + std::strlen(name) + 1 > size) return result;
    UTIL_StrCatBounded(buffer, "\n", size);
    UTIL_StrCatBounded(buffer, name, size);
    return result | 2;
}

uint32_t UILIST_DirCategoryPosition(uint8_t category) {
    if (category == 0 || category > UILIST_DIR_CATEGORY_MAX) return 0;
    if (!g.positions_built) BuildPositions();
    return g.position_of[category];
}

uint32_t UILIST_DirStartCategoryWalk(ListProvider* category_list, const UILIST_ListHandle* handle) {
    const DirectoryCursor& c = Dir(category_list)->cursor;
    const WalkSettings s = SettingsOf(c);
    if (g.walk_status != 0 && SameSettings(s, g.walk_settings)) return g.walk_status;
    if (g.walk_status == 1) return 0;
    g.walk_status = 1;
    g.walk_settings = s;
    for (uint32_t p = 0; p < kPositions; ++p) g.category_state[p] = 0;
    g.category_state[0] = 2;
    auto* w = static_cast<Walk*>(OS_Malloc(sizeof(Walk)));
    std::memset(static_cast<void*>(w), 0, sizeof *w);
    w->list = category_list;
    if (handle != nullptr) {
        w->handle = *handle;
        w->has_handle = true;
    }
    UILIST_DirInitCursor(&w->cursor, UILIST_DIR_PROGRAMMED, c.channel, c.purpose, c.options, 0);
    g.walk = w;
    WalkRun(w);
    return g.walk_status;
}

bool UILIST_DirCategoryHasEntries(uint32_t position) {
    if (position > UILIST_DIR_CATEGORY_MAX) {
        SYSERR_Report(UILIST_ERR_DIR_CATEGORY_POSITION, SYSERR_HERE(), position, 0);
        return false;
    }
    return g.category_state[position] == 2;
}

ListProvider* UILIST_DirNewProvider(uint32_t packed, uint32_t list_type, uint16_t channel) {
    DirectoryListProvider* p = NewProvider(list_type);
    UILIST_DirInitCursor(&p->cursor, list_type, channel, packed & 0xFF, (packed >> 8) & 0xFFFF,
                         static_cast<uint8_t>(packed >> 24));
    return &p->base;
}

ListProvider* UILIST_DirNewCategoryProvider(const UILIST_ListHandle* handle, uint32_t packed, uint16_t channel,
                                            uint8_t* busy) {
    DirectoryListProvider* p = NewProvider(UILIST_DIR_CATEGORIES);
    UILIST_DirInitCursor(&p->cursor, UILIST_DIR_CATEGORIES, channel, packed & 0xFF, (packed >> 8) & 0xFFFF, 0);
    const uint32_t status = UILIST_DirStartCategoryWalk(&p->base, handle);
    if (status == 0) SYSERR_Report(UILIST_ERR_DIR_WALK_REFUSED, SYSERR_HERE(), packed, channel);
    *busy = status != 2;
    return &p->base;
}

DirectoryCursor* UILIST_DirCursorOf(ListProvider* p) {
    if (p == nullptr) return nullptr;
    if (p->ops != &kProgrammedOps && p->ops != &kCategoryOps && p->ops != &kPersonalOps) return nullptr;
    return &Dir(p)->cursor;
}

void UILIST_DirCursorResetForTest(void) {
    if (g.walk != nullptr) {
        UILIST_DirReleaseCursor(&g.walk->cursor);
        OS_Free(g.walk);
    }
    g = State{};
}

}  // extern "C"
