/*
 * Turns codeplug text into cells checked against a schema, and turns such cells back into text.
 * ParseConfig goes line by line, gathers errors and keeps the values in a local Config; after the
 * last line it settles the entry counts and, if there was no error, lets FillIdentity add the
 * identity cells and hands the result over. FormatConfig leaves out what a new parse would derive
 * again: implied entry counts and automatic identity values. Cells are keyed by field and entry
 * under their database and table, and a field without prefix is held without its trailing zeros.
 */
#include "tools/codeplug/config.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "storage/db_image.h"
#include "tools/codeplug/text_forms.h"

namespace codeplug {
std::string IdText(uint32_t id) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%06X", id);
    return b;
}

namespace {

std::string TableText(uint32_t db, uint32_t table) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%02X%02X", db, table);
    return b;
}

// The one is 64 bits wide, so width 32 gives 0xFFFFFFFF instead of shifting out of range; width
// must stay below 64.
uint64_t Mask(uint32_t width) { return (uint64_t{1} << width) - 1; }

// Drops trailing zero elements of a field without prefix.
void Trim(std::vector<uint32_t>& v) {
    while (!v.empty() && v.back() == 0) v.pop_back();
}

// A number: decimal or 0x hex, optionally negative.
bool ParseNumber(std::string_view s, int64_t& out) {
    // The minus comes off before the base is chosen, so "-0x10" gives -16. A lone "0x" is too
    // short for the hex prefix, and its x is then refused as a decimal digit.
    bool neg = false;
    if (!s.empty() && s[0] == '-') {
        neg = true;
        s.remove_prefix(1);
    }
    if (s.empty()) return false;
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    uint64_t v = 0;
    for (const char c : s) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return false;
        v = v * base + static_cast<uint64_t>(d);
        // Checked after each digit, so v fits 32 bits before the next multiplication and the
        // 64-bit product cannot overflow. The limit is on the magnitude: -4294967295 still passes
        // here and is left to the caller's range check.
        if (v > 0xFFFFFFFFull) return false;
    }
    out = neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
}

