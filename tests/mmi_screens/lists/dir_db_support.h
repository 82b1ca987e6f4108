// Database 1 of the default (or trunked) configuration with a test's own
// lines on top, for the directory tests: every cell a line assigns replaces
// the base's, and a `table ... entries N` line may grow a table.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "pers/pers_startup.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/schema.h"

namespace dirtest {

inline codeplug::Config WithLines(std::string_view base, std::string_view lines) {
    codeplug::Config config;
    std::vector<std::string> errors;
    EXPECT_TRUE(codeplug::ParseConfig(base, codeplug::BuiltInSchema(), config, errors))
        << (errors.empty() ? "" : errors[0]);
    codeplug::Config extra;
    errors.clear();
    EXPECT_TRUE(codeplug::ParseConfig(lines, codeplug::BuiltInSchema(), extra, errors))
        << (errors.empty() ? "" : errors[0]);
    // The directory tests write their own editable entries: the base's
    // contacts go.
    for (const uint32_t table : {0xBEu, 0xC0u}) config.tables[1][table].cells.clear();
    // A value of 0 keeps no cell: drop every assigned cell from the base first.
    static const std::regex line(
        R"(^\s*0x([0-9A-Fa-f]{6})\s*(?:\[\s*(\d+)\s*(?:\.\.\s*(\d+))?\s*\])?\s*=)");
    std::istringstream in{std::string(lines)};
    std::string l;
    while (std::getline(in, l)) {
        std::smatch m;
        if (!std::regex_search(l, m, line)) continue;
        const uint32_t id = static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 16));
        const uint32_t first = m[2].matched ? static_cast<uint32_t>(std::stoul(m[2].str())) : 0;
        const uint32_t last = m[3].matched ? static_cast<uint32_t>(std::stoul(m[3].str())) : first;
        auto& cells = config.tables[id >> 16][id >> 8 & 0xFF].cells;
        for (uint32_t e = first; e <= last; ++e) cells.erase({id & 0xFF, e});
    }
    for (uint32_t db = 0; db < extra.tables.size(); ++db) {
        for (const auto& [number, t] : extra.tables[db]) {
            codeplug::TableValues& b = config.tables[db][number];
            if (t.entries > b.entries) b.entries = t.entries;
            for (const auto& [key, values] : t.cells) b.cells[key] = values;
        }
    }
    return config;
}

class DirDbFixture : public dbtest::DbFixture {
protected:
    void TearDown() override {
        PERS_StartupResetForTest();
        DbFixture::TearDown();
    }
    // Loads database 1 of the default configuration with the lines, in
    // conventional operation.
    void LoadConventional(std::string_view lines) {
        PERS_SetRadioModeForTest(PERS_MODE_CONVENTIONAL);
        ASSERT_TRUE(Load(1, codeplug::ConfigDatabaseImage(WithLines(codeplug::EmbeddedDefaultConfig(), lines), 1)));
    }
    // The same over the trunked configuration, in trunked operation.
    void LoadTrunked(std::string_view lines) {
        PERS_SetRadioModeForTest(PERS_MODE_TRUNKED);
        ASSERT_TRUE(Load(1, codeplug::ConfigDatabaseImage(WithLines(codeplug::EmbeddedTrunkedConfig(), lines), 1)));
    }
};

}  // namespace dirtest
