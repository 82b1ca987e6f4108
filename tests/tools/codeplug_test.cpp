// The codeplug tool's library: the schema compiled into the programs, the
// configuration text, the images written through the firmware's update
// sessions and read back through its database reads, and a whole-system
// start on a flash provisioned with the built-in default configuration.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <plat/hooks.h>

#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/syserr.h"
#include "tests/storage/db_image_patch.h"
#include "tests/storage/fs_support.h"
#include "tools/codeplug/codeplug.h"

namespace codeplug_test {

namespace {

using codeplug::BuiltInSchema;
using codeplug::Config;
using codeplug::Images;
using codeplug::Schema;

// A failed parse marks the test as failed but does not end it, because a function that returns a
// value cannot use ASSERT. The caller then goes on with whatever Config came back. The first error
// is printed only if there is one.
Config Parse(std::string_view text) {
    Config c;
    std::vector<std::string> errors;
    EXPECT_TRUE(codeplug::ParseConfig(text, BuiltInSchema(), c, errors)) << (errors.empty() ? "" : errors[0]);
    return c;
}

// Like Parse, this records a failure and still returns, so a caller can receive images that were
// not fully built. The error text is in the test output.
Images Build(const Config& c) {
    Images images;
    std::string error;
    EXPECT_TRUE(codeplug::BuildImages(c, images, error)) << error;
    return images;
}

// Six upper-case digits are the form the configuration text and the error messages use: database,
// table and field, one byte each. Database 1, table 9, field 0x22 gives 0x010922. Code that cuts
// the table part out with substr(2, 4) relies on this fixed width.
std::string Hex(uint32_t id) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%06X", id);
    return b;
}

// The firmware carries its own digests, so the compiled-in schema and the firmware's idea of the
// layout are compared without listing fields. One digest covers database 0 and a second one
// databases 1 to 3; the flag of SchemaDigest selects which.
TEST(CodeplugSchema, DigestsKindsAndCounts) {
    const Schema& s = BuiltInSchema();
    uint8_t expected[16];
    DB_GetExpectedDigest(0, 16, expected);
    EXPECT_EQ(0, std::memcmp(codeplug::SchemaDigest(s, true).data(), expected, 16))
        << "layout of database 0 changed: put the digests `codeplug schema` prints into storage/db_image.h";
    DB_GetExpectedDigest(1, 16, expected);
    EXPECT_EQ(0, std::memcmp(codeplug::SchemaDigest(s, false).data(), expected, 16))
        << "layout of databases 1-3 changed: put the digests `codeplug schema` prints into storage/db_image.h";
    // Every table of the configuration has a kind for the programming
    // service, and every identity table has the four identity fields.
    for (uint32_t db = 1; db <= 2; ++db) {
        for (const auto& [number, t] : s.tables[db]) {
            // The identity table is the one exception to the rule that a table must have a nonzero
            // kind, so it is left out by its number.
            if (number != DB_IDENTITY_TABLE[db]) {
                EXPECT_NE(DB_GetTableKind(db, number), 0u) << db << "/" << number;
            }
        }
    }
    for (uint32_t db = 0; db < 4; ++db) {
        const codeplug::TableLayout* t = s.FindTable(db, DB_IDENTITY_TABLE[db]);
        ASSERT_NE(t, nullptr);
        // This has to stop the test when it fails, since field 2 is indexed right after it.
        ASSERT_GE(t->fields.size(), 4u);
        // Field 2 of each identity table is a fixed array of 16 elements without a length prefix,
        // the same size as the digests compared above.
        EXPECT_EQ(t->fields[2].count, 16u);
        EXPECT_EQ(t->fields[2].prefix, 0u);
    }
    // A lower bound, not an exact count: adding parameters keeps the test passing, while a schema
    // that lost a good part of database 1 fails it.
    EXPECT_GT(s.IdCount(1), 1300u);
}

// Each text has to be refused with a message that lets the user find the fault, and a refused text
// must leave no partial configuration behind.
TEST(CodeplugText, MalformedLinesNameTheLineAndTheParameter) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The messages are searched for as substrings, so some leave out the line prefix. The limits
    // are real ones: 70000 does not fit 16 bits, whose largest value is 65535, and the second case
    // starts with an empty line to show that blank lines are counted.
    const Case cases[] = {
        {"0x010922 = 70000", "line 1: 0x010922: value 70000 does not fit 16 bits"},
        {"\n0x01092 = 1", "line 2: 0x01092: a parameter id is 0x and six hex digits"},
        {"0x0109FE = 1", "line 1: 0x0109FE: not in the schema"},
        {"0x010922[2 = 1", "line 1: 0x010922[2: expected ID[entry]"},
        {"0x010922[3..1] = 1", "bad entry number or range"},
        {"0x010922 = 1\n0x010922[0] = 2", "line 2: 0x010922[0]: assigned twice (line 1)"},
        {"table 0x0109 entries", "line 1: expected 'table 0xDDTT entries N'"},
        {"table 0x01FE entries 3", "line 1: table 0x01FE: not in the schema"},
        {"table 0x014F entries 3", "table 0x014F: readers need at least 44 entries"},
        {"table 0x0109 entries 1\n0x010922[4] = 1", "line 1: table 0x0109: 1 entries, but entry 4 is assigned"},
        {"0x002A02 = \"abc\"", "0x002A02: a text needs a field of 8-bit elements"},
        {"0x025A00 = \"a\\q\"", "0x025A00: unknown escape in text"},
        {"0x025A00 = \"a\" \"b\"", "0x025A00: a quote inside a text"},
        {"0x010922 = x", "0x010922: 'x' is not a number"},
        {"0x010922 = -1", "0x010922: value -1 does not fit 16 bits"},
        {"0x010922 =", "0x010922: no values"},
        {"0x002A0B = 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21", "values for a field of"},
        {"hello", "line 1: expected 'ID = values'"},
    };
    for (const Case& c : cases) {
        Config out;
        // The output starts out dirty on purpose. Comparing it with an empty Config below then
        // proves that a failed parse clears it, and not merely that it added nothing.
        out.tables[1][9].entries = 99;
        std::vector<std::string> errors;
        EXPECT_FALSE(codeplug::ParseConfig(c.text, BuiltInSchema(), out, errors)) << c.text;
        ASSERT_FALSE(errors.empty()) << c.text;
        // Only the first error is compared, as one fault may lead to further messages.
        EXPECT_NE(errors[0].find(c.message), std::string::npos) << c.text << " -> " << errors[0];
        EXPECT_EQ(out, Config{}) << "nothing kept from a text with errors: " << c.text;
    }
    // Every faulty line is reported, not only the first.
    Config out;
    std::vector<std::string> errors;
    EXPECT_FALSE(codeplug::ParseConfig("x\n0x010922 = 1 # fine\ny\n", BuiltInSchema(), out, errors));
    EXPECT_EQ(errors.size(), 2u);
}

