// Settings items: the constant table, the RAM blocks, the flags bytes and
// the defaults.
#include "storage/nv_items.h"

#include <array>
#include <cstring>

#include "system/syserr.h"

namespace {

// Turns one spec row per item into everything else the settings store needs. At compile time the
// rows yield running offsets into three packed arrays (RAM blocks, constant defaults, owners'
// defaults) and a sorted id list, and assertions check the rows. At run time, static
// initialisation sets the flags bytes and joins the pieces into the descriptor table. Callers turn
// a stored id into an index with the search and then fetch the descriptor by that index, so the
// order of the rows fixes what an index means.
enum DefaultKind : uint8_t {
    kZero,   // all zeros (null default)
    kBytes,  // the listed bytes from offset 0
    kRuns,   // zeros with runs of a byte value
    kOwner,  // a writable buffer of the item's owner
};

// count bytes of value from 'at'; with a stride, repeated 'repeat' times.
struct Run {
    uint16_t at;
    uint16_t count;
    uint8_t value;
    // Distance between the starts of repetitions. The row at index 13 has {0, 2, 0xFF, 10, 10}:
    // two 0xFF bytes at 0, 10, 20 and so on up to 90, with zeros between them.
    uint16_t stride = 0;
    uint16_t repeat = 1;
};

// A row uses bytes or runs according to its kind. The list holds eight bytes, so a longer default
// with nonzero content has to be written as runs; a run whose count is 0 is an empty slot.
struct Spec {
    uint32_t id;
    uint16_t size;
    uint8_t flags;  // start value
    DefaultKind kind;
    std::array<uint8_t, 8> bytes{};
    std::array<Run, 4> runs{};
};

// Index, id, size, start flags and default of every item.
constexpr std::array<Spec, NV_ITEM_COUNT> kSpecs = {{
    {222, 2028, 3, kZero},  // 0
    {226, 13600, 2, kZero},  // 1
    {47, 1, 2, kZero},  // 2
    {49, 1504, 0, kZero},  // 3
    {266, 392, 0, kZero},  // 4
    {262, 2, 2, kZero},  // 5
    {242, 1, 3, kZero},  // 6
    {220, 16, 3, kZero},  // 7
    {229, 40, 3, kZero},  // 8
    {230, 404, 3, kZero},  // 9
    {57, 8, 2, kBytes, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}},  // 10
    {58, 2, 2, kBytes, {0x00, 0x0C}},  // 11
    {59, 1, 2, kZero},  // 12
    {60, 100, 2, kRuns, {}, {{{0, 2, 0xFF, 10, 10}}}},  // 13
    {61, 344, 2, kZero},  // 14
    {239, 68, 4, kZero},  // 15
    {63, 1200, 4, kZero},  // 16
    {64, 1, 0, kBytes, {0x01}},  // 17
    {65, 1, 2, kZero},  // 18
    {66, 4, 0, kBytes, {0x00, 0x00, 0x00, 0x03}},  // 19
    {67, 1, 0, kBytes, {0x01}},  // 20
    {68, 1, 2, kBytes, {0x01}},  // 21
    {241, 320, 3, kZero},  // 22
    {223, 1, 0, kZero},  // 23
    {69, 16, 0, kRuns, {}, {{{12, 4, 0xFF}}}},  // 24
    {70, 1, 2, kZero},  // 25
    {71, 8, 2, kZero},  // 26
    {259, 84, 3, kZero},  // 27
    {72, 32, 2, kOwner},  // 28
    {73, 16, 2, kOwner},  // 29
    {76, 1, 2, kZero},  // 30
    {187, 1, 2, kZero},  // 31
    {81, 12, 3, kRuns, {}, {{{0, 8, 0xFF}, {11, 1, 0x04}}}},  // 32
    {82, 8, 3, kBytes, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01}},  // 33
    {236, 48, 2, kOwner},  // 34
    {88, 1, 2, kZero},  // 35
    {89, 1, 2, kZero},  // 36
    {180, 2, 2, kBytes, {0xFF, 0xFF}},  // 37
    {265, 1, 2, kBytes, {0x0E}},  // 38
    {92, 1, 2, kBytes, {0x64}},  // 39
    {224, 2, 2, kBytes, {0xFF, 0xFF}},  // 40
    {94, 1, 2, kZero},  // 41
    {95, 2, 2, kBytes, {0xFF, 0xFF}},  // 42
    {96, 2, 2, kZero},  // 43
    {97, 2, 2, kZero},  // 44
    {234, 2, 2, kBytes, {0x00, 0x01}},  // 45
    {196, 32, 2, kZero},  // 46
    {99, 1, 3, kZero},  // 47
    {100, 4, 3, kZero},  // 48
    {101, 2, 3, kZero},  // 49
    {102, 1, 2, kBytes, {0x01}},  // 50
    {247, 480, 3, kZero},  // 51
    {107, 1, 2, kZero},  // 52
    {109, 1, 2, kZero},  // 53
    {233, 1, 2, kZero},  // 54
    {111, 8, 2, kOwner},  // 55
    {213, 56, 2, kRuns, {}, {{{11, 1, 0x01}}}},  // 56
    {214, 56, 2, kRuns, {}, {{{11, 1, 0x01}}}},  // 57
    {215, 56, 2, kRuns, {}, {{{11, 1, 0x01}}}},  // 58
    {216, 56, 2, kRuns, {}, {{{11, 1, 0x01}}}},  // 59
    {250, 1, 2, kBytes, {0x04}},  // 60
    {209, 52, 3, kZero},  // 61
    {210, 52, 3, kZero},  // 62
    {211, 52, 3, kZero},  // 63
    {212, 52, 3, kZero},  // 64
    {253, 33, 2, kOwner},  // 65
    {254, 33, 2, kOwner},  // 66
    {255, 33, 2, kOwner},  // 67
    {256, 33, 2, kOwner},  // 68
    {205, 840, 3, kZero},  // 69
    {206, 840, 3, kZero},  // 70
    {207, 840, 3, kZero},  // 71
    {208, 840, 3, kZero},  // 72
    {201, 640, 3, kZero},  // 73
    {202, 640, 3, kZero},  // 74
    {203, 640, 3, kZero},  // 75
    {204, 640, 3, kZero},  // 76
    {225, 1, 2, kOwner},  // 77
    {134, 1, 2, kBytes, {0x01}},  // 78
    {135, 4, 2, kBytes, {0x00, 0x00, 0x00, 0x02}},  // 79
    {136, 1, 2, kZero},  // 80
    {166, 1, 2, kZero},  // 81
    {138, 1, 2, kZero},  // 82
    {139, 4, 2, kBytes, {0x00, 0x00, 0x00, 0x02}},  // 83
    {251, 4, 2, kZero},  // 84
    {141, 129, 2, kZero},  // 85
    {142, 4, 2, kZero},  // 86
    {143, 1, 2, kBytes, {0x01}},  // 87
    {144, 4, 2, kZero},  // 88
    {145, 1, 2, kZero},  // 89
    {146, 1, 2, kZero},  // 90
    {147, 1, 2, kZero},  // 91
    {148, 1, 2, kBytes, {0x63}},  // 92
    {263, 1, 3, kOwner},  // 93
    {149, 4, 2, kZero},  // 94
    {264, 1, 3, kOwner},  // 95
    {150, 4, 2, kZero},  // 96
    {151, 1, 2, kZero},  // 97
    {152, 1, 2, kZero},  // 98
    {217, 6396, 2, kOwner},  // 99
    {199, 420, 2, kOwner},  // 100
    {218, 6396, 2, kOwner},  // 101
    {200, 420, 2, kOwner},  // 102
    {228, 202, 2, kZero},  // 103
    {246, 8, 2, kZero},  // 104
    {161, 4, 2, kZero},  // 105
    {162, 1, 2, kZero},  // 106
    {163, 616, 3, kRuns, {}, {{{11, 1, 0x07}, {27, 1, 0x05}, {47, 1, 0x01}, {604, 2, 0xFF}}}},  // 107
    {192, 1, 2, kZero},  // 108
    {164, 196, 3, kRuns, {}, {{{15, 1, 0x01}, {191, 1, 0x01}}}},  // 109
    {165, 2, 2, kZero},  // 110
    {167, 6, 2, kZero},  // 111
    {168, 1, 2, kBytes, {0x50}},  // 112
}};