// "0x" and exactly `digits` hex digits.
bool ParseHexId(std::string_view s, size_t digits, uint32_t& out) {
    if (s.size() != digits + 2 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return false;
    int64_t v = 0;
    if (!ParseNumber(s, v)) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

struct Assigned {
    uint32_t line;
};

}  // namespace

// An id holds the database from bit 16 up, the table in bits 8 to 15 and the field in bits 0 to 7:
// 0x010203 is field 3 of table 2 in database 1. A null result covers both a missing table and an
// entry without a stored cell, which is also how ParseConfig leaves an all-zero value of a field
// without prefix.
const std::vector<uint32_t>* Config::Cell(uint32_t id, uint32_t entry) const {
    const auto t = tables[id >> 16].find((id >> 8) & 0xFF);
    if (t == tables[id >> 16].end()) return nullptr;
    const auto c = t->second.cells.find({id & 0xFF, entry});
    return c == t->second.cells.end() ? nullptr : &c->second;
}

uint32_t Config::Entries(uint32_t db, uint32_t table) const {
    const auto t = tables[db].find(table);
    return t == tables[db].end() ? 0 : t->second.entries;
}

// A faulty line adds its message and is skipped, so one call can report several lines. The
// caller's out is written at the end alone, and is an empty Config after an error.
bool ParseConfig(std::string_view text, const Schema& schema, Config& out, std::vector<std::string>& errors) {
    errors.clear();
    Config c;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> table_lines;  // db<<8|table -> (entries, line)
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> assigned;      // (id, entry) -> line
    uint32_t line_no = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view raw = text.substr(pos, end - pos);
        pos = end + 1;
        ++line_no;
        const std::string_view line = TrimBlanks(StripComment(raw));
        if (line.empty()) continue;
        const std::string where = "line " + std::to_string(line_no) + ": ";

        if (line.substr(0, 6) == "table ") {
            std::istringstream in{std::string(line.substr(6))};
            std::string tid, word, count, extra;
            in >> tid >> word >> count >> extra;
            uint32_t key = 0;
            int64_t n = 0;
            if (!ParseHexId(tid, 4, key) || word != "entries" || !ParseNumber(count, n) || !extra.empty()) {
                errors.push_back(where + "expected 'table 0xDDTT entries N'");
                continue;
            }
            const std::string name = "table " + TableText(key >> 8, key & 0xFF);
            if (schema.FindTable(key >> 8, key & 0xFF) == nullptr) {
                errors.push_back(where + name + ": not in the schema");
            } else if (n < 0 || n > 0xFFFF) {
                errors.push_back(where + name + ": entry count out of range 0..65535");
            } else if (table_lines.count(key)) {
                errors.push_back(where + name + ": entry count given twice (line " +
                                 std::to_string(table_lines[key].second) + ")");
            } else {
                table_lines[key] = {static_cast<uint32_t>(n), line_no};
            }
            continue;
        }

        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            errors.push_back(where + "expected 'ID = values' or 'table 0xDDTT entries N'");
            continue;
        }
        std::string_view lhs = TrimBlanks(line.substr(0, eq));
        const std::string_view rhs = TrimBlanks(line.substr(eq + 1));
        uint32_t first = 0, last = 0;
        const size_t bracket = lhs.find('[');
        // Without a bracket the search result is npos, so the whole left side becomes the id, and
        // first and last stay 0, meaning entry 0.
        std::string_view idtext = lhs.substr(0, bracket);
        if (bracket != std::string_view::npos) {
            if (lhs.back() != ']') {
                errors.push_back(where + std::string(lhs) + ": expected ID[entry] or ID[first..last]");
                continue;
            }
            // Drops both brackets: for 0x010203[2..5] the bracket is at 8 and the size is 14,
            // which leaves the 4 characters 2..5.
            const std::string_view inner = lhs.substr(bracket + 1, lhs.size() - bracket - 2);
            const size_t dots = inner.find("..");
            int64_t a = 0, b = 0;
            const bool ok = dots == std::string_view::npos
                                ? ParseNumber(TrimBlanks(inner), a) && (b = a, true)
                                : ParseNumber(TrimBlanks(inner.substr(0, dots)), a) &&
                                      ParseNumber(TrimBlanks(inner.substr(dots + 2)), b);
            // The highest entry is 0xFFFE, so that last + 1 still fits the 65535 entries a table
            // line can state.
            if (!ok || a < 0 || b < a || b > 0xFFFE) {
                errors.push_back(where + std::string(lhs) + ": bad entry number or range");
                continue;
            }
            first = static_cast<uint32_t>(a);
            last = static_cast<uint32_t>(b);
        }
        idtext = TrimBlanks(idtext);
        uint32_t id = 0;
        if (!ParseHexId(idtext, 6, id)) {
            errors.push_back(where + std::string(idtext) + ": a parameter id is 0x and six hex digits");
            continue;
        }
        const std::string name = IdText(id);
        const FieldLayout* f = schema.FindField(id);
        if (f == nullptr || f->filler) {
            errors.push_back(where + name + ": not in the schema");
            continue;
        }

        std::vector<uint32_t> values;
        std::string why;
        if (!rhs.empty() && rhs.front() == '"') {
            if (f->width != 8) {
                errors.push_back(where + name + ": a text needs a field of 8-bit elements (this one has " +
                                 std::to_string(f->width) + ")");
                continue;
            }
            if (!ParseQuoted(rhs, values, why)) {
                errors.push_back(where + name + ": " + why);
                continue;
            }
        } else {
            std::istringstream in{std::string(rhs)};
            std::string word;
            bool ok = true;
            while (in >> word) {
                int64_t v = 0;
                if (!ParseNumber(word, v)) {
                    why = "'" + word + "' is not a number";
                    ok = false;
                    break;
                }
                // A signed field takes negative values too; both kinds take
                // any raw bit pattern of their width.
                const int64_t lo = f->is_signed ? -(int64_t{1} << (f->width - 1)) : 0;
                // The upper limit is the full mask even for a signed field: with 8 bits, -128 to
                // 255 is accepted, and -1 and 255 both end up as 0xFF through the mask below.
                const int64_t hi = static_cast<int64_t>(Mask(f->width));
                if (v < lo || v > hi) {
                    why = "value " + word + " does not fit " + std::to_string(f->width) +
                          (f->is_signed ? " signed bits" : " bits");
                    ok = false;
                    break;
                }
                values.push_back(static_cast<uint32_t>(static_cast<uint64_t>(v) & Mask(f->width)));
            }
            if (!ok) {
                errors.push_back(where + name + ": " + why);
                continue;
            }
        }
        if (values.size() > f->count) {
            errors.push_back(where + name + ": " + std::to_string(values.size()) + " values for a field of " +
                             std::to_string(f->count));
            continue;
        }
        // Tested before trimming: "= 0" for a field without prefix holds one value and passes,
        // though Trim then empties it, while a bare "=" is refused. The size test above also sees
        // the untrimmed list, so surplus zeros count as too many values.
        if (values.empty() && f->prefix == 0) {
            errors.push_back(where + name + ": no values (only a prefixed field can be empty)");
            continue;
        }
        if (f->prefix == 0) Trim(values);
        bool twice = false;
        for (uint32_t e = first; e <= last; ++e) {
            // emplace keeps the earlier record, so it->second is the line that came first. Values
            // trimmed to nothing are recorded too, so assigning zeros and then something else to
            // the same entry is still a duplicate.
            const auto [it, fresh] = assigned.emplace(std::make_pair(id, e), line_no);
            if (!fresh) {
                errors.push_back(where + name + "[" + std::to_string(e) + "]: assigned twice (line " +
                                 std::to_string(it->second) + ")");
                twice = true;
                break;
            }
        }
        if (twice) continue;
        TableValues& t = c.tables[id >> 16][(id >> 8) & 0xFF];
        for (uint32_t e = first; e <= last; ++e) {
            if (!values.empty()) t.cells[{id & 0xFF, e}] = values;
        }
    }

    // Entry counts: every schema table, at least what its readers need, its
    // line and its highest assigned entry.
    for (uint32_t db = 0; db < kDatabases; ++db) {
        for (const auto& [number, layout] : schema.tables[db]) {
            TableValues& t = c.tables[db][number];
            uint32_t used = 0;
            // The count comes from stored cells, so entries left without one by an empty or
            // all-zero value do not raise it. The key is (field, entry): a highest entry of 4
            // gives used = 5.
            for (const auto& [key, v] : t.cells) used = std::max(used, key.second + 1);
            const uint32_t key = db << 8 | number;
            const auto line = table_lines.find(key);
            if (line != table_lines.end()) {
                if (line->second.first < used) {
                    errors.push_back("line " + std::to_string(line->second.second) + ": table " +
                                     TableText(db, number) + ": " + std::to_string(line->second.first) +
                                     " entries, but entry " + std::to_string(used - 1) + " is assigned");
                }
                if (line->second.first < layout.min_entries) {
                    errors.push_back("line " + std::to_string(line->second.second) + ": table " +
                                     TableText(db, number) + ": readers need at least " +
                                     std::to_string(layout.min_entries) + " entries");
                }
                t.entries = line->second.first;
            } else {
                // Without a table line the largest need wins: readers needing 3 and cells up to
                // entry 4 give 5. The 1 gives even an unused table one entry.
                t.entries = std::max({layout.min_entries, used, 1u});
            }
        }
    }
    if (!errors.empty()) {
        out = Config{};
        return false;
    }
    FillIdentity(c, schema);
    out = std::move(c);
    return true;
}

