// Configuration rules of the data-driven menus: the built-in default passes,
// and a submenu longer than a window, a chain that reaches row 0 or leaves
// the row table, and a row whose function no screen serves each break the
// rule that names them.
#include <gtest/gtest.h>

#include "tools/codeplug/codeplug.h"

namespace codeplug_menu_rules_test {

namespace {

TEST(CodeplugMenuRules, LongSubmenusBadLinksAndUnservedFunctionsAreRefused) {
    const codeplug::Schema& schema = codeplug::BuiltInSchema();
    const auto parse = [&schema] {
        codeplug::Config c;
        std::vector<std::string> errors;
        EXPECT_TRUE(codeplug::ParseConfig(codeplug::EmbeddedDefaultConfig(), schema, c, errors));
        return c;
    };
    EXPECT_TRUE(codeplug::CheckRules(parse(), schema, codeplug::BuiltInRules()).empty());
    struct Case {
        const char* what;
        uint32_t field;
        uint32_t entry;
        uint32_t value;
        const char* rule;  // names the broken rule
        size_t broken;     // rules broken in all
    };
    const Case cases[] = {
        {"21 entries in a submenu (its chain then ends too)", 0x06, 1, 21, "range 0x020506", 2},
        {"a chain step reaches row 0", 0x02, 3, 0, "chain 0x020504", 1},
        {"a chain step leaves the table", 0x02, 3, 10, "chain 0x020504", 1},
        {"a submenu starts at row 0", 0x04, 4, 0, "chain 0x020504", 1},
        {"function 6 has no node", 0x00, 2, 6, "noneof 0x020500", 1},
        {"an entry point names a row the table lacks", 0xFF, 0, 0, "index 0x020402", 1},
    };
    for (const Case& c : cases) {
        codeplug::Config config = parse();
        if (c.field == 0xFF) {
            config.tables[2][0x04].cells[{0x02, 2}] = {10};
        } else {
            config.tables[2][0x05].cells[{c.field, c.entry}] = {c.value};
        }
        const auto broken = codeplug::CheckRules(config, schema, codeplug::BuiltInRules());
        ASSERT_EQ(broken.size(), c.broken) << c.what;
        EXPECT_NE(broken[0].find(c.rule), std::string::npos) << c.what << ": " << broken[0];
    }
    // The longest window still passes (the chain is lengthened with it).
    codeplug::Config config = parse();
    auto& rows = config.tables[2][0x05];
    rows.entries = 30;
    rows.cells[{0x06, 5}] = {20};
    for (uint32_t r = 8; r < 27; ++r) {
        rows.cells[{0x00, r}] = {245};
        rows.cells[{0x02, r}] = {r + 1};
    }
    rows.cells[{0x00, 27}] = {245};
    EXPECT_TRUE(codeplug::CheckRules(config, schema, codeplug::BuiltInRules()).empty());
}

}  // namespace

}  // namespace codeplug_menu_rules_test
