// A configuration database image from flash: the opens that check it, and
// on an image the radio would load, the table and field information and
// every read form on every field (a sample of entries and elements).
//
// Input: a flag byte (database = bits 0-1; bit 7 keeps the stored checksum,
// otherwise the target writes the right one so that the rest is reached),
// then the image from byte 0 (cut to the class; pages past it read 0xFF).
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"

namespace {

// The class of the input's database holding one version: the image. Reads
// copy whole runs (the per-input cost is the checksum's walk over the
// class); references are counted so that a leak or an extra release shows.
struct Version {
    uint32_t db;
    uint32_t refs;
    const std::vector<uint8_t>* image;
};
Version g_version;

DB_Version* Handle() { return reinterpret_cast<DB_Version*>(&g_version); }

const DB_ClassAccess kAccess = {
    [](uint32_t db) -> DB_Version* {
        if (db != g_version.db || g_version.image == nullptr) return nullptr;
        ++g_version.refs;
        return Handle();
    },
    [](DB_Version*) {
        if (g_version.refs == 0) fuzz::Finding("a version released more often than acquired");
        --g_version.refs;
    },
    [](DB_Version*) { ++g_version.refs; },
    [](DB_Version*, uint32_t page, uint32_t offset, uint32_t length, uint8_t* out) {
        if (page >= DB_MEM_PAGE_LIMIT[g_version.db] || offset > DB_PAGE_BYTES || length > DB_PAGE_BYTES - offset) {
            fuzz::Finding("a read outside the class");
        }
        const std::vector<uint8_t>& image = *g_version.image;
        const size_t at = size_t{page} * DB_PAGE_BYTES + offset;
        const size_t n = at >= image.size() ? 0 : std::min<size_t>(length, image.size() - at);
        if (n != 0) std::memcpy(out, image.data() + at, n);
        std::memset(out + n, 0xFF, length - n);
    },
    [](uint32_t db) { return db < DB_COUNT ? DB_MEM_PAGE_LIMIT[db] : 0u; },
    [](DB_Version*) { return g_version.db; },
    [](DB_Version*) { return 1u; },
};

// The checksum of an image held in memory: pages without data read 0xFF,
// and a unit of 0xFFFF adds nothing, so only the bytes present count.
uint16_t Checksum(const std::vector<uint8_t>& image) {
    uint32_t sum = 0;
    for (size_t k = 2; k < image.size(); k += 2) {
        const uint32_t lo = k + 1 < image.size() ? image[k + 1] : 0xFF;
        sum += (uint32_t{image[k]} << 8 | lo) + 1;
    }
    return static_cast<uint16_t>(sum);
}

// Reads of one field on a sample of entries.
uint32_t g_budget = 0;

void ReadField(DB_Version* v, uint32_t db, uint32_t table, uint32_t field, const DB_FieldInfo& fi,
               uint32_t entries) {
    const DB_ParamId id = DB_MakeId(db, table, field);
    (void)DB_GetElementCount(v, id);
    (void)DB_ParamExists(v, id, 0);
    (void)DB_ParamExists(v, id, entries);
    static uint32_t words[256];
    static uint8_t bytes[256];
    const uint32_t sample[] = {0, 1, entries / 2, entries - 1};
    for (uint32_t k = 0; k < 4 && g_budget > 0; ++k) {
        const uint32_t e = sample[k];
        if (e >= entries || (k > 0 && e == sample[k - 1])) continue;
        --g_budget;
        (void)DB_GetParamLength(v, id, e);
        for (const uint32_t mode : {1u, 7u}) {  // 16-bit unsigned, 32-bit signed
            const uint32_t n = DB_ReadArray(v, id, e, 255, mode, words, 0);
            if (n > 255) fuzz::Finding("array read returned more than asked");
        }
        const uint32_t n = DB_ReadBytes(v, id, e, 255, 4, bytes, 0);
        if (n > 0) {
            (void)DB_ReadParam(v, id, e, 0, fi.width, 0, 0);
            (void)DB_ReadParam(v, id, e, n - 1, fi.width, 1, 0);
        }
    }
    if (entries == 0 || g_budget == 0) return;
    uint16_t first = 0;
    uint16_t end = static_cast<uint16_t>(entries);
    if (fi.max_count == 1 && fi.prefix_bytes == 0) (void)DB_FindKeyRange(v, id, 1, &first, &end);
    first = 0;
    end = static_cast<uint16_t>(entries);
    const uint8_t key[] = {'A', 'b', 0};
    (void)DB_FindKeyRange2(v, id, key, 2, 1, &first, &end);
    first = 0;
    end = static_cast<uint16_t>(entries);
    (void)DB_FindKeyRange2(v, id, key, 3, 0, &first, &end);
}

void ReadEverything(DB_Version* v, uint32_t db) {
    g_budget = 1500;
    const uint32_t n = DB_GetHighestTable(v);
    for (uint32_t t = 0; t <= n && t < 256 && g_budget > 0; ++t) {
        DB_TableInfo ti{};
        if (!DB_GetTableInfo(v, t, &ti)) continue;
        (void)DB_GetEntryCount(v, DB_MakeId(db, t, 0));
        for (uint32_t i = 0; i < ti.table_bytes; ++i) (void)DB_GetElementByte(v, t, i);
        for (uint32_t f = 0; f < ti.field_count && g_budget > 0; ++f) {
            DB_FieldInfo fi{};
            if (DB_GetFieldInfo(v, t, f, &fi) != 0) continue;
            DB_ParamLocation where{};
            (void)DB_LocateParam(v, DB_MakeId(db, t, f), &where);
            ReadField(v, db, t, f, fi, ti.entry_count);
        }
    }
    uint32_t t = 0;
    for (uint32_t k = 0; k < 300 && DB_NextListEntry(v, &t); ++k) {
    }
    static uint8_t identity[256];
    (void)DB_ReadIdentityBytes(v, identity, sizeof identity);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t flags = in.U8();
    const uint32_t db = flags & 3;
    const size_t limit = size_t{DB_MEM_PAGE_LIMIT[db]} * DB_PAGE_BYTES;
    if (in.left() > limit) return -1;
    std::vector<uint8_t> image(in.rest(), in.rest() + in.left());
    if ((flags & 0x80) == 0 && image.size() >= 2) {
        const uint16_t sum = Checksum(image);
        image[0] = static_cast<uint8_t>(sum >> 8);
        image[1] = static_cast<uint8_t>(sum);
    }

    g_version = Version{db, 0, &image};
    DB_SetClassAccess(&kAccess);
    DB_SetUseAllowedCheck(nullptr);
    DB_LoadAll(1);  // enabled, nothing loaded

    // Loaded as at start: the check of header and identity.
    DB_Version* v = DB_OpenInstance(db, 1);
    if (v != nullptr) {
        DB_InstallVersion(db, v);  // the reference goes to the instance
        ReadEverything(v, db);
    }
    // The identity reads, which open the image with the header check only.
    char text[64];
    (void)DB_ReadText(db, sizeof text, text);
    (void)DB_ReadDescriptorWord(db);
    uint8_t digest[DB_DIGEST_BYTES + 8];
    (void)DB_ReadImageDigest(db, sizeof digest, digest);
    uint32_t serial = 0;
    (void)DB_GetRadioSerialNumber(&serial);

    DB_InstallVersion(db, nullptr);
    if (g_version.refs != 0) fuzz::Finding("a version reference was not released");
    DB_SetClassAccess(nullptr);
    return 0;
}
