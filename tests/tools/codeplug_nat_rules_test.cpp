// The configuration rule of the NAT port-forward table: a rule kind other
// than 0..2 is refused when the configuration is checked, so that the radio
// never meets it.
#include <gtest/gtest.h>

#include "tools/codeplug/codeplug.h"

namespace codeplug_nat_rules_test {

namespace {

TEST(CodeplugNatRules, RuleKindAboveTwoIsRefused) {
    const codeplug::Schema& schema = codeplug::BuiltInSchema();
    codeplug::Config base;
    std::vector<std::string> errors;
    ASSERT_TRUE(codeplug::ParseConfig(codeplug::EmbeddedDefaultConfig(), schema, base, errors));
    ASSERT_TRUE(codeplug::CheckRules(base, schema, codeplug::BuiltInRules()).empty());
    for (uint32_t kind : {0u, 1u, 2u, 3u, 255u}) {
        codeplug::Config config = base;
        config.tables[1][0x5C].cells[{1, 0}] = {kind};
        const auto broken = codeplug::CheckRules(config, schema, codeplug::BuiltInRules());
        if (kind <= 2) {
            EXPECT_TRUE(broken.empty()) << kind << ": " << broken.front();
        } else {
            ASSERT_EQ(broken.size(), 1u) << kind;
            EXPECT_NE(broken[0].find("0x015C01"), std::string::npos) << broken[0];
        }
    }
}

}  // namespace

}  // namespace codeplug_nat_rules_test