// Each kind of rule, kept and broken; a conditional rule binds only when its
// condition holds; a broken rules line is refused with its line number.
TEST(CodeplugRules, EachKindKeptAndBroken) {
    // The rule is written as in the rules file, with a tab after its kind, and the text is a
    // configuration to check against it. The expected message is a substring of the one reported.
    struct Case {
        const char* rule;
        const char* text;
        const char* broken;  // null: the rule holds
    };
    // A sorted rule over text fields: the UI text table's last three entries
    // (the table never has fewer than its readers need, and entries left out
    // are empty texts, which sort first).
    const uint32_t first = BuiltInSchema().FindTable(2, 0x5A)->min_entries - 3;
    // The first argument of a sorted rule is the entry where the comparison starts. The table
    // 0x0109 case below shows this: entry 0 holds 9 and entry 1 holds 1, yet a rule that starts at
    // 1 holds.
    const std::string textsSorted = "sorted\t0x025A " + std::to_string(first) + " 0x025A00";
    // Writes three assignments to consecutive entries from first on, in the order of the
    // arguments, so swapping two arguments is enough to break the order.
    const auto texts = [first](const char* a, const char* b, const char* c) {
        std::string t;
        uint32_t entry = first;
        for (const char* text : {a, b, c}) t += "0x025A00[" + std::to_string(entry++) + "] = \"" + text + "\"\n";
        return t;
    };
    // A text that is a prefix of another sorts before it, so "ab", "abc", "b" is in order. With
    // the first two swapped, the second of the three entries sorts before the first.
    const std::string textsInOrder = texts("ab", "abc", "b");
    const std::string textsOutOfOrder = texts("abc", "ab", "b");
    const std::string textsBroken =
        "entry " + std::to_string(first + 1) + " sorts before entry " + std::to_string(first);
    // The c_str() pointers borrow from the strings above, which must outlive this table. Limits
    // are tested from both sides: a span of 2 from entry 3 uses entries 3 and 4, so 5 entries are
    // enough and 4 are not. Unassigned entries count as 0, which is why a range of 1 to 5 over a
    // two-entry table breaks at entry 1 unless the rule names entry 0 alone. In range-by, "*"
    // gives the bounds for selector values not listed; without it such values are unbounded.
    const Case cases[] = {
        {"sorted\t0x0109 1 0x010908 0x010909", "table 0x0109 entries 3\n0x010908[0] = 9\n0x010908[1..2] = 1\n"
                                              "0x010909[1] = 2\n0x010909[2] = 3", nullptr},
        {"sorted\t0x0109 0 0x010908 0x010909", "0x010908[1] = 1\n0x010909[1] = 2\n0x010908[2] = 1\n",
         "entry 2 sorts before entry 1"},
        {textsSorted.c_str(), textsInOrder.c_str(), nullptr},
        {textsSorted.c_str(), textsOutOfOrder.c_str(), textsBroken.c_str()},
        {"range\t0x010905 1 5", "0x010905 = 5", nullptr},
        {"range\t0x010905 1 5", "0x010905 = 6", "0x010905[0] element 0 is 6"},
        {"range\t0x010905[0] 1 5", "table 0x0109 entries 2\n0x010905 = 1", nullptr},
        {"range\t0x010905 1 5", "table 0x0109 entries 2\n0x010905 = 1", "0x010905[1] element 0 is 0"},
        {"oneof\t0x01090A 1 2 4", "0x01090A = 4", nullptr},
        {"oneof\t0x01090A 1 2 4", "0x01090A = 3", "element 0 is 3"},
        {"elements\t0x025A00[3] 2", "0x025A00[3] = 1 2", nullptr},
        {"elements\t0x025A00[3] 2", "0x025A00[3] = 1", "0x025A00[3] holds 1 elements"},
        {"elements\t0x025A00[3] 1 3", "0x025A00[3] = 1 2 3", nullptr},
        {"elements\t0x025A00[3] 1 3", "0x025A00[3] = 1 2 3 4", "0x025A00[3] holds 4 elements"},
        {"same-count\t0x002903[0] 0x002800", "0x002903 = 1 2\n0x002800[0..3] = 5 6", nullptr},
        {"same-count\t0x002903[0] 0x002800", "0x002903 = 1 2\n0x002800[0..3] = 5 6\n0x002800[4] = 7",
         "0x002800[4] holds 1 elements, not 2"},
        {"entries\t0x014F 44 50", "", nullptr},
        {"entries\t0x014F 44 50", "table 0x014F entries 51", "the table has 51 entries"},
        {"same-entries\t0x0109 0x0110", "table 0x0109 entries 2\ntable 0x0110 entries 2", nullptr},
        {"same-entries\t0x0109 0x0110", "table 0x0109 entries 2", "table 0x0109 has 2 entries, table 0x0110 1"},
        {"index\t0x010912 0x0109 0xFFFF", "table 0x0109 entries 3\n0x010912 = 2\n0x010912[1] = 0xFFFF", nullptr},
        {"index\t0x010912 0x0109 0xFFFF", "table 0x0109 entries 3\n0x010912 = 3", "0x010912[0] element 0 is 3"},
        {"nondecreasing\t0x002A02", "0x002A02 = 1 2 2 3 3", nullptr},
        {"nondecreasing\t0x002A02", "0x002A02 = 1 2 1", "0x002A02[0] element 2 is 1"},
        {"ring\t0x011202 0x011203", "table 0x0112 entries 3\n0x011202[1] = 2\n0x011202[2] = 1\n"
                                    "0x011203[1] = 2\n0x011203[2] = 1", nullptr},
        {"ring\t0x011202", "table 0x0112 entries 3\n0x011202[1] = 2\n0x011202[2] = 2",
         "the ring from entry 1 does not come back"},
        {"ring\t0x011202", "table 0x0112 entries 3\n0x011202[1] = 5\n", "the ring from entry 1 leaves the table (5)"},
        {"ring\t0x011202 0x011203", "table 0x0112 entries 3\n0x011202[1] = 2\n0x011202[2] = 1\n0x011203[2] = 1",
         "0x011203[1] does not link back to entry 2"},
        {"ring\t0x011202 0x011203 free 0", "table 0x0112 entries 4\n0x011202[1] = 2\n0x011202[2] = 1\n"
                                           "0x011203[1] = 2\n0x011203[2] = 1", nullptr},
        {"ring\t0x011202 0x011203", "table 0x0112 entries 4\n0x011202[1] = 2\n0x011202[2] = 1\n"
                                    "0x011203[1] = 2\n0x011203[2] = 1", "the ring from entry 3 does not come back"},
        {"ring\t0x011202 free 0", "table 0x0112 entries 4\n0x011202[1] = 2\n0x011202[2] = 3",
         "the ring from entry 1 does not come back"},
        {"span\t0x016102 0x016103 0x0162", "table 0x0162 entries 5\n0x016102 = 3\n0x016103 = 2", nullptr},
        {"span\t0x016102 0x016103 0x0162", "table 0x0162 entries 4\n0x016102 = 3\n0x016103 = 2",
         "entry 0: 3 + 2 passes the 4 entries"},
        {"span\t0x016102 0x016103 0x0162", "table 0x0162 entries 0\n0x016102 = 9", nullptr},  // no points named
        {"range-by\t0x016103 0x016104 1=2..2 2=1..1 *=3..255", "table 0x0161 entries 3\n0x016104[0] = 1\n"
         "0x016103[0] = 2\n0x016104[1] = 2\n0x016103[1] = 1\n0x016104[2] = 0\n0x016103[2] = 255", nullptr},
        {"range-by\t0x016103 0x016104 1=2..2 2=1..1 *=3..255", "table 0x0161 entries 2\n0x016104[0] = 1\n"
         "0x016103[0] = 2\n0x016104[1] = 7\n0x016103[1] = 256", "0x016103[1] is 256 with 0x016104[1] 7"},
        {"range-by\t0x016103 0x016104 2=1..1", "table 0x0161 entries 1\n0x016103 = 3", nullptr},  // no bounds for 0
        {"range\t0x010905 1 5 if 0x010922=1", "0x010905 = 9", nullptr},
        {"range\t0x010905 1 5 if 0x010922=1", "0x010922 = 1\n0x010905 = 9", "element 0 is 9"},
    };
    for (const Case& c : cases) {
        std::vector<codeplug::Rule> rules;
        std::string error;
        ASSERT_TRUE(codeplug::LoadRules(std::string("kind\targs\tnote\n") + c.rule + "\tnote\n", BuiltInSchema(),
                                        rules, error))
            << c.rule << ": " << error;
        const std::vector<std::string> broken = codeplug::CheckRules(Parse(c.text), BuiltInSchema(), rules);
        if (c.broken == nullptr) {
            // The streamed broken[0] is evaluated only when the check fails, and then the list has
            // at least one entry.
            EXPECT_TRUE(broken.empty()) << c.rule << " / " << c.text << " -> " << broken[0];
        } else {
            ASSERT_EQ(broken.size(), 1u) << c.rule << " / " << c.text;
            std::string rule = c.rule;
            // The message shows the rule with a space between kind and arguments where the file
            // has a tab, so the expected text is changed the same way.
            rule[rule.find('\t')] = ' ';
            EXPECT_NE(broken[0].find("broken rule (rules.tsv line 2: " + rule), std::string::npos) << broken[0];
            EXPECT_NE(broken[0].find(c.broken), std::string::npos) << broken[0];
        }
    }
    // These rules must fail while loading, before any configuration is seen: unknown parameters or
    // tables, an unknown kind, missing values, a malformed condition or bounds, and fields that do
    // not belong to the table the rule is about.
    for (const char* bad : {"sorted\t0x0109 0 0x010A00", "range\t0x01FFFF 1 2", "oneof\t0x010905", "frobnicate\t0x0109",
                            "range\t0x010905 1 5 if x=1", "entries\t0x01FE 1",
                            "ring\t0x011202 free x", "span\t0x016102 0x012901 0x0162",
                            "range-by\t0x016103 0x016104 1=2", "range-by\t0x016103 0x012901 1=2..2"}) {
        std::vector<codeplug::Rule> rules;
        std::string error;
        EXPECT_FALSE(codeplug::LoadRules(std::string("kind\targs\tnote\n# c\n") + bad + "\n", BuiltInSchema(), rules,
                                         error))
            << bad;
        EXPECT_NE(error.find("rules line 3"), std::string::npos) << error;
    }
}

