// The parameter-id schema (tools/codeplug/schema/schema.tsv): the structural
// rules the image writer relies on.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace schema_test {

namespace {

// The file's header line must split into exactly these names in this order, and every row must
// have as many cells, so a column added to the file has to be added here too.
const std::vector<std::string> kColumns = {"id",      "db",          "table",   "field", "width_bits",
                                           "count",   "prefix_bytes", "signed", "min_entries", "default",
                                           "range",   "meaning",     "readers", "notes"};
// Positions in kColumns, so the two must change together. Only the leading columns that the tests
// read have a name here.
enum Column { kId, kDb, kTable, kField, kWidth, kCount, kPrefix };

constexpr uint32_t kMaxEntryBits = 4095;

std::filesystem::path SchemaPath() {
    // tests/tools/schema_test.cpp -> repository root
    const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    // The path comes from __FILE__, so the schema is read from the source tree at run time. If the
    // compiler was given a relative path, it resolves only from a matching working directory.
    return root / "tools" / "codeplug" / "schema" / "schema.tsv";
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, '\t')) cells.push_back(cell);
    // getline gives no last cell after a closing tab: "a\t" yields only "a", and this adds the
    // empty second one. Without it a row whose notes are blank would come out one column short.
    if (!line.empty() && line.back() == '\t') cells.emplace_back();
    return cells;
}

std::optional<uint32_t> Number(const std::string& text, int base = 10) {
    uint32_t v = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, v, base);
    // The whole text must be digits of the base: "12a" stops before the end, a sign or blank does
    // not parse, and a value above 32 bits sets ec. Each gives nullopt.
    if (text.empty() || ec != std::errc() || p != end) return std::nullopt;
    return v;
}

// A numeric cell: "?" (unknown) gives nullopt; anything else must be a number in [lo, hi].
bool InRangeOrUnknown(const std::string& cell, uint32_t lo, uint32_t hi, std::optional<uint32_t>* out) {
    *out = std::nullopt;
    if (cell == "?") return true;
    *out = Number(cell);
    // An empty cell fails here, unlike "?". The value is tested before it is dereferenced.
    return *out && **out >= lo && **out <= hi;
}

struct Schema {
    // Each row kept here has exactly kColumns.size() cells, so the tests index it by Column
    // without a bounds check.
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> format_errors;
};

const Schema& Load() {
    // Read once, on the first call, and shared by both tests; the returned reference stays valid
    // because the object is static.
    static const Schema schema = [] {
        Schema s;
        std::ifstream in(SchemaPath());
        std::string line;
        // The getline in this condition also consumes the header, so the loop below starts at the
        // first row.
        if (!in || !std::getline(in, line) || Split(line) != kColumns) {
            s.format_errors.push_back("missing file or header: " + SchemaPath().string());
            return s;
        }
        for (int n = 2; std::getline(in, line); ++n) {
            std::vector<std::string> cells = Split(line);
            if (cells.size() != kColumns.size()) {
                s.format_errors.push_back("line " + std::to_string(n) + ": " + std::to_string(cells.size()) +
                                          " columns");
                continue;
            }
            s.rows.push_back(std::move(cells));
        }
        return s;
    }();
    return schema;
}

std::string Join(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& s : items) out += "\n  " + s;
    return out;
}

TEST(Schema, RowsAreWellFormed) {
    const Schema& schema = Load();
    ASSERT_TRUE(schema.format_errors.empty()) << Join(schema.format_errors);
    ASSERT_FALSE(schema.rows.empty());

    std::set<uint32_t> seen;
    std::vector<std::string> bad;
    for (const auto& r : schema.rows) {
        const std::string& id_text = r[kId];
        const auto complain = [&](const std::string& what) { bad.push_back(id_text + ": " + what); };
        // Number alone would take lower-case or shorter ids, so length and alphabet are checked
        // first.
        const std::optional<uint32_t> id = id_text.size() == 6 && id_text.find_first_not_of("0123456789ABCDEF") ==
                                                                       std::string::npos
                                               ? Number(id_text, 16)
                                               : std::nullopt;
        if (!id) {
            complain("id is not six upper-case hex digits");
            continue;
        }
        if (!seen.insert(*id).second) complain("duplicate id");
        const auto db = Number(r[kDb]);
        const auto table = Number(r[kTable]);
        const auto field = Number(r[kField]);
        // The id packs db, table and field as one byte each: 0x025A03 needs db 2, table 90 and
        // field 3, in decimal cells.
        if (!db || *db > 3 || *db != *id >> 16) complain("db " + r[kDb] + " does not match the id");
        if (!table || *table != ((*id >> 8) & 0xFF)) complain("table " + r[kTable] + " does not match the id");
        if (!field || *field != (*id & 0xFF)) complain("field " + r[kField] + " does not match the id");
        // Already reported above; the checks below dereference the field.
        if (!field) continue;

        std::optional<uint32_t> v;
        // Field 255 stands for the table itself. Its width and count must be blank, which the
        // range checks below would refuse.
        if (*field == 0xFF) {
            if (!r[kWidth].empty() || !r[kCount].empty()) complain("table-level row with a width or count");
            continue;
        }
        if (!InRangeOrUnknown(r[kWidth], 1, 32, &v)) complain("width " + r[kWidth] + " outside 1..32");
        if (!InRangeOrUnknown(r[kCount], 1, 255, &v)) complain("count " + r[kCount] + " outside 1..255");
        if (!InRangeOrUnknown(r[kPrefix], 0, 3, &v)) complain("prefix " + r[kPrefix] + " outside 0..3");
    }
    EXPECT_TRUE(bad.empty()) << bad.size() << " malformed rows:" << Join(bad);
}

// The bits of one table entry: known widths x counts plus prefix bytes. An
// unknown count counts once and an unknown prefix not at all, so the sum is a
// lower bound and an excess is a real one.
TEST(Schema, EntriesFitTheWriter) {
    const Schema& schema = Load();
    ASSERT_TRUE(schema.format_errors.empty()) << Join(schema.format_errors);

    std::map<std::pair<uint32_t, uint32_t>, uint32_t> bits;  // (db, table) -> entry bits
    for (const auto& r : schema.rows) {
        const auto db = Number(r[kDb]);
        const auto table = Number(r[kTable]);
        const auto width = Number(r[kWidth]);
        // Without a known width a row adds nothing to the sum. Malformed db or table cells are
        // left to RowsAreWellFormed to report.
        if (!db || !table || r[kField] == "255" || !width) continue;
        const uint32_t count = Number(r[kCount]).value_or(1);
        const uint32_t prefix = Number(r[kPrefix]).value_or(0);
        // Width 8, count 16 and a one-byte prefix add 8 * 16 + 8 = 136 bits to the table's entry.
        bits[{*db, *table}] += *width * count + prefix * 8;
    }
    // With no known width at all, the loop below would have nothing to check and the test would
    // pass.
    ASSERT_FALSE(bits.empty());

    std::vector<std::string> over;
    for (const auto& [key, sum] : bits) {
        if (sum > kMaxEntryBits) {
            char name[32];
            std::snprintf(name, sizeof name, "table 0x%02X%02X: ", key.first, key.second);
            over.push_back(name + std::to_string(sum) + " bits");
        }
    }
    EXPECT_TRUE(over.empty()) << "tables whose entry exceeds " << kMaxEntryBits << " bits:" << Join(over);
}

}  // namespace

}  // namespace schema_test
