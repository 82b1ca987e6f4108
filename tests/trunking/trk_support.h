// Shared set-up of the trunking tests: the trunked configuration
// (tools/codeplug/trunked.cfg: selection 0 DMR Tier III, selection 1
// MPT1327) as database 1, optionally with an overlay text whose lines
// replace or add to the configuration's (tables only grow), and fatal stops
// run inside a kernel boot.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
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
        // The parser keeps no cell for a value of 0 (it trims trailing zeros):
        // every cell the overlay assigns is dropped from the base first.
        for (const auto& [id, first, last] : AssignedCells(overlay)) {
            auto& cells = config_.tables[id >> 16][id >> 8 & 0xFF].cells;
            for (uint32_t e = first; e <= last; ++e) cells.erase({id & 0xFF, e});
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
    struct Assigned {
        uint32_t id, first, last;
    };
    // The (id, entry range) of every assignment line of a configuration text.
    static std::vector<Assigned> AssignedCells(std::string_view text) {
        static const std::regex line(R"(^\s*0x([0-9A-Fa-f]{6})\s*(?:\[\s*(0x[0-9A-Fa-f]+|\d+)\s*(?:\.\.\s*(0x[0-9A-Fa-f]+|\d+))?\s*\])?\s*=)");
        std::vector<Assigned> out;
        std::istringstream in{std::string(text)};
        std::string l;
        while (std::getline(in, l)) {
            std::smatch m;
            if (!std::regex_search(l, m, line)) continue;
            const uint32_t id = static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 16));
            const uint32_t first = m[2].matched ? static_cast<uint32_t>(std::stoul(m[2].str(), nullptr, 0)) : 0;
            const uint32_t last = m[3].matched ? static_cast<uint32_t>(std::stoul(m[3].str(), nullptr, 0)) : first;
            out.push_back({id, first, last});
        }
        return out;
    }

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
