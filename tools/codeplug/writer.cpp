/*
 * Moves codeplug configurations into the firmware's database images and back. Writing runs as one
 * update session per database: format, create a table, define its field groups, write its
 * elements, then commit, with a wait after each staged step because the work happens in another
 * task. Reading puts an image behind the firmware's class access, checks it, and decodes it table
 * by table against the schema. The element buffers, the durable flags and the installed class
 * access are shared by all calls, so calls must not overlap.
 */
#include "tools/codeplug/writer.h"

#include <cstdio>
#include <cstring>

#include <cyg/kernel/kapi.h>

#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "storage/db_update.h"
#include "storage/fs_class.h"

namespace codeplug {
namespace {

// Source elements of a staged write: the step reads them later in the
// "DATABASE task", so they live in firmware memory (bss).
uint32_t g_elements[256];
// One flag per database, set by the commit callback and polled by WriteDatabase; volatile makes
// the polling loop read it afresh each time round.
volatile uint32_t g_durable[kDatabases];

// Handed to DB_CommitUpdate together with the database number, which selects the flag to set.
void Durable(uint32_t db) { g_durable[db] = 1; }

// Database 1, table 10 gives "table 0x010A": the two upper bytes of the parameter ids built below.
std::string Where(uint32_t db, uint32_t table) {
    char b[32];
    std::snprintf(b, sizeof b, "table 0x%02X%02X", db, table);
    return b;
}

}  // namespace

bool WriteDatabase(uint32_t db, const Schema& schema, const Config& config, std::string& error) {
    DB_UpdateSession* s = nullptr;
    if (DB_BeginUpdate(db, &s, 0) != 0) {
        error = "database " + std::to_string(db) + ": no update session (volume not ready?)";
        return false;
    }
    // Ends the session before the error return, so that nothing staged so far is committed, and
    // returns false so that a caller can leave in one statement.
    auto fail = [&](const std::string& msg) {
        DB_AbortUpdate(&s);
        error = msg;
        return false;
    };
    DB_FormatImage(s, schema.HighestTable(db));
    DB_WaitUpdate(s);
    for (const auto& [number, layout] : schema.tables[db]) {
        const std::vector<FieldGroup> groups = layout.Groups();
        DB_TableLayout tl{};
        tl.entry_bits = static_cast<uint16_t>(layout.EntryBits());
        tl.entry_count = static_cast<uint16_t>(config.Entries(db, number));
        // table_bytes receives the number of field groups, the same number the definition loop
        // below runs to.
        tl.table_bytes = static_cast<uint8_t>(groups.size());
        tl.field_count = static_cast<uint8_t>(layout.fields.size());
        DB_CreateTable(s, number, &tl);
        // The outcome of a staged step is known only after the wait, so a table that does not fit
        // shows up here and not at the create call.
        if (DB_WaitUpdate(s) != 0) {
            return fail(Where(db, number) + ": does not fit into the database's " +
                        std::to_string(DB_SessionCapacity(s)) + " bytes");
        }
        for (uint32_t g = 0; g < groups.size(); ++g) {
            // A group is described by its first field alone: that field's width, prefix and count
            // stand for all groups[g].count fields.
            const FieldLayout& f = layout.fields[groups[g].first];
            DB_FieldLayout fl{static_cast<uint8_t>(f.width), static_cast<uint8_t>(f.prefix),
                              static_cast<uint16_t>(f.count)};
            DB_DefineFields(s, number, g, groups[g].first, groups[g].count, &fl);
            if (DB_WaitUpdate(s) != 0) return fail(Where(db, number) + ": field definition refused");
        }
        // Pages of a new image read as all ones: every element is written.
        for (uint32_t e = 0; e < tl.entry_count; ++e) {
            for (uint32_t field = 0; field < layout.fields.size(); ++field) {
                const FieldLayout& f = layout.fields[field];
                // Database 1, table 10, field 3 packs to 0x010A03; ReadOneImage builds its ids the
                // same way.
                const DB_ParamId id = db << 16 | number << 8 | field;
                const std::vector<uint32_t>* v = config.Cell(id, e);
                const uint32_t given = v != nullptr ? static_cast<uint32_t>(v->size()) : 0;
                // A field without a prefix is written to its full count, a prefixed one only as
                // far as values are given, after its length. With two values for a count of 4, the
                // first kind stores a, b, 0, 0 and the second stores length 2 and a, b.
                uint32_t count = f.count;
                if (f.prefix != 0) {
                    count = given;
                    DB_WriteParamLength(s, id, e, count);
                    DB_WaitUpdate(s);
                }
                if (count == 0) continue;
                // Cleared for each cell, so that the padding is zero and not what the previous
                // cell left behind.
                std::memset(g_elements, 0, sizeof g_elements);
                if (v != nullptr) std::memcpy(g_elements, v->data(), given * sizeof(uint32_t));
                DB_WriteArray(s, id, e, count, 3, g_elements);
                // The step reads g_elements when it runs, so it must be done before the next pass
                // overwrites the buffer.
                DB_WaitUpdate(s);
            }
        }
    }
    // Cleared before the commit: the callback may run before DB_CommitUpdate returns, and clearing
    // afterwards could wipe its mark and leave the loop below waiting forever.
    g_durable[db] = 0;
    DB_CommitUpdate(&s, &Durable, db);
    while (g_durable[db] == 0) cyg_thread_delay(1);
    return true;
}

Image ReadDatabaseClass(uint32_t db) {
    Image out;
    FS_ClassVersion* v = FS_AcquireClass(db);
    // No version to read gives an empty image, the same result as a class whose pages are all
    // blank.
    if (v == nullptr) return out;
    const uint32_t limit = FS_ClassPageLimit(db);
    static uint8_t page[DB_PAGE_BYTES];
    for (uint32_t p = 0; p < limit; ++p) {
        FS_ReadClassPage(v, p, 0, DB_PAGE_BYTES, page);
        bool blank = true;
        for (const uint8_t b : page) blank = blank && b == 0xFF;
        if (blank) continue;
        // Growing only at a page with data drops blank pages at the end but keeps those in between
        // as 0xFF. With data in pages 0 and 2, the image has three pages and the middle one is all
        // ones.
        out.resize((p + 1) * DB_PAGE_BYTES, 0xFF);
        std::memcpy(out.data() + p * DB_PAGE_BYTES, page, DB_PAGE_BYTES);
    }
    FS_ReleaseVersion(&v);
    return out;
}

namespace {

// Database db's tables from its image, read with the firmware's reads over
// the memory class access (installed by the caller).
bool ReadOneImage(uint32_t db, const Image& image, const Schema& schema, std::map<uint32_t, TableValues>& tables,
                  std::string& error) {
    // Tested before the image is installed, since the limit is that of the database's own class.
    if (image.size() > DB_MEM_PAGE_LIMIT[db] * DB_PAGE_BYTES) {
        error = "database " + std::to_string(db) + ": image larger than its class";
        return false;
    }
    DB_MemSetImage(db, image.data(), static_cast<uint32_t>(image.size()));
    DB_Version* v = DB_MemClassAccess()->acquire(db);
    uint32_t highest = 0;
    if (v == nullptr || !DB_CheckHeader(v, &highest)) {
        error = "database " + std::to_string(db) + ": not a valid image (format, checksum or table count)";
        if (v != nullptr) DB_ReleaseRef(&v);
        return false;
    }
    // The radio would not load it either; reading on would read beyond
    // the tables and fields of the image.
    if (!DB_CheckStructure(v)) {
        error = "database " + std::to_string(db) +
                ": not loadable: a table or field lies beyond its bounds (damaged image)";
        DB_ReleaseRef(&v);
        return false;
    }
    bool ok = true;
    const uint32_t n = DB_GetHighestTable(v);
    static uint32_t elements[256];
    for (uint32_t table = 0; table <= n && ok; ++table) {
        DB_TableInfo ti{};
        // Table numbers may have gaps; a number without a table is skipped and gets no entry in
        // the result.
        if (!DB_GetTableInfo(v, table, &ti)) continue;
        const TableLayout* layout = schema.FindTable(db, table);
        if (layout == nullptr || layout->fields.size() != ti.field_count) {
            error = Where(db, table) + ": not laid out as the schema says";
            ok = false;
            break;
        }
        TableValues& t = tables[table];
        t.entries = ti.entry_count;
        for (uint32_t field = 0; field < ti.field_count && ok; ++field) {
            DB_FieldInfo fi{};
            const FieldLayout& f = layout->fields[field];
            // Width, prefix and count must all agree with the schema, or the values read below
            // would be taken for something they are not.
            if (DB_GetFieldInfo(v, table, field, &fi) != 0 || fi.width != f.width || fi.prefix_bytes != f.prefix ||
                fi.max_count != f.count) {
                error = IdText(db << 16 | table << 8 | field) + ": not laid out as the schema says";
                ok = false;
                break;
            }
            const DB_ParamId id = db << 16 | table << 8 | field;
            for (uint32_t e = 0; e < ti.entry_count; ++e) {
                const uint32_t got = DB_ReadArray(v, id, e, 255, 3, elements, 0);
                std::vector<uint32_t> values(elements, elements + got);
                // WriteDatabase pads these fields with zeros, so the padding is taken off again:
                // 5, 0, 7, 0, 0 becomes 5, 0, 7. Prefixed fields keep trailing zeros because their
                // length is stored.
                if (f.prefix == 0) {
                    while (!values.empty() && values.back() == 0) values.pop_back();
                }
                // Empty cells are left out, so a field that is all zero in the image looks the
                // same as one never given a value.
                if (!values.empty()) t.cells[{field, e}] = std::move(values);
            }
        }
    }
    DB_ReleaseRef(&v);
    return ok;
}

}  // namespace

bool ReadImages(const Images& images, const Schema& schema, Config& out, std::string& error) {
    // The class access is global to the firmware's reads, so it is installed only for the loop and
    // taken out again before either outcome is returned.
    DB_MemReset();
    DB_SetClassAccess(DB_MemClassAccess());
    Config c;
    bool ok = true;
    // The first database that fails stops the loop, and its message is the one the caller sees.
    for (uint32_t db = 0; db < kDatabases && ok; ++db) ok = ReadOneImage(db, images[db], schema, c.tables[db], error);
    DB_SetClassAccess(nullptr);
    DB_MemReset();
    if (!ok) return false;
    // Tables of the schema missing from an image come back empty, so that a
    // damaged image does not pass as an equal configuration.
    out = std::move(c);
    return true;
}

bool ReadImage(uint32_t db, const Image& image, const Schema& schema, std::map<uint32_t, TableValues>& out,
               std::string& error) {
    // The number indexes the page limits in ReadOneImage, so it is checked before anything is
    // installed.
    if (db >= kDatabases) {
        error = "database " + std::to_string(db) + ": no such database";
        return false;
    }
    DB_MemReset();
    DB_SetClassAccess(DB_MemClassAccess());
    std::map<uint32_t, TableValues> tables;
    const bool ok = ReadOneImage(db, image, schema, tables, error);
    DB_SetClassAccess(nullptr);
    DB_MemReset();
    // The tables are collected in a local map, so a failed read leaves the caller's map as it was.
    if (ok) out = std::move(tables);
    return ok;
}

}  // namespace codeplug