namespace {

// The automatic identity values of database db: field -> elements.
std::map<uint32_t, std::vector<uint32_t>> IdentityValues(uint32_t db, const Schema& schema) {
    // The map keys are field numbers of the identity table: 0 the descriptor halfword, 1 the
    // product text, 2 the schema digest. The text buffer starts zeroed, and an empty text leaves
    // field 1 out of the map.
    std::map<uint32_t, std::vector<uint32_t>> v;
    v[0] = {DB_GetDescriptorHalfword(db)};
    char text[64] = {};
    DB_GetProductText(db, sizeof text, text);
    for (const char* p = text; *p != '\0'; ++p) v[1].push_back(static_cast<uint8_t>(*p));
    for (const uint8_t b : SchemaDigest(schema, db == 0)) v[2].push_back(b);
    // The digest field has no prefix: its trailing zero bytes are dropped as
    // in a parsed value, so a digest that ends in 0 reads back equal.
    Trim(v[2]);
    return v;
}

}  // namespace

void FillIdentity(Config& config, const Schema& schema) {
    for (uint32_t db = 0; db < kDatabases; ++db) {
        const uint32_t table = DB_IDENTITY_TABLE[db];
        const TableLayout* layout = schema.FindTable(db, table);
        if (layout == nullptr) continue;
        TableValues& t = config.tables[db][table];
        for (auto& [field, values] : IdentityValues(db, schema)) {
            // A cell the text has filled wins over the automatic value, fields beyond the table's
            // layout are passed over, and an empty value is not stored, in line with the parser.
            if (field >= layout->fields.size() || t.cells.count({field, 0}) || values.empty()) continue;
            t.cells[{field, 0}] = values;
        }
    }
}

