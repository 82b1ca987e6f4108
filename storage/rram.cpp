// Retained-RAM client areas: layout table, guards, set-up and rebuild.
#include "storage/rram.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "system/sidata.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kTableUnits = sizeof(RRAM_Table) / RRAM_UNIT;  // 5
static_assert(sizeof(RRAM_Table) % RRAM_UNIT == 0);

// The one client of this system: the error log's RAM store.
constexpr char kEventJournal[] = "eventJournal";

// The client list lives in firmware data so that its name pointers fit the
// 32-bit fields.
RRAM_ClientDescriptor g_descriptors[] = {
    {kEventJournal, 0, 0, 512, 0},
};

// One guard unit on each side of a client's data. The marks differ front and back, so a write
// running over either end of the data spoils a known pattern that ClientValid then misses.
struct Guard {
    uint32_t zero;
    uint32_t mark;
};
static_assert(sizeof(Guard) == RRAM_UNIT);

// Module state of this start.
bool g_set_up = false;
RRAM_Table* g_table = nullptr;
uint8_t* g_area = nullptr;
uint32_t g_area_units = 0;
// Only the pointer is kept, not a copy, so the descriptor array must outlive the set-up. The
// iterator and LayoutKeepable read it directly.
const RRAM_ClientDescriptor* g_desc = nullptr;
uint32_t g_desc_count = 0;

[[noreturn]] void FatalZero(uint32_t caller) { SYSERR_Fatal(0, 0, caller); }

uintptr_t Addr(const volatile void* p) { return reinterpret_cast<uintptr_t>(p); }

// The record stores the address of the data, so the front guard lies one Guard, or 8 bytes, below
// it. The back guard starts right after the last data unit.
Guard* FrontGuard(const RRAM_Client& c) { return reinterpret_cast<Guard*>(c.area.get()) - 1; }
Guard* BackGuard(const RRAM_Client& c) {
    return reinterpret_cast<Guard*>(c.area.get() + static_cast<uintptr_t>(c.size) * RRAM_UNIT);
}

// Whether [p, p + bytes) lies inside the managed area (a damaged table may
// hold any value; nothing outside the area is ever touched through it).
bool InArea(uintptr_t p, uint64_t bytes) {
    const uintptr_t lo = Addr(g_area);
    const uintptr_t hi = lo + static_cast<uintptr_t>(g_area_units) * RRAM_UNIT;
    // Comparing with the room left, hi - p, avoids computing p + bytes, which could wrap for a
    // damaged size. An empty range at hi itself passes.
    return p >= lo && p <= hi && bytes <= hi - p;
}

// Checks one record without trusting it: name terminated, block aligned and inside the area, then
// both guards intact.
bool ClientValid(const RRAM_Client& c) {
    if (c.name[RRAM_NAME_BYTES - 1] != 0) return false;
    // The data address is tested first so that subtracting one unit for the guard cannot wrap
    // below zero. The size is widened before adding 2: in 32 bits, 0xFFFFFFFF + 2 would become 1
    // and pass as a tiny block.
    if (!InArea(c.area.raw(), 0) || (c.area.raw() % RRAM_UNIT) != 0 ||
        !InArea(c.area.raw() - RRAM_UNIT, (static_cast<uint64_t>(c.size) + 2) * RRAM_UNIT)) {
        return false;
    }
    // The guards are read only now, because their addresses come from the record and have just
    // been shown to lie in the area.
    const Guard* f = FrontGuard(c);
    const Guard* b = BackGuard(c);
    return f->zero == 0 && f->mark == RRAM_FRONT_GUARD && b->zero == 0 && b->mark == RRAM_BACK_GUARD;
}

bool TableValid(const RRAM_Table* t) {
    if (t->magic != RRAM_TABLE_MAGIC || t->layout_version != RRAM_LAYOUT_VERSION) return false;
    // The record array is bounded before the loop follows its pointer. The product is formed in 64
    // bits, so a huge count cannot wrap into a small one.
    if (t->count > g_area_units ||
        !InArea(t->clients.raw(), static_cast<uint64_t>(t->count) * sizeof(RRAM_Client))) {
        return false;
    }
    for (uint32_t i = 0; i < t->count; ++i) {
        if (!ClientValid(t->clients.get()[i])) return false;
    }
    return true;
}

// Linear search that returns the first match, or null. It follows the table's record pointer, so
// after a restart it may run only once TableValid has accepted the table.
RRAM_Client* FindClient(const RRAM_Table* t, const char* name) {
    for (uint32_t i = 0; i < t->count; ++i) {
        RRAM_Client& c = t->clients.get()[i];
        if (std::strncmp(c.name, name, RRAM_NAME_COMPARE) == 0) return &c;
    }
    return nullptr;
}