// Values of every kind survive text -> images -> text: signed, prefixed
// texts with escapes, entry ranges, entry counts, raw numbers in 8-bit
// fields, trailing zeros of fixed arrays.
TEST(CodeplugText, ValuesOfEveryKindRoundTripThroughTheImages) {
    const Schema& s = BuiltInSchema();
    // A signed field, a prefixed byte field and a fixed array from the schema.
    uint32_t signed_id = 0, text_id = 0, array_id = 0;
    // The ids are searched for, not written down, so the test survives changes of the schema as
    // long as one field of each shape remains. The first match in database, table and field order
    // wins.
    for (uint32_t db = 0; db < 4; ++db) {
        for (const auto& [number, t] : s.tables[db]) {
            for (uint32_t f = 0; f < t.fields.size(); ++f) {
                const auto& l = t.fields[f];
                const uint32_t id = db << 16 | number << 8 | f;
                // Filler fields hold no configurable value, and identity tables are left alone by
                // this test.
                if (l.filler || number == DB_IDENTITY_TABLE[db]) continue;
                // A width of at least 8 bits leaves room for the -5 written below.
                if (!signed_id && l.is_signed && l.count == 1 && l.width >= 8) signed_id = id;
                // The longest text written below has 9 characters, so room for 12 elements is
                // enough; the one-byte prefix lets each entry have its own length.
                if (!text_id && l.width == 8 && l.prefix == 1 && l.count >= 12) text_id = id;
                if (!array_id && l.prefix == 0 && l.count >= 4 && l.width >= 8) array_id = id;
            }
        }
    }
    ASSERT_TRUE(signed_id && text_id && array_id);
    // After the C++ escapes, entry 2 is written with backslash-quoted quotes and a doubled
    // backslash, and entry 5 with a hex escape for byte 1 followed by z. Entries 3 and 4 get raw
    // numbers with a 0 in the middle, which must not end the text early.
    const std::string text = Hex(signed_id) + " = -5\n" + Hex(text_id) + "[2] = \"a \\\"q\\\" \\\\ b\"\n" + Hex(text_id) + "[5] = \"\\x01z\"\n" +
                             Hex(text_id) + "[3..4] = 65 0 66\n" + Hex(array_id) + " = 7 0 9 0\n" +
                             "table 0x" + Hex(text_id).substr(2, 4) + " entries 40\n" + "table 0x0104 entries 0\n";
    const Config c = Parse(text);
    ASSERT_NE(c.Cell(array_id, 0), nullptr);
    // The 0 between 7 and 9 stays and only the last one goes. Fixed arrays read back as
    // zero-filled, so the dropped zero carries no information, and dropping it makes both
    // spellings compare equal.
    EXPECT_EQ(*c.Cell(array_id, 0), (std::vector<uint32_t>{7, 0, 9}));  // trailing zeros dropped
    const Images images = Build(c);
    Config back;
    std::string error;
    ASSERT_TRUE(codeplug::ReadImages(images, s, back, error)) << error;
    // Equality holds only because parsing and reading images both reduce values to the same form,
    // for instance without trailing zeros.
    EXPECT_EQ(back, c);
    const std::string dumped = codeplug::FormatConfig(back, s);
    EXPECT_NE(dumped.find(Hex(signed_id) + " = -5\n"), std::string::npos) << dumped;
    EXPECT_NE(dumped.find(Hex(text_id) + "[2] = \"a \\\"q\\\" \\\\ b\"\n"), std::string::npos) << dumped;
    // Entry 5 went in as a quoted text and comes out as the numbers 1 and 122, the code of z. The
    // spelling may change in a dump, but the values may not, which the last check of this test
    // confirms by parsing the dump again.
    EXPECT_NE(dumped.find(Hex(text_id) + "[5] = 1 122\n"), std::string::npos)
        << "a text with a byte outside printable ASCII is written as numbers:\n" << dumped;
    EXPECT_NE(dumped.find(Hex(text_id) + "[3] = 65 0 66\n"), std::string::npos) << dumped;
    EXPECT_NE(dumped.find("table 0x0104 entries 0\n"), std::string::npos) << "an empty table stays empty:\n" << dumped;
    EXPECT_EQ(Parse(dumped), c);
}