// A range given in the source text comes back as one line per entry. What is left out here follows
// ParseConfig's own defaults, so the two must change together.
std::string FormatConfig(const Config& config, const Schema& schema) {
    std::ostringstream out;
    out << "# Configuration databases 0-3 (codeplug text; see tools/codeplug/FORMAT.md).\n";
    for (uint32_t db = 0; db < kDatabases; ++db) {
        const auto identity = IdentityValues(db, schema);
        out << "\n# ---- database " << db << "\n";
        for (const auto& [number, t] : config.tables[db]) {
            const TableLayout* layout = schema.FindTable(db, number);
            uint32_t used = 0;
            for (const auto& [key, v] : t.cells) used = std::max(used, key.second + 1);
            // Same formula as in ParseConfig, so a count is written when parsing would derive
            // another. With 5 implied entries, a table of 8 gets a line and one of 5 does not.
            const uint32_t implied = std::max({layout ? layout->min_entries : 1u, used, 1u});
            if (t.entries != implied) out << "table " << TableText(db, number) << " entries " << t.entries << "\n";
            for (const auto& [key, values] : t.cells) {
                const auto [field, entry] = key;
                const uint32_t id = db << 16 | number << 8 | field;
                if (number == DB_IDENTITY_TABLE[db] && entry == 0) {
                    const auto auto_value = identity.find(field);
                    // FillIdentity supplies an omitted identity cell on the next parse, from the
                    // schema then in use; a value that differs from the automatic one is written
                    // and so kept.
                    if (auto_value != identity.end() && auto_value->second == values) continue;
                }
                const FieldLayout* f = schema.FindField(id);
                out << IdText(id);
                if (entry != 0) out << "[" << entry << "]";
                out << " =";
                if (f != nullptr && f->width == 8 && Printable(values)) {
                    out << " " << Quote(values);
                } else {
                    for (const uint32_t v : values) {
                        // The top bit of the field's width marks a negative element: 0xFF in a
                        // signed 8-bit field becomes 255 - 256 = -1, which the parser masks back
                        // to 0xFF.
                        if (f != nullptr && f->is_signed && f->width < 32 && (v >> (f->width - 1)) & 1) {
                            out << " " << static_cast<int64_t>(v) - (int64_t{1} << f->width);
                        } else if (f != nullptr && f->is_signed && f->width == 32) {
                            out << " " << static_cast<int32_t>(v);
                        } else {
                            out << " " << v;
                        }
                    }
                }
                out << "\n";
            }
        }
    }
    return out.str();
}

}  // namespace codeplug