// Two rows with the same id would leave one of them out of reach, because the id search returns a
// single index.
constexpr bool IdsUnique() {
    for (uint32_t i = 0; i < NV_ITEM_COUNT; ++i) {
        for (uint32_t j = i + 1; j < NV_ITEM_COUNT; ++j) {
            if (kSpecs[i].id == kSpecs[j].id) return false;
        }
        if (kSpecs[i].id == 0xFFFFFFFF || kSpecs[i].size == 0) return false;
    }
    return true;
}
static_assert(IdsUnique());

constexpr bool RunsInside() {
    for (const Spec& s : kSpecs) {
        for (const Run& r : s.runs) {
            if (r.count == 0) continue;
            // One past the last byte the run writes. Index 13 gives 0 + 9 x 10 + 2 = 92, inside
            // its 100 bytes. With repeat 1 the stride drops out.
            const uint32_t last = r.at + (r.repeat - 1u) * r.stride + r.count;
            if (last > s.size) return false;
        }
        // MakeConstDefaults copies size bytes out of the eight-byte list, so a larger kBytes item
        // would index beyond it.
        if (s.kind == kBytes && s.size > s.bytes.size()) return false;
    }
    return true;
}
static_assert(RunsInside());

// ---- RAM blocks, one array holding them in index order
constexpr std::array<uint32_t, NV_ITEM_COUNT + 1> MakeBlockOffsets() {
    std::array<uint32_t, NV_ITEM_COUNT + 1> a{};
    // Each entry is the end of the block before it, and the extra last entry is the total. Item 0
    // takes 2 x 2028 + 8 = 4064 bytes, so item 1 starts at 4064. Offsets are even but not always
    // multiples of 4 (item 3 starts at 31282), so block headers need byte access.
    for (uint32_t i = 0; i < NV_ITEM_COUNT; ++i) a[i + 1] = a[i] + NV_BlockBytes(kSpecs[i].size);
    return a;
}
constexpr auto kBlockOffsets = MakeBlockOffsets();
// Any change to the rows that alters the total has to be matched here; one more byte in an item's
// size adds two.
static_assert(kBlockOffsets[NV_ITEM_COUNT] == 85184);