// The built-in default configuration: its images pass the firmware's image
// tests and fit their classes, every id of the schema reads back through
// the firmware's reads with its declared layout and the configured values,
// and the text survives images -> text -> images byte for byte.
TEST(CodeplugDefault, ImagesLoadAndEveryIdReadsBack) {
    const Schema& s = BuiltInSchema();
    const Config c = Parse(codeplug::EmbeddedDefaultConfig());
    // Each broken rule becomes a failure of its own and the test goes on, so one run lists them
    // all.
    for (const std::string& broken : codeplug::CheckRules(c, s, codeplug::BuiltInRules())) ADD_FAILURE() << broken;
    const Images images = Build(c);

    DB_MemReset();
    // The database reads are pointed at images held in memory. This state is shared by the whole
    // test program, so it is put back once the reads are done.
    DB_SetClassAccess(DB_MemClassAccess());
    DB_SetUseAllowedCheck(nullptr);
    DB_LoadAll(1);
    size_t ids = 0;
    for (uint32_t db = 0; db < 4; ++db) {
        ASSERT_FALSE(images[db].empty());
        EXPECT_LE(images[db].size(), DB_GetImageCapacity(db) + 2) << "database " << db;
        DB_MemSetImage(db, images[db].data(), static_cast<uint32_t>(images[db].size()));
        DB_Version* v = DB_OpenInstance(db, 1);
        ASSERT_NE(v, nullptr) << "database " << db << " fails the image tests";
        // The reads below pass no version, so the one just opened has to be installed before they
        // can see this database.
        DB_InstallVersion(db, v);
        for (const auto& [number, t] : s.tables[db]) {
            const uint32_t entries = c.Entries(db, number);
            // Field byte 0xFF is used here to ask about the table as a whole, as in 0x0109FF for
            // table 9 of database 1.
            ASSERT_EQ(DB_GetEntryCount(nullptr, db << 16 | number << 8 | 0xFF), entries);
            for (uint32_t f = 0; f < t.fields.size(); ++f) {
                const auto& l = t.fields[f];
                const DB_ParamId id = db << 16 | number << 8 | f;
                DB_FieldInfo info{};
                ASSERT_EQ(DB_GetFieldInfo(v, number, f, &info), 0u) << Hex(id);
                ASSERT_EQ(info.width, l.width) << Hex(id);
                ASSERT_EQ(info.prefix_bytes, l.prefix) << Hex(id);
                ASSERT_EQ(DB_GetElementCount(nullptr, id), l.count) << Hex(id);
                // Fillers are read and compared like other fields but not counted, so that the sum
                // can match IdCount at the end.
                ids += l.filler ? 0 : 1;
                for (uint32_t e = 0; e < entries; ++e) {
                    std::vector<uint32_t> want = c.Cell(id, e) ? *c.Cell(id, e) : std::vector<uint32_t>{};
                    // A prefixed field reports the number of elements actually stored, a fixed one
                    // its declared count. An unassigned fixed array of 4 is thus expected as four
                    // zeros, an unassigned prefixed field as length 0.
                    const uint32_t count = l.prefix ? static_cast<uint32_t>(want.size()) : l.count;
                    want.resize(count, 0);
                    ASSERT_EQ(DB_GetParamLength(nullptr, id, e), count) << Hex(id) << "[" << e << "]";
                    uint32_t got[255];
                    ASSERT_EQ(DB_ReadArray(nullptr, id, e, 255, 3, got, 0), count);
                    for (uint32_t i = 0; i < count; ++i) {
                        ASSERT_EQ(got[i], want[i]) << Hex(id) << "[" << e << "] element " << i;
                    }
                    if (count > 0) {
                        const uint32_t sign = l.is_signed ? 1 : 0;
                        uint32_t first = want[0];
                        // Builds the sign-extended value a signed read returns: for width 8, 0xFB
                        // has bit 7 set and becomes 0xFFFFFFFB, which is -5. Width 32 needs no
                        // extension and must be kept out, as shifting a 32-bit value by 32 is
                        // undefined.
                        if (sign && l.width < 32 && (first >> (l.width - 1)) & 1) first |= ~0u << l.width;
                        ASSERT_EQ(DB_ReadParam(nullptr, id, e, 0, l.width, sign, 0), first) << Hex(id);
                    }
                    // Byte reads are compared only for 8-bit fields, where one element is exactly
                    // one byte.
                    if (l.width == 8) {
                        uint8_t bytes[255];
                        ASSERT_EQ(DB_ReadBytes(nullptr, id, e, 255, 0, bytes, 0), count);
                        for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(bytes[i], want[i]) << Hex(id);
                    }
                }
            }
        }
    }
    EXPECT_TRUE(DB_AllLoaded());
    // Together with the loops above, this shows that no id of the four databases was skipped.
    EXPECT_EQ(ids, s.IdCount(0) + s.IdCount(1) + s.IdCount(2) + s.IdCount(3));
    char product[32];
    DB_ReadText(1, sizeof product, product);
    EXPECT_STREQ(product, "QX4700 DMR portable");
    // The installed versions are removed before the memory access behind them is taken away, so
    // nothing installed here is left for later tests.
    for (uint32_t db = 0; db < 4; ++db) DB_InstallVersion(db, nullptr);
    DB_SetClassAccess(nullptr);
    DB_MemReset();

    // Text -> images -> text -> images.
    Config back;
    std::string error;
    ASSERT_TRUE(codeplug::ReadImages(images, s, back, error)) << error;
    EXPECT_EQ(back, c);
    const Images again = Build(Parse(codeplug::FormatConfig(back, s)));
    // Comparing bytes, not just values, also requires that building the same configuration twice
    // gives the same layout.
    for (uint32_t db = 0; db < 4; ++db) EXPECT_EQ(again[db], images[db]) << "database " << db;
}

