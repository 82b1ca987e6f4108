// Shared set-up of the trunking tests: the trunked configuration
// (tools/codeplug/trunked.cfg: selection 0 DMR Tier III, selection 1
// MPT1327) as database 1, optionally with an overlay text whose lines
// replace or add to the configuration's (tables only grow), and fatal stops
// run inside a kernel boot.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/storage/db_test_support.h"
#include "tools/codeplug/codeplug.h"
#include "tools/codeplug/config_image.h"

namespace trktest {

inline constexpr uint32_t kTier3Network = 0;
inline constexpr uint32_t kMptNetwork = 1;

// The trunked configuration with the overlay's cells and table sizes.
class TrunkedConfig {
public:
    explicit TrunkedConfig(std::string_view overlay = {}) {
        std::vector<std::string> errors;
        if (!codeplug::ParseConfig(codeplug::EmbeddedTrunkedConfig(), codeplug::BuiltInSchema(), config_,
                                   errors)) {
            ADD_FAILURE() << "trunked configuration: " << (errors.empty() ? "" : errors[0]);
        }
        if (!overlay.empty()) Apply(overlay);
    }
    // Adds an overlay text (its own assignments may not repeat each other).
    TrunkedConfig& Apply(std::string_view overlay) {
        codeplug::Config extra;
        std::vector<std::string> errors;
        if (!codeplug::ParseConfig(overlay, codeplug::BuiltInSchema(), extra, errors)) {
            ADD_FAILURE() << "overlay: " << (errors.empty() ? "" : errors[0]);
            return *this;
        }
        for (uint32_t db = 0; db < extra.tables.size(); ++db) {
            for (const auto& [number, t] : extra.tables[db]) {
                codeplug::TableValues& base = config_.tables[db][number];
                if (t.entries > base.entries) base.entries = t.entries;
                for (const auto& [key, values] : t.cells) base.cells[key] = values;
            }
        }
        return *this;
    }
    // One cell: Set(0x016C0D, 1, {1}).
    TrunkedConfig& Set(uint32_t id, uint32_t entry, std::vector<uint32_t> values) {
        config_.tables[id >> 16][id >> 8 & 0xFF].cells[{id & 0xFF, entry}] = std::move(values);
        return *this;
    }
    std::vector<uint8_t> Build(uint32_t db = 1) const {
        return codeplug::ConfigDatabaseImage(config_, db, [](uint32_t, uint32_t) { return false; });
    }
    const codeplug::Config& config() const { return config_; }

private:
    codeplug::Config config_;
};

// Database 1 loaded from a TrunkedConfig (Edit() may change it first).
class TrunkedDbFixture : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        TrunkedConfig c;
        Edit(c);
        ASSERT_TRUE(Load(1, c.Build()));
    }
    virtual void Edit(TrunkedConfig&) {}
    // Loads another configuration as database 1.
    void Reload(const TrunkedConfig& c) { ASSERT_TRUE(Load(1, c.Build())); }
};

}  // namespace trktest