// Builds a client in a block of the given units, guards included, so a 66-unit block yields 64
// units of data. The old contents are lost.
void ClientInit(RRAM_Client* c, const char* name, uint16_t version, uint8_t* area,
                uint32_t units) {
    if (units <= 2 || std::strlen(name) >= RRAM_NAME_BYTES) FatalZero(SYSERR_CALLER());
    c->size = units - 2;
    c->area = area + RRAM_UNIT;
    c->version = version;
    // The record name is cleared first because the copy below leaves out the terminator. With at
    // most 29 characters accepted, the last byte stays 0 as ClientValid demands.
    std::memset(c->name, 0, sizeof c->name);
    std::memcpy(c->name, name, std::strlen(name));
    std::memset(c->area.get(), 0, static_cast<size_t>(c->size) * RRAM_UNIT);
    *FrontGuard(*c) = Guard{0, RRAM_FRONT_GUARD};
    *BackGuard(*c) = Guard{0, RRAM_BACK_GUARD};
    // Clearing the request here makes an invalidation take effect once; the next start preserves
    // the data again.
    c->invalidated = 0;
    c->zeroed = 1;
    if (!ClientValid(*c)) FatalZero(SYSERR_CALLER());
}

// The old layout survives only if it is intact and still serves every current descriptor with at
// least its minimum bytes. Additional clients in the table are tolerated, and changed weights
// alone do not cause a rebuild.
bool LayoutKeepable(const RRAM_Table* t, uint32_t keep) {
    if (keep != 1 || !TableValid(t) || t->wipe_all != 0 || t->count < g_desc_count) return false;
    for (uint32_t i = 0; i < g_desc_count; ++i) {
        const RRAM_Client* c = FindClient(t, g_desc[i].name);
        if (c == nullptr || static_cast<uint64_t>(c->size) * RRAM_UNIT < g_desc[i].minimum_bytes) {
            return false;
        }
    }
    return true;
}

// Rounds the bytes up to whole units and adds the two guards: 512 bytes give 64 + 2 = 66 units.
uint32_t MinimumUnits(const RRAM_ClientDescriptor& d) { return (d.minimum_bytes + 7) / 8 + 2; }

// Lays out every client afresh, from the top of the data part downward. Each gets its minimum plus
// a weighted part of the spare units.
void Format(RRAM_Table* t, uint8_t* data, uint32_t data_units, RRAM_Client* records,
            uint32_t keep) {
    uint64_t needed = 0;
    uint64_t weights = 0;
    for (uint32_t i = 0; i < g_desc_count; ++i) {
        needed += MinimumUnits(g_desc[i]);
        weights += g_desc[i].weight;
    }
    // Must precede the subtraction below, which would otherwise wrap.
    if (needed > data_units) FatalZero(SYSERR_CALLER());
    const uint64_t spare = data_units - needed;

    std::memset(t, 0, sizeof *t);
    t->magic = RRAM_TABLE_MAGIC;
    t->layout_version = RRAM_LAYOUT_VERSION;
    t->base = data;
    t->free = data + static_cast<uintptr_t>(data_units) * RRAM_UNIT;
    t->size = data_units;
    t->wipe_all = 0;
    t->clients = records;
    t->count = g_desc_count;
    t->keep = keep;
    std::memset(records, 0, sizeof(RRAM_Client) * g_desc_count);

    // 64 units of the spare space stay out of the sharing. With 64 or fewer spare units, clients
    // get just their minimum.
    const uint64_t share = spare > 64 ? spare - 64 : 0;
    for (uint32_t i = 0; i < g_desc_count; ++i) {
        // Records are filled from the last to the first, so descriptor 0 takes both the highest
        // record and the highest block. Lookups go by name and do not depend on this order.
        RRAM_Client* rec = &records[g_desc_count - 1 - i];
        uint64_t units = MinimumUnits(g_desc[i]);
        // The test avoids dividing by zero when no client has a weight. With a share of 1000 and
        // weights 1 and 3, the clients gain 250 and 750 units; division remainders stay
        // unassigned.
        if (weights != 0) units += share * g_desc[i].weight / weights;
        uint8_t* area = t->free.get() - static_cast<uintptr_t>(units) * RRAM_UNIT;
        t->free = area;
        ClientInit(rec, g_desc[i].name, g_desc[i].version, area, static_cast<uint32_t>(units));
    }
    if (!TableValid(t)) FatalZero(SYSERR_CALLER());
}