// ---- constant defaults, one array holding them in index order
constexpr bool HasConstDefault(const Spec& s) { return s.kind == kBytes || s.kind == kRuns; }

constexpr std::array<uint32_t, NV_ITEM_COUNT + 1> MakeConstOffsets() {
    std::array<uint32_t, NV_ITEM_COUNT + 1> a{};
    for (uint32_t i = 0; i < NV_ITEM_COUNT; ++i) {
        // An item without a constant default takes no room, so its offset equals that of the next
        // item. The offset means something only after HasConstDefault has been checked.
        a[i + 1] = a[i] + (HasConstDefault(kSpecs[i]) ? kSpecs[i].size : 0);
    }
    return a;
}
constexpr auto kConstOffsets = MakeConstOffsets();

constexpr std::array<uint8_t, kConstOffsets[NV_ITEM_COUNT]> MakeConstDefaults() {
    // Starts as zeros, which is why runs list just the bytes that differ from zero.
    std::array<uint8_t, kConstOffsets[NV_ITEM_COUNT]> a{};
    for (uint32_t i = 0; i < NV_ITEM_COUNT; ++i) {
        const Spec& s = kSpecs[i];
        const uint32_t base = kConstOffsets[i];
        if (s.kind == kBytes) {
            for (uint32_t k = 0; k < s.size; ++k) a[base + k] = s.bytes[k];
        } else if (s.kind == kRuns) {
            for (const Run& r : s.runs) {
                for (uint32_t n = 0; n < r.repeat; ++n) {
                    for (uint32_t k = 0; k < r.count; ++k) a[base + r.at + n * r.stride + k] = r.value;
                }
            }
        }
    }
    return a;
}
constexpr auto kConstDefaults = MakeConstDefaults();

// ---- owners' default buffers
constexpr std::array<uint32_t, NV_ITEM_COUNT + 1> MakeOwnerOffsets() {
    std::array<uint32_t, NV_ITEM_COUNT + 1> a{};
    for (uint32_t i = 0; i < NV_ITEM_COUNT; ++i) {
        // Same scheme as the constant defaults: for an item of another kind the offset points at
        // the next owner's buffer, or at the end of the array.
        a[i + 1] = a[i] + (kSpecs[i].kind == kOwner ? kSpecs[i].size : 0);
    }
    return a;
}
constexpr auto kOwnerOffsets = MakeOwnerOffsets();