TEST(CodeplugDefault, TrunkedVariantCompiles) {
    Config c;
    std::vector<std::string> errors;
    // CompileConfig needs no schema argument and also applies the configuration rules, as the GPS
    // port test below relies on, so this covers more than the syntax of the text.
    ASSERT_TRUE(codeplug::CompileConfig(codeplug::EmbeddedTrunkedConfig(), c, errors)) << errors[0];
    ASSERT_NE(c.Cell(0x01220A, 0), nullptr);
    EXPECT_NE(c.Cell(0x01220A, 0)->at(0), 0u) << "the trunked variant selects trunked operation";
}

// GPS: the default radio keeps it off (the control head owns port 2);
// gps.cfg turns the internal receiver on, and with GPS on the receiver's
// port must be one the port manager can map (3, 10 and 12 name none).
TEST(CodeplugDefault, GpsVariantAndTheGpsPortRule) {
    // A missing or empty cell counts as 0, because zero values need not be stored. Without this, a
    // parameter left at 0 could not be told from a failed lookup.
    const auto value = [](const Config& c, uint32_t id) {
        const std::vector<uint32_t>* cell = c.Cell(id, 0);
        return cell == nullptr || cell->empty() ? 0u : cell->at(0);
    };
    std::vector<std::string> errors;
    Config def;
    ASSERT_TRUE(codeplug::CompileConfig(codeplug::EmbeddedDefaultConfig(), def, errors)) << errors[0];
    EXPECT_EQ(value(def, 0x014516), 0u);
    EXPECT_EQ(value(def, 0x014500), 2u);
    EXPECT_EQ(value(def, 0x015300), 0u);
    EXPECT_EQ(def.Entries(1, 0x54), 32u);

    // The path climbs two levels from the tests' source folder. A file that cannot be opened gives
    // an empty text, and the expected values of 1 below then fail.
    std::ifstream in(std::string(RADIO_TESTS_DIR) + "/../../tools/codeplug/gps.cfg");
    std::stringstream text;
    text << in.rdbuf();
    const std::string gps = text.str();
    Config g;
    ASSERT_TRUE(codeplug::CompileConfig(gps, g, errors)) << errors[0];
    const struct {
        uint32_t id, value;
    } expected[] = {{0x014516, 1}, {0x014500, 2}, {0x014518, 1}, {0x014505, 5},
                    {0x014507, 60}, {0x02263E, 1}, {0x02263F, 1}, {0x015300, 0}};
    for (const auto& e : expected) EXPECT_EQ(value(g, e.id), e.value) << Hex(e.id);
    EXPECT_EQ(g.Entries(1, 0x54), 32u);

    // The leading newline ties the match to the start of a line, and adding 1 steps over it. A
    // failed search wraps to npos + 1, which is 0, and the next line tests for that.
    const size_t at = gps.find("\n0x014500 = 2") + 1;
    ASSERT_NE(at, std::string::npos + 1);
    const std::string def_text(codeplug::EmbeddedDefaultConfig());
    for (unsigned port = 0; port <= 12; ++port) {
        std::string t = gps;
        // The replaced part, "0x014500 = 2", is 12 characters long. The added " #" turns whatever
        // followed it on the line into a comment, so only the port number changes.
        t.replace(at, 12, "0x014500 = " + std::to_string(port) + " #");
        errors.clear();
        const bool none = port == 3 || port == 10 || port == 12;
        EXPECT_EQ(codeplug::CompileConfig(t, g, errors), !none) << port;
        if (none) {
            ASSERT_FALSE(errors.empty());
            EXPECT_NE(errors[0].find("0x014500[0] element 0 is " + std::to_string(port)), std::string::npos) << errors[0];
        }
        // The same change to the default text must compile for all 13 port numbers, including 3,
        // 10 and 12, since the port rule binds only while GPS is on.
        std::string d = def_text;
        d.replace(d.find("\n0x014500 = 2") + 1, 12, "0x014500 = " + std::to_string(port) + " #");
        EXPECT_TRUE(codeplug::CompileConfig(d, g, errors)) << "GPS off: any kind, port " << port;
    }
}