// ---- console dumps: one dump in progress, streamed part by part

constexpr uint32_t kAsciiPart = sidata_STRING_MAX;
constexpr uint32_t kHexLine = 32;  // bytes per line of the hexadecimal form
// A full part shows 160 bytes in 5 * (2 * 32 + 1) = 325 characters, plus the terminator.
constexpr uint32_t kHexLines = 5;

struct Dump {
    const uint8_t* data;
    uint32_t size;
    uint32_t offset;
};
Dump g_dump{};

// Sends the next part and registers itself again while bytes remain, with g_dump.offset carrying
// the position between calls. The data is read from the live area at each part, so it may change
// during a dump.
void ContinueDump(SICCTM_ReplyBody* reply, uint32_t hex) {
    sidata_Init(&reply->results, sidata_FLAVOUR_STRING);
    char* out = reply->results.text;
    uint32_t n = 0;
    if (hex != 0) {
        for (uint32_t line = 0; line < kHexLines && g_dump.offset < g_dump.size; ++line) {
            for (uint32_t i = 0; i < kHexLine && g_dump.offset < g_dump.size; ++i) {
                // The size 3 leaves room for two digits and a terminator, which the next byte or
                // the line's '\r' overwrites.
                n += static_cast<uint32_t>(std::snprintf(out + n, 3, "%02X", g_dump.data[g_dump.offset++]));
            }
            out[n++] = '\r';
        }
    } else {
        // Raw characters; a zero byte cannot travel in a text and shows as '.'.
        while (n < kAsciiPart && g_dump.offset < g_dump.size) {
            const uint8_t c = g_dump.data[g_dump.offset++];
            out[n++] = c != 0 ? static_cast<char>(c) : '.';
        }
    }
    out[n] = 0;
    if (g_dump.offset < g_dump.size) SICCTM_SetReplyContinuation(reply, &ContinueDump, hex);
}

constexpr char kHelp[] =
    "invalidate\tclientName|all - Reformat client or  on next boot.\r\n"
    "asciidump\tclientName - Raw dump of client region as a stream of ascii\r\n"
    "hexdump\tclientName - Raw dump of client region as a stream of hex\r\n"
    "\rAvailable clients are...\r";

}  // namespace

extern "C" {

void RRAM_ConsoleCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    static constexpr const char* kWords[] = {"invalidate", "asciidump", "hexdump", nullptr};
    sidata_ParamList& out = reply->results;
    reply->status = SICCTM_STATUS_REPLY;
    const int32_t word = sidata_IsFlavour(&request->params, sidata_FLAVOUR_COMMAND_LINE)
                             ? sidata_MatchKeyword(&request->params, kWords)
                             : -1;
    // A missing or unknown keyword gets the help text followed by the client names.
    if (word < 0) {
        sidata_SetStringOrFail(&out, kHelp);
        uint32_t it = 0;
        for (const char* n = RRAM_FirstClient(&it); !RRAM_IterDone(&it); n = RRAM_NextClient(&it)) {
            sidata_AppendString(&out, n);
            sidata_AppendString(&out, "\r");
        }
        return;
    }
    const char* name = sidata_GetArg(&request->params, 1);
    if (name == nullptr) {
        sidata_SetStringOrFail(&out, "Please specify a client");
        return;
    }
    const bool all = std::strcmp(name, "all") == 0;
    // "all" is special only for invalidate; the dump commands look it up as an ordinary client
    // name.
    if ((!all || word != 0) && !RRAM_ClientExists(name)) {
        sidata_FormatString(&out, "No such client '%s'", name);
        return;
    }
    if (word == 0) {
        if (all) {
            RRAM_MarkWipeAll();
            sidata_SetStringOrFail(&out, "Marked all client data for wipe at next boot");
        } else {
            RRAM_InvalidateClient(name);
            sidata_FormatString(&out, "Client '%s' has been invalidated, will be zeroed on next boot.",
                                name);
        }
        return;
    }
    // Cannot be null, since the existence check above found the same name.
    const RRAM_Client* c = FindClient(g_table, name);
    sidata_FormatString(&out, "Client '%s' was %s on boot.", name, c->zeroed ? "zeroed" : "preserved");
    // The first reply carries only this status text; the continuation sends the data from offset
    // 0.
    g_dump = Dump{c->area.get(), c->size * RRAM_UNIT, 0};
    SICCTM_SetReplyContinuation(reply, &ContinueDump, word == 2 ? 1 : 0);
}

