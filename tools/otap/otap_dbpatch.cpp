// The database patch recording, built with the codeplug schema (the tables'
// layouts as the images have them) and progtool's stream and command
// encoders, so the recording is byte for byte what progtool "write" sends.
#include "tools/otap/otap_dbpatch.h"

#include "tools/codeplug/schema.h"
#include "tools/progtool/progtool.h"

namespace otappack {

namespace {

constexpr uint8_t kSelectDatabase = 145;  // "p"
constexpr uint8_t kBegin = 128;           // "b"
constexpr uint8_t kWrite = 137;           // "w"
constexpr uint8_t kEnd = 129;             // "e"

// A table missing from the configuration yields one shared empty value, so callers can compare and
// iterate without a null case. The reference is good only as long as the configuration is
// unchanged.
const codeplug::TableValues& ValuesOf(const codeplug::Config& c, uint32_t db, uint32_t table) {
    static const codeplug::TableValues kEmpty{};
    const auto it = c.tables[db].find(table);
    return it == c.tables[db].end() ? kEmpty : it->second;
}

// The table's values in the layout progtool's encoder takes:
// [record][field] -> elements.
progtool::TableValues Records(const codeplug::TableLayout& layout, const codeplug::Config& c, uint32_t db) {
    const uint32_t entries = c.Entries(db, layout.number);
    // Every record starts with an empty element list for each field, so cells the configuration
    // does not hold stay empty and the encoder still gets a full grid.
    progtool::TableValues out(entries, std::vector<std::vector<uint32_t>>(layout.fields.size()));
    for (const auto& [key, values] : ValuesOf(c, db, layout.number).cells) {
        const auto [field, entry] = key;
        // Cells beyond the entry count or the schema's fields are dropped, which also keeps the
        // indexing within the grid.
        if (entry < entries && field < layout.fields.size()) out[entry][field] = values;
    }
    return out;
}

void Append(std::vector<uint8_t>* out, uint8_t code, const std::vector<uint8_t>& payload) {
    const std::vector<uint8_t> line = progtool::EncodeCommand("", code, payload, true);
    out->insert(out->end(), line.begin(), line.end());
}

}  // namespace

bool DbPatchRecording(const codeplug::Config& from, const codeplug::Config& to, std::vector<uint8_t>* out,
                      std::string* error) {
    const codeplug::Schema& schema = codeplug::BuiltInSchema();
    // Commands are appended as the loop goes, so after a false return the output may hold those of
    // earlier tables; use it only on true.
    out->clear();
    for (uint32_t db = 0; db < codeplug::kDatabases; ++db) {
        // Select and begin are held back until the first changed table, so an unchanged database
        // adds nothing. Changes in tables 5 and 9 of database 1 give select 1, begin, the blocks
        // of 5, the blocks of 9, end.
        bool begun = false;
        for (const auto& [number, layout] : schema.tables[db]) {
            if (from.Entries(db, number) == to.Entries(db, number) &&
                ValuesOf(from, db, number) == ValuesOf(to, db, number)) {
                continue;
            }
            const std::string where = "database " + std::to_string(db) + " table " + std::to_string(number);
            if (from.Entries(db, number) != to.Entries(db, number)) {
                *error = where + ": the entry count changes (" + std::to_string(from.Entries(db, number)) + " to " +
                         std::to_string(to.Entries(db, number)) + "); a written table keeps its entries";
                return false;
            }
            // Reached only for a changed table, so equal tables 0 to 2 do not stop a recording.
            if (number <= 2) {
                *error = where + ": tables 0 to 2 cannot be written";
                return false;
            }
            std::vector<progtool::FieldEntry> fields;
            for (uint32_t f = 0; f < layout.fields.size(); ++f) {
                const codeplug::FieldLayout& l = layout.fields[f];
                fields.push_back({number, f, l.width, l.prefix, l.count, 0});
            }
            // The stream carries the whole table with the new values, even when a single cell
            // differs.
            const progtool::Bytes stream = progtool::EncodeTable(fields, Records(layout, to, db));
            if (!begun) {
                Append(out, kSelectDatabase, {static_cast<uint8_t>(db)});
                Append(out, kBegin, {});
                begun = true;
            }
            for (const progtool::Bytes& block : progtool::WriteBlocks(number, stream)) Append(out, kWrite, block);
        }
        // Closes only a session that was begun, so begin and end stay paired.
        if (begun) Append(out, kEnd, {});
    }
    return true;
}

}  // namespace otappack