// A damaged image is named, and the dump reads nothing of it: a broken
// header, or tables and fields beyond their bounds under a right checksum.
TEST(CodeplugImages, DamagedImageIsRefusedByTheDump) {
    using namespace dbpatch;
    struct Case {
        const char* name;
        uint32_t db;
        void (*damage)(Bytes&);
        const char* message;
    };
    // The first case damages the checksum word itself. The others change the contents and then
    // call Resum last, so the checksum is right again and the refusal has to come from the later
    // checks of slots, fields and bounds.
    const Case cases[] = {
        {"checksum", 2, [](Bytes& b) { b[0] ^= 1; }, "database 2: not a valid image"},
        {"identity slot 0x7FFFFFFF", 1, [](Bytes& b) { SetSlot(b, 39, 0x7FFFFFFF); Resum(b); },
         "database 1: not loadable"},
        {"identity field 0 of 40 bits", 0, [](Bytes& b) { SetDescriptor(b, 47, 0, 40, 1, 0, 0); Resum(b); },
         "database 0: not loadable"},
        {"identity entries beyond the class", 3,
         [](Bytes& b) {
             // The header is read, changed and written back whole, so the entry count is the only
             // thing wrong with it.
             DB_TableHeader h = HeaderOf(b, 4);
             h.entry_count = 0xFFFF;
             SetHeader(b, 4, h);
             Resum(b);
         },
         "database 3: not loadable"},
    };
    const Images intact = Build(Parse(""));
    for (const Case& c : cases) {
        // Each case damages its own copy, so one case's damage cannot hide or cause the failure of
        // the next.
        Images images = intact;
        c.damage(images[c.db]);
        Config back;
        std::string error;
        EXPECT_FALSE(codeplug::ReadImages(images, BuiltInSchema(), back, error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

// The host tools end a fatal stop in the hook the codeplug tool sets first
// thing: the stop's code, info and caller on standard error, status 3, and
// nothing of the board touched.
TEST(CodeplugTool, FatalStopEndsTheProgramWithStatus3) {
    // The statement runs in a child process, so neither the hook nor the exit reaches the other
    // tests. The parentheses are escaped because the expected output is a regular expression; code
    // and info appear in decimal and hex, 0x1234 being 4660 and 0x56 being 86.
    EXPECT_EXIT(
        {
            plat::SetFatalStopHook(plat::ExitOnFatalStop);
            SYSERR_Fatal(0x1234, 0x56, 0x789);
        },
        ::testing::ExitedWithCode(3),
        "fatal stop: code 4660 \\(0x1234\\), info 86 \\(0x56\\), caller 0x00000789");
}

// A flash provisioned with the default configuration by the storage layers
// alone, then a start of the whole system: all four databases load, no
// fatal stop and no error report.
TEST(CodeplugDefault, WholeSystemStartsOnTheProvisionedFlash) {
    fstest::FreshDevice();
    // The callbacks below are lambdas without captures, which can reach only static locals. The
    // configuration is assigned in a separate statement, so it is parsed anew each time the test
    // runs.
    static Config c;
    c = Parse(codeplug::EmbeddedDefaultConfig());
    static std::string error;
    static bool written = false;
    ASSERT_EQ(codeplug::RunStoragePass([] {
                  written = true;
                  // The loop ends at the first database that cannot be written, so the error text
                  // still belongs to that failure.
                  for (uint32_t db = 0; db < 4 && written; ++db) {
                      written = codeplug::WriteDatabase(db, BuiltInSchema(), c, error);
                  }
              }),
              plat::RunEnd::kStopped);
    ASSERT_TRUE(written) << error;
    static bool loaded = false;
    static unsigned reports = 0;
    // The error log is cleared between provisioning and start, so the reports counted below come
    // from the start alone.
    SYSERR_ResetForTest();
    ASSERT_EQ(fstest::SystemBoot([] {
                  // Both values are taken inside the running system and kept in statics, to be
                  // checked after it has stopped. The load state is read first, before the delay,
                  // so the databases must already be loaded when this callback begins.
                  loaded = DB_AllLoaded();
                  cyg_thread_delay(500);  // 5 s of the released system
                  reports = SYSERR_RecentCount();
              }),
              plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u);
    EXPECT_TRUE(loaded);
    // Each report is turned into a failure that shows its code, which tells more than a bare
    // count; with no reports the loop does nothing.
    for (unsigned i = 0; i < reports; ++i) {
        ADD_FAILURE() << "error report " << SYSERR_RecentAt(i)->code;
    }
}

}  // namespace

}  // namespace codeplug_test