// Clears only the module's variables. The area itself is untouched, so a following set-up can
// still find and keep its layout.
void RRAM_ResetForTest(void) {
    g_set_up = false;
    g_table = nullptr;
    g_area = nullptr;
    g_area_units = 0;
    g_desc = nullptr;
    g_desc_count = 0;
}

void RRAM_Init(uint32_t keep) {
    // A start begins with the module's variables cleared; on the host a new
    // boot runs in the same process, so clear them here.
    RRAM_ResetForTest();
    RRAM_Setup(OS_U32ToPtr<void>(RRAM_AREA_BASE), (RRAM_AREA_END - RRAM_AREA_BASE) / RRAM_UNIT,
               g_descriptors, static_cast<uint32_t>(std::size(g_descriptors)), keep);
}

// Either keeps the layout found in the area, re-initialising single clients where needed, or
// formats everything. The table's place depends only on the area's end, so a later start with the
// same area finds it again.
void RRAM_Setup(void* area, uint32_t units, const RRAM_ClientDescriptor* descriptors,
                uint32_t count, uint32_t keep) {
    if (g_set_up || units <= kTableUnits) FatalZero(SYSERR_CALLER());
    g_set_up = true;
    g_area = static_cast<uint8_t*>(area);
    g_area_units = units;
    g_desc = descriptors;
    g_desc_count = count;
    g_table = reinterpret_cast<RRAM_Table*>(g_area + static_cast<uintptr_t>(units - kTableUnits) *
                                                         RRAM_UNIT);
    RRAM_Table* t = g_table;

    if (LayoutKeepable(t, keep)) {
        for (uint32_t i = 0; i < count; ++i) {
            RRAM_Client* c = FindClient(t, descriptors[i].name);
            if (c->version != descriptors[i].version || c->invalidated != 0) {
                // Re-initialises in place: stepping back one unit and adding 2 gives the whole
                // block with its guards, so the client keeps its address and size while its
                // neighbours keep their data.
                ClientInit(c, descriptors[i].name, descriptors[i].version, c->area.get() - RRAM_UNIT,
                           c->size + 2);
            } else {
                c->zeroed = 0;
            }
        }
        t->keep = 0;
        return;
    }

    // Rounded up to whole units: one 44-byte record takes 6 units. The built-in area of 524101
    // units then leaves 524101 - 6 - 5 = 524090 for data.
    const uint32_t record_units = (count * sizeof(RRAM_Client) + 7) / 8;
    if (units <= record_units + kTableUnits) FatalZero(SYSERR_CALLER());
    auto* records = reinterpret_cast<RRAM_Client*>(reinterpret_cast<uint8_t*>(t) -
                                                   static_cast<uintptr_t>(record_units) * RRAM_UNIT);
    Format(t, g_area, units - record_units - kTableUnits, records, keep);
}

// Calling this before the set-up is fatal too, as there is no table yet. The caller gets a pointer
// into the retained area itself, not a copy.
void RRAM_GetClient(const char* name, void** area, uint32_t* size_bytes, uint8_t* zeroed) {
    RRAM_Client* c = g_table != nullptr ? FindClient(g_table, name) : nullptr;
    if (c == nullptr) FatalZero(SYSERR_CALLER());
    *area = c->area.get();
    *size_bytes = c->size * RRAM_UNIT;
    *zeroed = c->zeroed;
}

bool RRAM_ClientExists(const char* name) {
    return g_table != nullptr && FindClient(g_table, name) != nullptr;
}

// Only sets a flag; the data stays usable until the next start. An unknown name is ignored.
void RRAM_InvalidateClient(const char* name) {
    RRAM_Client* c = g_table != nullptr ? FindClient(g_table, name) : nullptr;
    if (c != nullptr) c->invalidated = 1;
}

// The flag makes LayoutKeepable refuse the table at the next start, and Format then clears it.
void RRAM_MarkWipeAll(void) {
    if (g_table != nullptr) g_table->wipe_all = 1;
}

const char* RRAM_FirstClient(uint32_t* iter) {
    *iter = 0;
    return g_desc_count > 0 ? g_desc[0].name.get() : nullptr;
}

// The iterator stops at the count, so further calls past the end keep returning null.
const char* RRAM_NextClient(uint32_t* iter) {
    if (*iter < g_desc_count) ++*iter;
    return *iter < g_desc_count ? g_desc[*iter].name.get() : nullptr;
}

bool RRAM_IterDone(const uint32_t* iter) { return *iter >= g_desc_count; }

RRAM_Table* RRAM_GetTable(void) { return g_table; }

}  // extern "C"
