/*
 * Builds table and field layouts from two tab-separated texts and answers lookups by packed
 * 0xDDTTFF ids. Loading collects rows into maps keyed by id, lets the chosen layouts replace open
 * or given values, then lays each table out so that a field's position in its vector equals its
 * number, with fillers in the gaps. Size limits are checked last, on the finished tables. The
 * built-in schema is loaded once and shared, and the digest condenses the layouts into 16 bytes.
 */
#include "tools/codeplug/schema.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace codeplug {
namespace {

std::vector<std::string> SplitTabs(std::string_view line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        // Empty cells are kept, so columns stay aligned: "a", two tabs and "b" give three cells.
        // Even an empty line gives one cell, which is why ReadRows can use an empty header to mean
        // that none was read yet.
        out.emplace_back(line.substr(start, tab == std::string_view::npos ? line.npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return out;
}

// The rows of a tab-separated text as maps from column name to cell.
bool ReadRows(std::string_view text, std::vector<std::map<std::string, std::string>>& rows, std::string& error,
              const char* what) {
    std::vector<std::string> header;
    size_t pos = 0;
    uint32_t line_no = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cells = SplitTabs(line);
        if (header.empty()) {
            header = std::move(cells);
            continue;
        }
        // A longer row would index past the header. A shorter one is allowed and just lacks the
        // last columns, so LoadSchema asks count before it reads a cell.
        if (cells.size() > header.size()) {
            error = std::string(what) + " line " + std::to_string(line_no) + ": more cells than columns";
            return false;
        }
        std::map<std::string, std::string> row;
        for (size_t i = 0; i < cells.size(); ++i) row[header[i]] = cells[i];
        // Kept beside the cells so that LoadSchema can name the line in its messages long after
        // the text was split.
        row["#line"] = std::to_string(line_no);
        rows.push_back(std::move(row));
    }
    return true;
}

// A number cell; "?" and "" are open.
bool Number(const std::string& cell, uint32_t& out) {
    // Whenever this returns false, out is left untouched, so the caller's earlier value or default
    // stays in force.
    if (cell.empty() || cell == "?") return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(cell.c_str(), &end, 10);
    if (*end != '\0') return false;
    out = static_cast<uint32_t>(v);
    return true;
}

struct Pending {
    FieldLayout layout;
    bool width = false, count = false, prefix = false;
};

}  // namespace

uint32_t TableLayout::EntryBits() const {
    uint32_t bits = 0;
    for (const FieldLayout& f : fields) bits += f.Bits();
    return bits;
}

std::vector<FieldGroup> TableLayout::Groups() const {
    std::vector<FieldGroup> groups;
    for (uint32_t f = 0; f < fields.size(); ++f) {
        // Joins runs of neighbours only: layouts A, A, B, A give the groups {0,2}, {2,1} and
        // {3,1}. Equal layouts that are apart are not merged, so field order is kept.
        if (!groups.empty() && fields[groups.back().first].SameLayout(fields[f])) {
            ++groups.back().count;
        } else {
            groups.push_back({f, 1});
        }
    }
    return groups;
}

const TableLayout* Schema::FindTable(uint32_t db, uint32_t table) const {
    // tables is indexed by db, so the bound has to be tested first. The returned pointer refers
    // into the map and lasts as long as that table stays in the schema.
    if (db >= kDatabases) return nullptr;
    const auto it = tables[db].find(table);
    return it == tables[db].end() ? nullptr : &it->second;
}

// Gives null for an unknown database, table or field number. Fillers are returned like other
// fields; a caller that needs a real field has to test filler, as LoadRules does for rule
// arguments.
const FieldLayout* Schema::FindField(uint32_t id) const {
    const TableLayout* t = FindTable(id >> 16, (id >> 8) & 0xFF);
    const uint32_t f = id & 0xFF;
    if (t == nullptr || f >= t->fields.size()) return nullptr;
    return &t->fields[f];
}

// The map is ordered by table number, so its last key is the highest. 0 means either no tables or
// only table 0.
uint32_t Schema::HighestTable(uint32_t db) const { return tables[db].empty() ? 0 : tables[db].rbegin()->first; }

size_t Schema::IdCount(uint32_t db) const {
    size_t n = 0;
    for (const auto& [number, t] : tables[db]) {
        for (const FieldLayout& f : t.fields) n += f.filler ? 0 : 1;
    }
    return n;
}

bool LoadSchema(std::string_view schema_tsv, std::string_view chosen_tsv, Schema& out, std::string& error) {
    std::vector<std::map<std::string, std::string>> rows, chosen;
    if (!ReadRows(schema_tsv, rows, error, "schema") || !ReadRows(chosen_tsv, chosen, error, "chosen layouts")) {
        return false;
    }
    std::map<uint32_t, Pending> fields;  // by id
    std::map<uint32_t, uint32_t> min_entries;  // by db << 8 | table
    auto bad = [&](const std::map<std::string, std::string>& r, const char* what, const std::string& msg) {
        error = std::string(what) + " line " + r.at("#line") + ": " + msg;
        return false;
    };
    for (const auto& r : rows) {
        const std::string& idtext = r.count("id") ? r.at("id") : std::string();
        char* end = nullptr;
        const unsigned long id = std::strtoul(idtext.c_str(), &end, 16);
        if (idtext.size() != 6 || *end != '\0' || (id >> 16) >= kDatabases) {
            return bad(r, "schema", "bad id '" + idtext + "'");
        }
        const uint32_t key = static_cast<uint32_t>(id >> 8);
        uint32_t entries = 0;
        if (r.count("min_entries") && Number(r.at("min_entries"), entries)) {
            // Several rows may name the same table; the largest need wins, so 2 and 5 give 5.
            min_entries[key] = std::max(min_entries[key], entries);
        } else {
            // emplace leaves an existing value alone, but makes sure the table has a key here: the
            // tables of the schema are created from this map.
            min_entries.emplace(key, 0);  // no reader needs an entry
        }
        if ((id & 0xFF) == 0xFF) continue;  // the table itself
        Pending p;
        uint32_t v = 0;
        if (r.count("width_bits") && Number(r.at("width_bits"), v)) p.layout.width = v, p.width = true;
        if (r.count("count") && Number(r.at("count"), v)) p.layout.count = v, p.count = true;
        if (r.count("prefix_bytes") && Number(r.at("prefix_bytes"), v)) p.layout.prefix = v, p.prefix = true;
        p.layout.is_signed = r.count("signed") && r.at("signed") == "y";
        fields[static_cast<uint32_t>(id)] = p;
    }
    for (const auto& r : chosen) {
        const std::string& idtext = r.count("id") ? r.at("id") : std::string();
        const uint32_t id = static_cast<uint32_t>(std::strtoul(idtext.c_str(), nullptr, 16));
        const auto it = fields.find(id);
        // An id ending in FF names the table and has no entry in fields, so it is accepted if the
        // schema mentioned that table. Such a row can only raise min_entries.
        const bool table_only = (id & 0xFF) == 0xFF && min_entries.count(id >> 8);
        if (it == fields.end() && !table_only) {
            return bad(r, "chosen layouts", "id '" + idtext + "' is not in the schema");
        }
        uint32_t v = 0;
        if (table_only) {
            if (r.count("min_entries") && Number(r.at("min_entries"), v)) {
                min_entries[id >> 8] = std::max(min_entries[id >> 8], v);
            }
            continue;
        }
        // A number here replaces the schema's value even where that was given; an open cell keeps
        // it. min_entries is different and can only grow.
        if (r.count("width_bits") && Number(r.at("width_bits"), v)) it->second.layout.width = v;
        if (r.count("count") && Number(r.at("count"), v)) it->second.layout.count = v;
        if (r.count("prefix_bytes") && Number(r.at("prefix_bytes"), v)) it->second.layout.prefix = v;
        if (r.count("min_entries") && Number(r.at("min_entries"), v)) {
            uint32_t& m = min_entries[id >> 8];
            m = std::max(m, v);
        }
    }

    // Up to here a failure leaves the caller's schema as it was. A failure further down leaves a
    // partly built one, so out is usable only after a true return.
    out = Schema{};
    for (const auto& [key, entries] : min_entries) {
        TableLayout& t = out.tables[key >> 8][key & 0xFF];
        t.db = key >> 8;
        t.number = key & 0xFF;
        t.min_entries = entries;
    }
    char idbuf[16];
    for (const auto& [id, p] : fields) {
        TableLayout& t = out.tables[id >> 16][(id >> 8) & 0xFF];
        const uint32_t f = id & 0xFF;
        std::snprintf(idbuf, sizeof idbuf, "0x%06X", id);
        const FieldLayout& l = p.layout;
        // Rejects a layout outside these ranges before it is used. The bound on prefix is tested
        // before the shift, which therefore stays below 32 bits; a one-byte prefix can express
        // counts up to 255.
        if (l.width < 1 || l.width > 32 || l.count < 1 || l.count > 255 || l.prefix > 3 ||
            (l.prefix > 0 && l.prefix < 4 && l.count >= (1u << (8 * l.prefix)))) {
            error = std::string("schema: ") + idbuf + ": impossible layout";
            return false;
        }
        // Numbers nobody reads below this field: the layout of the field
        // before them when that is small (fewer definition steps), else a
        // single bit.
        while (t.fields.size() < f) {
            // The map yields ids in ascending order, so the vector is no longer than f here. With
            // fields 0 and 3 given, two fillers take places 1 and 2 and field 3 lands at index 3,
            // as FindField expects.
            FieldLayout filler;
            filler.filler = true;
            filler.width = 1;
            if (!t.fields.empty() && t.fields.back().Bits() <= 32) {
                filler.width = t.fields.back().width;
                filler.count = t.fields.back().count;
                filler.prefix = t.fields.back().prefix;
            }
            t.fields.push_back(filler);
        }
        t.fields.push_back(l);
    }
    for (uint32_t db = 0; db < kDatabases; ++db) {
        for (const auto& [number, t] : out.tables[db]) {
            std::snprintf(idbuf, sizeof idbuf, "0x%02X%02X", db, number);
            // Happens when the rows name a table only through its FF id.
            if (t.fields.empty()) {
                error = std::string("schema: table ") + idbuf + " has no fields";
                return false;
            }
            // Checked after the gaps were filled, because fillers add to the entry's bits and to
            // the groups.
            if (t.EntryBits() > kMaxEntryBits) {
                error = std::string("schema: table ") + idbuf + " entries of " + std::to_string(t.EntryBits()) +
                        " bits (at most 4095)";
                return false;
            }
            if (t.Groups().size() > kMaxGroups) {
                error = std::string("schema: table ") + idbuf + " needs more than 63 field groups";
                return false;
            }
            if (t.min_entries > 0xFFFF) {
                error = std::string("schema: table ") + idbuf + " entry count";
                return false;
            }
        }
    }
    return true;
}

const Schema& BuiltInSchema() {
    static const Schema schema = [] {
        Schema s;
        std::string error;
        if (!LoadSchema(EmbeddedSchemaText(), EmbeddedChosenText(), s, error)) {
            std::fprintf(stderr, "built-in schema: %s\n", error.c_str());
            // Nothing can be parsed or checked without a schema, so a broken embedded text ends
            // the program at first use.
            std::abort();
        }
        return s;
    }();
    return schema;
}

// Computes the 128-bit FNV-1a hash over one text line per field. With factory set it covers
// database 0 alone, otherwise the databases from 1 up, so the two digests change independently.
std::array<uint8_t, 16> SchemaDigest(const Schema& schema, bool factory) {
    using u128 = unsigned __int128;
    constexpr u128 kPrime = (static_cast<u128>(1) << 88) | 0x13B;
    u128 h = (static_cast<u128>(0x6C62272E07BB0142ull) << 64) | 0x62B821756295C58Dull;
    auto feed = [&](const std::string& s) {
        for (const char c : s) {
            h ^= static_cast<uint8_t>(c);
            // Unsigned overflow gives the reduction modulo 2^128 that the hash needs. The xor has
            // to come before the multiplication.
            h *= kPrime;
        }
    };
    for (uint32_t db = factory ? 0 : 1; db < (factory ? 1u : kDatabases); ++db) {
        for (const auto& [number, t] : schema.tables[db]) {
            for (uint32_t f = 0; f < t.fields.size(); ++f) {
                const FieldLayout& l = t.fields[f];
                std::ostringstream line;
                // Fillers are included, but signedness and min_entries are not, so changing those
                // keeps the digest. The spaces keep "1 12" and "11 2" apart. Any change to this
                // format changes the digests.
                line << db << ' ' << number << ' ' << f << ' ' << l.width << ' ' << l.count << ' ' << l.prefix
                     << '\n';
                feed(line.str());
            }
        }
    }
    std::array<uint8_t, 16> out{};
    // Writes the most significant byte first: out[0] is h shifted by 120, out[15] the lowest byte.
    // The result does not depend on the host's byte order.
    for (int i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>(h >> (8 * (15 - i)));
    return out;
}

}  // namespace codeplug
