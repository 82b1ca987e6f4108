// Configuration rules of the RF tuning values that would divide by zero or
// index beyond the kept ramp shapes: the built-in default passes, and each
// bad value breaks exactly its rule.
#include <gtest/gtest.h>

#include "tools/codeplug/codeplug.h"

namespace codeplug_rf_rules_test {

namespace {

TEST(CodeplugRfRules, ZeroDivisorsAndRampIndexesAreRefused) {
    const codeplug::Schema& schema = codeplug::BuiltInSchema();
    const auto parse = [&schema] {
        codeplug::Config c;
        std::vector<std::string> errors;
        EXPECT_TRUE(codeplug::ParseConfig(codeplug::EmbeddedDefaultConfig(), schema, c, errors));
        return c;
    };
    EXPECT_TRUE(codeplug::CheckRules(parse(), schema, codeplug::BuiltInRules()).empty());
    struct Case {
        uint32_t id;
        std::vector<uint32_t> values;
    };
    const Case cases[] = {
        {0x005201, {0}},         {0x005202, {0}},           {0x005200, {0}},
        {0x002B0D, {0}},         {0x004F00, {0, 0, 1, 1, 1, 6}},
    };
    for (const Case& c : cases) {
        codeplug::Config config = parse();
        config.tables[0][c.id >> 8 & 0xFF].cells[{c.id & 0xFF, 0}] = c.values;
        const auto broken = codeplug::CheckRules(config, schema, codeplug::BuiltInRules());
        ASSERT_EQ(broken.size(), 1u) << codeplug::IdText(c.id);
        EXPECT_NE(broken[0].find(codeplug::IdText(c.id)), std::string::npos) << broken[0];
    }
    // The largest divider and modulus still pass.
    codeplug::Config config = parse();
    config.tables[0][0x52].cells[{1, 0}] = {63};
    config.tables[0][0x52].cells[{2, 0}] = {4194303};
    EXPECT_TRUE(codeplug::CheckRules(config, schema, codeplug::BuiltInRules()).empty());
}

}  // namespace

}  // namespace codeplug_rf_rules_test