// ---- ids in ascending order with their indices
struct IdIndex {
    uint32_t id;
    uint32_t index;
};
constexpr std::array<IdIndex, NV_ITEM_COUNT> MakeSortedIds() {
    std::array<IdIndex, NV_ITEM_COUNT> a{};
    for (uint32_t i = 0; i < NV_ITEM_COUNT; ++i) a[i] = {kSpecs[i].id, i};
    // Insertion sort, evaluated by the compiler, so its quadratic cost does not reach the target.
    // The first ids 222, 226, 47 show a step: 47 moves down two places, and its index 2 travels
    // with it.
    for (uint32_t i = 1; i < NV_ITEM_COUNT; ++i) {
        for (uint32_t j = i; j > 0 && a[j - 1].id > a[j].id; --j) {
            const IdIndex t = a[j];
            a[j] = a[j - 1];
            a[j - 1] = t;
        }
    }
    return a;
}
constexpr auto kSortedIds = MakeSortedIds();

// Firmware memory.
alignas(4) uint8_t g_blocks[kBlockOffsets[NV_ITEM_COUNT]];
alignas(4) uint8_t g_owner_defaults[kOwnerOffsets[NV_ITEM_COUNT]];
// Kept apart from the constant rows so that a flag can change at run time; descriptors point here
// rather than hold a copy.
uint8_t g_flags[NV_ITEM_COUNT];

void StartFlags() {
    for (uint32_t i = 0; i < NV_ITEM_COUNT; ++i) g_flags[i] = kSpecs[i].flags;
}

std::array<NV_ItemDescriptor, NV_ITEM_COUNT> MakeDescriptors() {
    // The flags must have their start values before anyone follows a descriptor's flags pointer,
    // so they are set in the same initialisation.
    StartFlags();
    std::array<NV_ItemDescriptor, NV_ITEM_COUNT> a{};
    for (uint32_t i = 0; i < NV_ITEM_COUNT; ++i) {
        const Spec& s = kSpecs[i];
        NV_ItemDescriptor& d = a[i];
        d.id = s.id;
        if (HasConstDefault(s)) {
            d.default_value = &kConstDefaults[kConstOffsets[i]];
        } else if (s.kind == kOwner) {
            d.default_value = &g_owner_defaults[kOwnerOffsets[i]];
        } else {
            // Null stands for a default of all zeros, so whoever uses the default has to test for
            // it first, as NV_ReadItem does.
            d.default_value = nullptr;
        }
        d.block = &g_blocks[kBlockOffsets[i]];
        d.size = s.size;
        d.unused = 0;
        d.flags = &g_flags[i];
    }
    return a;
}

// Filled during static initialisation, not at compile time. Static constructors in other source
// files must not depend on it, since their order relative to this one is not fixed.
const std::array<NV_ItemDescriptor, NV_ITEM_COUNT> kItems = MakeDescriptors();

}  // namespace

extern "C" {

const NV_ItemDescriptor* NV_GetItemDescriptor(uint32_t index) {
    if (index >= NV_ITEM_COUNT) SYSERR_Fatal(0, index, SYSERR_CALLER());
    return &kItems[index];
}

uint32_t NV_FindItemIndex(uint32_t id) {
    // The search range is lo up to but not including hi. An unknown id narrows it to nothing and
    // yields NV_ITEM_COUNT, which must be tested before it goes to NV_GetItemDescriptor, where it
    // is a fatal index.
    uint32_t lo = 0, hi = NV_ITEM_COUNT;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (kSortedIds[mid].id == id) return kSortedIds[mid].index;
        if (kSortedIds[mid].id < id) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return NV_ITEM_COUNT;
}

uint8_t* NV_GetOwnerDefault(uint32_t index) {
    if (index >= NV_ITEM_COUNT) SYSERR_Fatal(0, index, SYSERR_CALLER());
    // The kind test is essential: without it a constant item would be given the address of another
    // owner's buffer.
    return kSpecs[index].kind == kOwner ? &g_owner_defaults[kOwnerOffsets[index]] : nullptr;
}

void NV_ResetItemsForTest(void) {
    // The RAM blocks are not touched here; NV_Load rewrites their headers and clears both set
    // flags.
    StartFlags();
    std::memset(g_owner_defaults, 0, sizeof g_owner_defaults);
}

}  // extern "C"
